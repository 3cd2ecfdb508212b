/*
 * Runs an endpoint against an in-process peer and checks what handlers registered with
 * on_typed_request put on the wire. A handler gets params already converted by from_json and
 * returns a C++ value, which goes out through to_json or, for a type with write_json, as text.
 * Both tests register their handlers, start serve() on another thread, complete initialize, then
 * send one request at a time and read its reply. The peer's input must be closed before
 * status.get(), which waits for serve() to return.
 */
#include <gtest/gtest.h>

#include <future>

#include "kiv/lsp/jsonrpc/endpoint.hpp"
#include "rpc_peer.h"

namespace kiv::lsp::jsonrpc {
namespace {

struct Pair {
  int a = 0;
  int b = 0;
};

// Null params and an object without a both end in InvalidParams, while a missing b stays 0:
// {"a":4} gives Pair{4, 0}.
void from_json(const Json& j, Pair& p) {
  if (!j.is_object() || !j.contains("a")) throw InvalidParams("a is required");
  p.a = j.value("a", 0);
  p.b = j.value("b", 0);
}

struct Sum {
  int value = 0;
};

void to_json(Json& j, const Sum& s) { j = {{"sum", s.value}}; }

// A result that writes its own text, as the server's answers do.
struct Label {
  std::string text;
};

void write_json(JsonWriter& w, const Label& l) {
  w.begin_object();
  write_member(w, "label", l.text);
  w.end_object();
}

TEST(TypedRequests, ParamsInResultOutErrorsAnswered) {
  testing::RpcPeer peer;
  Endpoint endpoint(peer.server_in(), peer.server_out());
  endpoint.on_request("initialize", SyncRequestHandler([](const Json&) { return Json::object(); }));
  endpoint.on_typed_request<Pair>("sum", [](const Pair& p) { return Sum{p.a + p.b}; });
  // An empty optional is answered with a null result, not an error; a = 0 selects it.
  endpoint.on_typed_request<Pair>("maybe",
                                  [](const Pair& p) { return p.a ? std::optional<Sum>(Sum{p.a}) : std::nullopt; });
  // Here a is the length and b the value of each element, so a = 0 gives an empty array rather
  // than null.
  endpoint.on_typed_request<Pair>("list", [](const Pair& p) { return std::vector<Sum>(std::size_t(p.a), Sum{p.b}); });
  // The return type is spelled out because a body that only throws would deduce void.
  endpoint.on_typed_request<Pair>("throws", [](const Pair&) -> Sum { throw std::runtime_error("broken"); });
  auto status = std::async(std::launch::async, [&] { return endpoint.serve(); });

  struct Case {
    const char* method;
    Json params;
    Json reply;  // the result, or {"error": code}
  };
  std::vector<Case> cases = {
      {"sum", {{"a", 2}, {"b", 3}}, {{"sum", 5}}},
      {"maybe", {{"a", 4}}, {{"sum", 4}}},
      {"maybe", {{"a", 0}}, nullptr},
      {"list", {{"a", 2}, {"b", 1}}, Json::array({{{"sum", 1}}, {{"sum", 1}}})},
      {"list", {{"a", 0}}, Json::array()},
      {"sum", {{"b", 3}}, {{"error", invalid_params}}},
      {"sum", nullptr, {{"error", invalid_params}}},
      {"throws", {{"a", 1}}, {{"error", internal_error}}},
  };
  peer.request(0, "initialize");
  ASSERT_TRUE(peer.reply(0).contains("result"));
  int id = 1;
  for (const auto& c : cases) {
    peer.request(id, c.method, c.params);
    Json r = peer.reply(id++);
    // An error row compares the code alone; any other row compares the whole result.
    if (c.reply.is_object() && c.reply.contains("error"))
      EXPECT_EQ(r["error"]["code"], c.reply["error"]) << c.method << " " << c.params;
    else EXPECT_EQ(r["result"], c.reply) << c.method << " " << c.params;
  }
  // The loop left id one past the last case, so this request has a fresh id.
  peer.request(id, "sum", {{"b", 1}});
  EXPECT_EQ(peer.reply(id)["error"]["message"], "a is required");
  peer.close_input();
  EXPECT_EQ(status.get(), 0);
}

// The envelope around a result written as text is the one the DOM path dumps,
// whatever the request's id.
TEST(TypedRequests, TextResultsAreSentAsTheDomWouldBe) {
  testing::RpcPeer peer;
  Endpoint endpoint(peer.server_in(), peer.server_out());
  endpoint.on_request("initialize", SyncRequestHandler([](const Json&) { return Json::object(); }));
  endpoint.on_typed_request<Pair>("label", [](const Pair& p) {
    return p.a ? std::optional<Label>(Label{"n\u00e9 \"" + std::to_string(p.a) + "\"\n"}) : std::nullopt;
  });
  auto status = std::async(std::launch::async, [&] { return endpoint.serve(); });
  peer.request(0, "initialize");
  ASSERT_TRUE(peer.reply(0).contains("result"));
  struct Case {
    Json id;
    int a;
    std::string expected;
  };
  std::vector<Case> cases = {
      {7, 1, R"({"id":7,"jsonrpc":"2.0","result":{"label":"né \"1\"\n"}})"},
      {"req-\u00e9", 2, R"({"id":"req-é","jsonrpc":"2.0","result":{"label":"né \"2\"\n"}})"},
      {8, 0, R"({"id":8,"jsonrpc":"2.0","result":null})"},
  };
  for (const auto& c : cases) {
    // The message is spelled out so that its id can be a string as well as a number.
    peer.send({{"jsonrpc", "2.0"}, {"id", c.id}, {"method", "label"}, {"params", {{"a", c.a}}}});
    auto body = peer.read_body();
    ASSERT_TRUE(body) << c.id;
    EXPECT_EQ(*body, Json::parse(c.expected).dump()) << c.id;
    // Fails if the writer escapes or spaces anything differently from dump().
    EXPECT_EQ(*body, Json::parse(*body).dump()) << c.id;
  }
  endpoint.notify("note", JsonText(R"({"a":[1]})"));
  EXPECT_EQ(peer.read_body(), R"({"jsonrpc":"2.0","method":"note","params":{"a":[1]}})");
  peer.close_input();
  EXPECT_EQ(status.get(), 0);
}

}  // namespace
}  // namespace kiv::lsp::jsonrpc
