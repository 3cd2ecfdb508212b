// The server binary answers the same whatever its process has done before: a scripted
// session's replies in a fresh process, in one started with the allocator left at the
// user's setting, and for the same document opened again once everything is warm.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv/lsp/jsonrpc/framing.hpp"
#include "temp_tree.hpp"

extern char** environ;

namespace kiv::lsp {
namespace {

using Json = nlohmann::json;

const char* const DOCUMENT =
    "import { print } from \"std/io\"\n"
    "import { split, join } from \"std/string\"\n"
    "import { sum } from \"std/array\"\n"
    "import { map, filter } from \"std/iter\"\n"
    "import { keys } from \"std/object\"\n"
    "val items = map([1, 2, 3], (v, _) => v + 1)\n"
    "val big = filter(items, (v, _) => v > 2)\n"
    "val words = join(split(\"a b\", \" \"), \",\")\n"
    "val record = { \"name\": words, \"total\": sum(big) }\n"
    "val wrong: String = sum(big)\n"
    "print(\"${keys(record)}\")\n";

// One round on the document: open it, then every request an editor sends first.
void round(std::vector<Json>& out, const std::string& uri, int first_id) {
  auto request = [&](const char* method, Json params) {
    params["textDocument"] = {{"uri", uri}};
    out.push_back({{"jsonrpc", "2.0"}, {"id", first_id++}, {"method", method}, {"params", params}});
  };
  auto at = [](int line, int character) { return Json{{"position", {{"line", line}, {"character", character}}}}; };
  out.push_back(
      {{"jsonrpc", "2.0"},
       {"method", "textDocument/didOpen"},
       {"params", {{"textDocument", {{"uri", uri}, {"languageId", "kiv"}, {"version", 1}, {"text", DOCUMENT}}}}}});
  request("textDocument/hover", at(5, 13));
  request("textDocument/completion", at(6, 13));  // "fil|ter": auto-import candidates too
  request("textDocument/completion", at(9, 0));   // an empty word: every module's names
  request("textDocument/signatureHelp", at(6, 18));
  request("textDocument/semanticTokens/full", Json::object());
  request("textDocument/inlayHint",
          {{"range", {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 99}, {"character", 0}}}}}});
  out.push_back(
      {{"jsonrpc", "2.0"}, {"method", "textDocument/didClose"}, {"params", {{"textDocument", {{"uri", uri}}}}}});
}

std::string session_input(const std::string& uri) {
  std::vector<Json> messages = {
      {{"jsonrpc", "2.0"}, {"id", 0}, {"method", "initialize"}, {"params", {{"capabilities", Json::object()}}}},
      {{"jsonrpc", "2.0"}, {"method", "initialized"}, {"params", Json::object()}}};
  round(messages, uri, 100);
  round(messages, uri, 200);
  messages.push_back({{"jsonrpc", "2.0"}, {"id", 999}, {"method", "shutdown"}, {"params", nullptr}});
  messages.push_back({{"jsonrpc", "2.0"}, {"method", "exit"}, {"params", nullptr}});
  std::string text;
  for (const auto& m : messages) text += jsonrpc::encode_frame(m.dump());
  return text;
}

// Runs the server on `input` with GLIBC_TUNABLES as given (unset when empty) and
// returns everything it wrote.
std::string run_server_binary(const testing::TempTree& tree, const std::string& input, const std::string& tunables) {
  std::string in_path = tree.write("input", input), out_path = tree.path("output");
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("GLIBC_TUNABLES=", 0) != 0) env.emplace_back(*e);
  if (!tunables.empty()) env.push_back("GLIBC_TUNABLES=" + tunables);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, in_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  char* argv[] = {const_cast<char*>(KIV_LSP_BINARY), nullptr};
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, KIV_LSP_BINARY, &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(spawned, 0);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::ifstream out(out_path, std::ios::binary);
  std::stringstream text;
  text << out.rdbuf();
  return text.str();
}

std::vector<Json> messages_of(const std::string& output) {
  jsonrpc::FrameDecoder decoder;
  decoder.feed(output);
  std::vector<Json> out;
  while (auto frame = decoder.next()) out.push_back(Json::parse(frame->body));
  return out;
}

// The replies of one round, by the request's place in it, and what was published.
std::vector<Json> round_answers(const std::vector<Json>& messages, int first_id) {
  std::vector<Json> out;
  for (const auto& m : messages) {
    int id = m.value("id", -1);
    if (id >= first_id && id < first_id + 100) out.push_back(m["result"]);
  }
  return out;
}

TEST(FirstAnswer, FreshWarmAndDefaultAllocatorProcessesAnswerAlike) {
  testing::TempTree tree;
  std::string uri = "file://" + tree.path("doc.kiv");
  std::string input = session_input(uri);
  std::string fresh = run_server_binary(tree, input, "");
  // Any allocator setting of the user's keeps the process as started, with its defaults.
  std::string as_started = run_server_binary(tree, input, "glibc.malloc.arena_max=8");
  EXPECT_EQ(fresh, as_started);

  std::vector<Json> messages = messages_of(fresh);
  std::vector<Json> cold = round_answers(messages, 100), warm = round_answers(messages, 200);
  ASSERT_EQ(cold.size(), 6u);
  EXPECT_EQ(cold, warm);
  EXPECT_NE(cold[0], nullptr);    // the hover found its name
  EXPECT_FALSE(cold[2].empty());  // the empty word offered names
  std::vector<Json> published;
  for (const auto& m : messages)
    if (m.value("method", "") == "textDocument/publishDiagnostics") published.push_back(m["params"]["diagnostics"]);
  ASSERT_EQ(published.size(), 4u);  // open, close, open, close
  EXPECT_EQ(published[0], published[2]);
  EXPECT_EQ(published[0].size(), 1u);  // the one type error
}

}  // namespace
}  // namespace kiv::lsp
