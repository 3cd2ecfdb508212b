/*
 * Runs the runtime's TCP and UDP calls against real sockets on the loopback interface. Results
 * come back as tagged boxes holding a number, a map, null or an error value, so small helpers
 * unwrap them before the tests compare counts, ports and messages. Sockets are bound to a port the
 * system picks, and the test asks the socket for that number, so a listener or receiver has to
 * exist before its peer can address it. One thread mostly plays both ends, which makes the order
 * of calls matter: data is sent, or the peer closed, before a blocking read waits for it.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "stream_test_support.hpp"

using namespace kiv::rt;
using namespace kiv::rt::test;

namespace {

// A failed expectation does not stop the test here: the error's own text is logged and the caller
// goes on with whatever int_of yields.
int32_t num(const TaggedVal* v) {
  EXPECT_FALSE(is_error_value(v)) << error_message(v);
  return int_of(v);
}

// Reads the payload as a map without looking at the tag, so the caller must pass a map box. The
// value comes back as text, which is why numeric fields are compared as strings or go through
// stoi.
std::string get(const TaggedVal* m, const char* k) {
  return show(kiv_map_get_bytes(payload_ptr<KivMap>(m), reinterpret_cast<const uint8_t*>(k), strlen(k)));
}

// The port is stored in network byte order, hence ntohs. If getsockname fails, the zeroed address
// gives port 0.
int32_t local_port(int32_t fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

TEST(Tcp, ListenAcceptConnectSendRecvOnLoopback) {
  OwnedVal l(kiv_tcp_listen(65536));  // low 16 bits 0: the system picks a port
  int32_t listener = num(l.get());
  int32_t port = local_port(listener);
  ASSERT_GT(port, 0);
  OwnedVal host(str("127.0.0.1"));
  // Connect can finish before accept is called, because the kernel completes the handshake for a
  // listening socket and queues the connection. That lets a single thread play client and server.
  OwnedVal c(kiv_tcp_connect(host.get(), port));
  int32_t client = num(c.get());
  OwnedVal peer(kiv_tcp_accept(listener));
  EXPECT_EQ(get(peer.get(), "addr"), "127.0.0.1");
  // The port the server sees is the client's own local port, which proves that both descriptors
  // belong to the same connection.
  EXPECT_EQ(get(peer.get(), "port"), std::to_string(local_port(client)));
  int32_t server = std::stoi(get(peer.get(), "fd"));

  OwnedVal msg(bytes("ping"));
  OwnedVal sent(kiv_tcp_send(client, msg.get()));
  EXPECT_EQ(num(sent.get()), 4);
  // The buffer is larger than the message: recv returns the 4 bytes that arrived and does not wait
  // to fill all 16.
  OwnedVal buf(bytes(std::string(16, '\0')));
  OwnedVal got(kiv_tcp_recv(server, buf.get()));
  EXPECT_EQ(num(got.get()), 4);
  EXPECT_EQ(std::string(static_cast<char*>(payload_ptr<ArrayHeader>(buf.get())->data), 4), "ping");

  // Non-blocking with nothing pending: recv gives null, the stream ends.
  EXPECT_EQ(kiv_tcp_set_nonblocking(server, 1), nullptr);
  EXPECT_EQ(kiv_tcp_recv(server, buf.get()), nullptr);
  OwnedVal quiet(kiv_net_tcp_stream(server));
  EXPECT_EQ(kiv_stream_read(quiet.get()), nullptr);
  // Back to blocking mode, since in non-blocking mode a read with nothing pending would end the
  // stream early, as just shown.
  EXPECT_EQ(kiv_tcp_set_nonblocking(server, 0), nullptr);

  // A TCP stream reads until the peer closes, then closing it unregisters.
  OwnedVal more(bytes("abc\ndef\n"));
  OwnedVal sent2(kiv_tcp_send(client, more.get()));
  // The client closes before the lines are pulled. With the connection still open, the blocking
  // stream would wait for more input after "def" and this thread would hang.
  kiv_tcp_close(client);
  OwnedVal stream(kiv_net_tcp_stream(server));
  OwnedVal lines(kiv_stream_lines(stream.get(), 0));
  EXPECT_EQ(pull_all(lines.get()), (std::vector<std::string>{"abc", "def"}));
  // Closing the outer line stream reaches the TCP stream beneath it, so the descriptor is no
  // longer known to recv or to the stream reader.
  kiv_stream_close(lines.get());
  OwnedVal after(kiv_tcp_recv(server, buf.get()));
  EXPECT_EQ(error_message(after.get()), "not a connected TCP socket");
  EXPECT_EQ(tcp_stream_read(server, 10).error, "not a connected TCP socket");
  EXPECT_EQ(kiv_tcp_close(listener), nullptr);
  // A second close of the same descriptor is no error.
  EXPECT_EQ(kiv_tcp_close(listener), nullptr);
}

TEST(Tcp, RecvReturnsZeroAfterThePeerCloses) {
  OwnedVal l(kiv_tcp_listen(0));
  int32_t listener = num(l.get());
  OwnedVal host(str("localhost"));
  OwnedVal c(kiv_tcp_connect(host.get(), local_port(listener)));
  OwnedVal peer(kiv_tcp_accept(listener));
  int32_t server = std::stoi(get(peer.get(), "fd"));
  kiv_tcp_close(num(c.get()));
  // The buffer needs room, so that a count of 0 can mean the end of the connection.
  OwnedVal buf(bytes("xx"));
  OwnedVal n(kiv_tcp_recv(server, buf.get()));
  EXPECT_EQ(num(n.get()), 0);
  // Writing to a peer that is gone fails with an error value, not SIGPIPE.
  for (int i = 0; i < 3; ++i) OwnedVal(kiv_tcp_send(server, buf.get()));
  // The first send after the peer's close may still succeed, because the reset only comes back in
  // answer to it. The sends before this one give that reset time to arrive.
  OwnedVal broken(kiv_tcp_send(server, buf.get()));
  EXPECT_TRUE(is_error_value(broken.get()));
  kiv_tcp_close(server);
  kiv_tcp_close(listener);
}

TEST(Tcp, CloseFromAnotherThreadWakesABlockedAccept) {
  OwnedVal l(kiv_tcp_listen(0));
  int32_t listener = num(l.get());
  std::thread closer([&] {
    // The pause gives the main thread time to block in accept before the listener is closed.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kiv_tcp_close(listener);
  });
  OwnedVal r(kiv_tcp_accept(listener));  // returns once closed
  closer.join();
  EXPECT_TRUE(is_error_value(r.get()));
}

TEST(Sockets, KindAndArgumentErrors) {
  OwnedVal u(kiv_udp_bind(0));
  int32_t udp = num(u.get());
  OwnedVal buf(bytes("x"));
  OwnedVal host(str("127.0.0.1"));
  // Two malformed buffers: a box tagged as an array whose payload is null, and a box that holds
  // the number 5.
  TaggedVal no_array{KIV_TAG_ARRAY, {}, 0}, five{KIV_TAG_INT32, {}, 5};
  struct Case {
    // The operations run later, in the loop, and capture by reference, so the socket, buffer and
    // host above must outlive the table. The bound UDP socket stands for a live descriptor of the
    // wrong kind, 9999 for an unregistered one.
    std::function<TaggedVal*()> op;
    std::string message;
  };
  const Case cases[] = {
      {[&] { return kiv_tcp_accept(udp); }, "not a TCP listener"},
      {[&] { return kiv_tcp_set_nonblocking(udp, 1); }, "not a TCP socket"},
      {[&] { return kiv_tcp_recv(udp, buf.get()); }, "not a connected TCP socket"},
      {[&] { return kiv_tcp_send(udp, buf.get()); }, "not a connected TCP socket"},
      {[&] { return kiv_udp_recv(9999, buf.get()); }, "not a bound UDP socket"},
      {[&] { return kiv_udp_set_nonblocking(9999, 1); }, "not a bound UDP socket"},
      {[&] { return kiv_udp_recv(udp, nullptr); }, "invalid buffer"},
      // The buffer is checked before the socket is looked up.
      {[&] { return kiv_tcp_recv(udp, nullptr); }, "invalid buffer"},
      {[&] { return kiv_tcp_recv(9999, nullptr); }, "invalid buffer"},
      {[&] { return kiv_udp_send_to(udp, nullptr, 1, buf.get()); }, "invalid address"},
      {[&] { return kiv_udp_send_to(udp, host.get(), 1, nullptr); }, "invalid buffer"},
      // An Array box without an array is no buffer either, nor a box of another kind.
      {[&] { return kiv_tcp_recv(9999, &no_array); }, "invalid buffer"},
      {[&] { return kiv_tcp_send(9999, &no_array); }, "invalid buffer"},
      {[&] { return kiv_udp_recv(9999, &no_array); }, "invalid buffer"},
      {[&] { return kiv_udp_send_to(udp, host.get(), 1, &no_array); }, "invalid buffer"},
      {[&] { return kiv_tcp_recv(9999, &five); }, "invalid buffer"},
      {[&] { return kiv_tcp_connect(nullptr, 1); }, "invalid host"},
      {[&] { return kiv_tcp_connect(host.get(), 1); }, "Connection refused (os error 111)"},
  };
  for (const auto& c : cases) {
    OwnedVal r(c.op());
    EXPECT_EQ(error_message(r.get()), c.message);
  }
  EXPECT_EQ(kiv_tcp_close(424242), nullptr);
  kiv_udp_close(udp);
}

TEST(Udp, BindSendToRecvFrom) {
  OwnedVal a(kiv_udp_bind(0)), b(kiv_udp_bind(0));
  int32_t receiver = num(a.get()), sender = num(b.get());
  OwnedVal host(str("127.0.0.1"));
  OwnedVal hi(bytes("Hi!"));
  // The sender is bound too, so the receiver can check the reported source port against it.
  OwnedVal sent(kiv_udp_send_to(sender, host.get(), local_port(receiver), hi.get()));
  EXPECT_EQ(num(sent.get()), 3);
  OwnedVal buf(bytes(std::string(8, '\0')));
  OwnedVal dg(kiv_udp_recv_from(receiver, buf.get()));
  EXPECT_EQ(get(dg.get(), "len"), "3");
  EXPECT_EQ(get(dg.get(), "addr"), "127.0.0.1");
  EXPECT_EQ(get(dg.get(), "port"), std::to_string(local_port(sender)));

  // A datagram longer than the buffer is cut to it.
  OwnedVal longer(bytes("0123456789"));
  OwnedVal sent2(kiv_udp_send_to(sender, host.get(), local_port(receiver), longer.get()));
  OwnedVal small(bytes("...."));
  OwnedVal n(kiv_udp_recv(receiver, small.get()));
  EXPECT_EQ(num(n.get()), 4);
  // The 10-byte datagram filled the 4-byte buffer and its other 6 bytes were dropped. Non-blocking
  // mode shows this: the next reads give null instead of the remainder.
  EXPECT_EQ(kiv_udp_set_nonblocking(receiver, 1), nullptr);
  EXPECT_EQ(kiv_udp_recv(receiver, small.get()), nullptr);
  EXPECT_EQ(kiv_udp_recv_from(receiver, small.get()), nullptr);
  kiv_udp_close(receiver);
  kiv_udp_close(sender);
}

}  // namespace
