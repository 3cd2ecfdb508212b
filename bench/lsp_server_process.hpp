/*
 * Starts a server binary with its standard input and output on two pipes and exchanges framed JSON
 * messages with it. A request is sent with a fresh id, then wait_for blocks, reading bytes into
 * the decoder until a matching message comes out. For an orderly end, call close_input and then
 * wait; otherwise the destructor kills the process and reaps it.
 */
#pragma once
// One kiv-lsp process on a pipe pair, for the benchmarks that time the server
// binary itself rather than a server in their own process.
#include <cstdlib>
#include <string>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "kiv/lsp/jsonrpc/framing.hpp"

extern char** environ;

namespace kiv::bench {

class ServerProcess {
 public:
  using Json = nlohmann::json;

  explicit ServerProcess(const char* binary) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // The child must not keep in[1]: it would hold its own input open and never see the end of
    // file that close_input causes.
    for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    char* argv[] = {const_cast<char*>(binary), nullptr};
    if (posix_spawn(&pid_, binary, &actions, nullptr, argv, environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_server_ = in[1];
    from_server_ = out[0];
  }
  ~ServerProcess() {
    if (to_server_ >= 0) ::close(to_server_);
    ::close(from_server_);
    // wait sets pid_ to -1 once the child is reaped, and kill with -1 would signal every process
    // this user may signal.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  void send(const Json& m) { kiv::lsp::jsonrpc::write_all(to_server_, kiv::lsp::jsonrpc::encode_frame(m.dump())); }
  void notify(const std::string& method, Json params) {
    send({{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
  }
  Json request(const std::string& method, Json params) {
    int id = ++next_id_;
    send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}});
    // A request from the server can carry the same id number, but it has a method, which a reply
    // lacks.
    return wait_for([id](const Json& m) { return m.value("id", -1) == id && !m.contains("method"); });
  }
  template <class Pred>
  Json wait_for(Pred pred) {
    for (;;) {
      // Decoded frames are used up before the next read, which could block while the answer is
      // already buffered. Messages that don't match are dropped; frames behind the match stay for
      // the next call.
      while (auto f = decoder_.next())
        if (Json m = Json::parse(f->body); pred(m)) return m;
      char buf[1 << 16];
      ssize_t n = ::read(from_server_, buf, sizeof buf);
      if (n <= 0) std::abort();
      decoder_.feed(std::string_view(buf, std::size_t(n)));
    }
  }
  void close_input() {
    ::close(to_server_);
    to_server_ = -1;
  }
  // Waits for the process and returns its exit status (-1 when a signal ended it).
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int to_server_ = -1, from_server_ = -1;
  kiv::lsp::jsonrpc::FrameDecoder decoder_;
  int next_id_ = 0;
};

}  // namespace kiv::bench
