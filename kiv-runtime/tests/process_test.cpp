/*
 * Runs real child processes through the runtime's exec, shell and spawn calls and checks their
 * output, exit codes and error texts. Exec and shell wait for the child and return a map with
 * status, stdout and stderr, while spawn returns a numeric handle for later reads, kills and one
 * wait. That wait collects the child and retires the handle, so output has to be read before it.
 * Signal settings and the working directory belong to the whole test process, and the tests that
 * change them put them back.
 */
#include <csignal>
#include <chrono>
#include <cstring>
#include <thread>

#include "stream_test_support.hpp"

using namespace kiv::rt;
using namespace kiv::rt::test;

namespace {

KivString* s(std::string_view text) { return make_string(text); }

// Boxes each text and gathers the boxes into one array value, the form exec and spawn take for
// arguments. Callers keep the result in an OwnedVal.
TaggedVal* args(std::vector<std::string> list) {
  std::vector<TaggedVal*> items;
  for (auto& a : list) items.push_back(str(a));
  return tagged_array(items);
}

// Flattens a result to "status|stdout|stderr", for example "3|out\n|err\n". Errors start with "!",
// so they cannot be mistaken for a status.
std::string result_text(const TaggedVal* r) {
  if (is_error_value(r)) return "!" + error_message(r);
  auto get = [&](const char* k) {
    return show(kiv_map_get_bytes(payload_ptr<KivMap>(r), reinterpret_cast<const uint8_t*>(k), strlen(k)));
  };
  return get("status") + "|" + get("stdout") + "|" + get("stderr");
}

TEST(Processes, ExecAndShell) {
  struct Case {
    std::string command;
    std::vector<std::string> argv;
    bool shell;
    std::string expected;
  };
  // A child killed by a signal has no exit code and reports -1. The byte \377 is not valid UTF-8
  // and comes back as U+FFFD. A missing program is an error value from exec, but through the shell
  // it is an ordinary result with status 127.
  const Case cases[] = {
      {"echo", {"a", "b c"}, false, "0|a b c\n|"},
      {"/bin/sh", {"-c", "echo out; echo err >&2; exit 3"}, false, "3|out\n|err\n"},
      {"printf 'x\\377y'", {}, true, "0|x\xEF\xBF\xBDy|"},
      {"kill -9 $$", {}, true, "-1||"},
      {"pwd >/dev/null; exit 255", {}, true, "255||"},
      {"no-such-program-kiv", {}, false, "!No such file or directory (os error 2)"},
      {"no-such-program-kiv", {}, true, "127||"},  // prefix; the shell's message varies
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    OwnedString cmd(s(c.command));
    OwnedVal a(args(c.argv));
    OwnedVal r(c.shell ? kiv_process_shell(cmd.get()) : kiv_process_exec(cmd.get(), a.get()));
    std::string got = result_text(r.get());
    if (c.command == "no-such-program-kiv" && c.shell) got = got.substr(0, 5);
    EXPECT_EQ(got, c.expected);
  }
  OwnedVal n1(kiv_process_exec(nullptr, nullptr)), n2(kiv_process_shell(nullptr)),
      n3(kiv_process_spawn(nullptr, nullptr));
  EXPECT_EQ(error_message(n1.get()), "exec: null command");
  EXPECT_EQ(error_message(n2.get()), "shell: null command");
  EXPECT_EQ(error_message(n3.get()), "spawn: null command");
}

// The system would end each argument at its NUL and run something else than
// asked: "a\0;id" would reach printf as "a".
TEST(Processes, NulInACommandOrArgumentIsRefused) {
  using namespace std::string_view_literals;
  // The sv literals carry their length; from a plain literal the text would end at its NUL.
  OwnedString printf_cmd(s("printf")), nul_cmd(s("print\0f"sv)), nul_line(s("echo a\0; id"sv));
  // The explicit length 5 covers a, NUL, ;, i and d.
  OwnedVal nul_args(args({"[%s]", std::string("a\0;id", 5)})), no_args(args({}));
  OwnedVal exec_arg(kiv_process_exec(printf_cmd.get(), nul_args.get()));
  OwnedVal exec_cmd(kiv_process_exec(nul_cmd.get(), no_args.get()));
  OwnedVal shell(kiv_process_shell(nul_line.get()));
  OwnedVal spawn(kiv_process_spawn(printf_cmd.get(), nul_args.get()));
  EXPECT_EQ(result_text(exec_arg.get()), "!exec: argument contains a NUL byte");
  EXPECT_EQ(result_text(exec_cmd.get()), "!exec: argument contains a NUL byte");
  EXPECT_EQ(result_text(shell.get()), "!shell: argument contains a NUL byte");
  EXPECT_EQ(error_message(spawn.get()), "spawn: argument contains a NUL byte");
}

TEST(Processes, BothPipesDrainTogether) {
  // Far more than a pipe holds on each stream, interleaved.
  OwnedString cmd(
      s("i=0; while [ $i -lt 2000 ]; do echo 0123456789012345678901234567890123456789; "
        "echo 0123456789012345678901234567890123456789 >&2; i=$((i+1)); done"));
  // Each stream carries 2000 lines of 41 bytes, 82000 in all. If one pipe were read to its end
  // before the other, the child would block on the full one and neither side could go on.
  OwnedVal r(kiv_process_shell(cmd.get()));
  std::string text = result_text(r.get());
  // Two characters for "0|", 82000 for each stream and one for the second bar: 164003.
  EXPECT_EQ(text.size(), 2 + 2 * 2000 * 41 + 1);
}

TEST(Processes, ChildrenGetDefaultSigpipeAndAnEmptyMask) {
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  // A blocked mask and an ignored signal both pass through fork and exec, so without a reset the
  // child would report SIGUSR1 as blocked and SIGPIPE as ignored.
  pthread_sigmask(SIG_BLOCK, &block, &old);
  signal(SIGPIPE, SIG_IGN);
  OwnedString cmd(s("grep -E '^(SigBlk|SigIgn)' /proc/self/status"));
  OwnedVal r(kiv_process_shell(cmd.get()));
  // Restored before the checks, so that a failed assertion cannot leave later tests with these
  // settings.
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  signal(SIGPIPE, SIG_DFL);
  std::string text = result_text(r.get());
  EXPECT_NE(text.find("SigBlk:\t0000000000000000"), std::string::npos) << text;
  // SIGPIPE is signal 13: bit 0x1000 of the ignored set must be clear.
  size_t at = text.find("SigIgn:\t");
  ASSERT_NE(at, std::string::npos);
  // Skips the 8 characters of the label and reads the 16 hex digits of the mask.
  uint64_t ignored = std::stoull(text.substr(at + 8, 16), nullptr, 16);
  EXPECT_EQ(ignored & (1u << 12), 0u);
}

TEST(Processes, SpawnReadWaitKill) {
  OwnedString cmd(s("/bin/sh"));
  OwnedVal a(args({"-c", "printf hello; exit 7"}));
  OwnedVal h(kiv_process_spawn(cmd.get(), a.get()));
  ASSERT_EQ(h.get()->tag, KIV_TAG_INT64);
  int64_t handle = kiv_unbox_int64(h.get());
  OwnedVal failed(kiv_process_spawn(OwnedString(s("/no/such")).get(), nullptr));
  EXPECT_TRUE(is_error_value(failed.get()));
  // With exec, sleep replaces the shell, so the later kill hits sleep itself and leaves no orphan
  // running.
  OwnedVal next(kiv_process_spawn(cmd.get(), OwnedVal(args({"-c", "exec sleep 30"})).get()));
  EXPECT_EQ(kiv_unbox_int64(next.get()), handle + 1);  // a failed spawn takes no handle

  // Three bytes cannot hold "hello", so the loop has to put it together from several reads.
  OwnedVal buf(bytes(std::string(3, '\0')));
  std::string got;
  for (;;) {
    OwnedVal n(kiv_process_read_stdout(handle, buf.get()));
    int32_t count = int_of(n.get());
    if (count == 0) break;
    // Append just the bytes of this read; the rest of the buffer may still hold those of an
    // earlier one.
    got.append(static_cast<char*>(payload_ptr<ArrayHeader>(buf.get())->data), count);
  }
  EXPECT_EQ(got, "hello");
  OwnedVal empty_buf(bytes(""));
  // An empty buffer also gives 0, so 0 marks the end of output only when the buffer has room.
  OwnedVal zero(kiv_process_read_stdout(handle, empty_buf.get()));
  EXPECT_EQ(int_of(zero.get()), 0);
  // A null pointer, an Array box without an array and a box of another kind
  // are no buffers.
  TaggedVal no_array{KIV_TAG_ARRAY, {}, 0}, five{KIV_TAG_INT32, {}, 5};
  for (const void* not_a_buffer :
       {static_cast<const void*>(nullptr), static_cast<const void*>(&no_array), static_cast<const void*>(&five)}) {
    OwnedVal bad(kiv_process_read_stdout(handle, not_a_buffer));
    EXPECT_EQ(error_message(bad.get()), "invalid buffer");
  }
  OwnedVal code(kiv_process_wait(handle));
  EXPECT_EQ(int_of(code.get()), 7);
  // The first wait collected the child and removed its entry, so the handle is now unknown.
  OwnedVal again(kiv_process_wait(handle));
  EXPECT_EQ(error_message(again.get()), "no such process handle");
  // The buffer is checked before the handle is looked up.
  OwnedVal gone_and_bad(kiv_process_read_stdout(handle, nullptr));
  EXPECT_EQ(error_message(gone_and_bad.get()), "invalid buffer");
  EXPECT_EQ(process_stdout_read(handle, 10).error, "no such process handle");

  // A kill from another thread while a wait blocks. Only one kill there:
  // the wait may collect the child at once, after which a second kill
  // rightly finds no handle.
  int64_t sleeper = kiv_unbox_int64(next.get());
  std::thread killer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(kiv_process_kill(sleeper), nullptr);
  });
  // This wait must not keep other threads from finding the handle, or the kill could not get
  // through for the full 30 seconds.
  OwnedVal killed(kiv_process_wait(sleeper));
  killer.join();
  EXPECT_EQ(int_of(killed.get()), -1);
  OwnedVal late(kiv_process_kill(sleeper));
  EXPECT_EQ(error_message(late.get()), "no such process handle");

  // Killing twice before any wait succeeds both times: the entry stays
  // until a wait collects the child.
  OwnedVal twice(kiv_process_spawn(cmd.get(), OwnedVal(args({"-c", "exec sleep 30"})).get()));
  int64_t victim = kiv_unbox_int64(twice.get());
  EXPECT_EQ(kiv_process_kill(victim), nullptr);
  EXPECT_EQ(kiv_process_kill(victim), nullptr);
  OwnedVal twice_killed(kiv_process_wait(victim));
  EXPECT_EQ(int_of(twice_killed.get()), -1);
}

TEST(Processes, StdoutStreamOfAChild) {
  OwnedString cmd(s("seq"));
  OwnedVal a(args({"1", "20000"}));
  OwnedVal h(kiv_process_spawn(cmd.get(), a.get()));
  int64_t handle = kiv_unbox_int64(h.get());
  OwnedVal out(kiv_process_stdout_stream(handle));
  OwnedVal lines(kiv_stream_lines(out.get(), 0));
  // The reducer returns a copy of the newest line each time, so the last line remains. The output
  // is drained on the way.
  OwnedVal last(kiv_stream_reduce(
      lines.get(), nullptr, Callback([](TaggedVal*, TaggedVal* v, int32_t) { return kiv_tagged_clone(v); }).fn()));
  EXPECT_EQ(show(last.get()), "20000");
  // After the output ends the handle is still valid and reads report the end; it becomes unknown
  // with the wait below.
  EXPECT_EQ(process_stdout_read(handle, 10).kind, ByteReadOutcome::Kind::End);
  OwnedVal code(kiv_process_wait(handle));
  EXPECT_EQ(int_of(code.get()), 0);
  // Making a stream for a handle that is gone does not fail at once. The error appears as the
  // first item pulled.
  OwnedVal gone(kiv_process_stdout_stream(handle));
  EXPECT_EQ(pull_all(gone.get(), 1), std::vector<std::string>{"!no such process handle"});
}

TEST(Processes, WorkingDirectory) {
  // The directory is shared by the whole process, so it is saved here and restored at the end for
  // later tests.
  OwnedString before(kiv_process_cwd());
  OwnedString missing(s("/no/such/dir"));
  OwnedVal r(kiv_process_chdir(missing.get()));
  EXPECT_EQ(error_message(r.get()), "chdir '/no/such/dir': No such file or directory (os error 2)");
  OwnedString tmp(s("/tmp"));
  EXPECT_EQ(kiv_process_chdir(tmp.get()), nullptr);
  OwnedString now(kiv_process_cwd());
  EXPECT_EQ(now.view(), "/tmp");
  // The child inherits the new directory, which shows that the change is real and not just a
  // remembered path.
  OwnedVal pwd(kiv_process_shell(OwnedString(s("pwd")).get()));
  EXPECT_EQ(result_text(pwd.get()), "0|/tmp\n|");
  EXPECT_EQ(kiv_process_chdir(before.get()), nullptr);
  OwnedVal n(kiv_process_chdir(nullptr));
  EXPECT_EQ(error_message(n.get()), "chdir: null path");
}

}  // namespace
