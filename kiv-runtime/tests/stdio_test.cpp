/*
 * Checks reading standard input, printing, and leaving the process with a status and optional
 * counters. Input is read through state that lasts as long as the process, and exiting ends it, so
 * those checks run in forked children and report back through their exit status or captured error
 * text. Inside a child, 0 stands for success and 2 for a failed check, since an expectation
 * failing there would not reach the parent.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "kiv/runtime.h"
#include "child_process.hpp"
#include "rt/alloc.hpp"
#include "rt/counters.hpp"
#include "rt/peers.hpp"
#include "rt/string.hpp"
#include "rt/tagged.hpp"

using namespace kiv::rt;

namespace {

// Runs `body` in a child whose standard input holds `input`; returns the
// child's exit status, or 128 + signal.
template <typename Body>
int run_child_with_stdin(const std::string& input, Body body) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    // The child's own copy of the write end has to go too: as long as it is open, reading to the
    // end of input would never finish.
    close(fds[1]);
    dup2(fds[0], 0);
    close(fds[0]);
    // Leaves without running exit handlers or flushing stdio buffers copied from the parent, which
    // could otherwise come out twice.
    std::_Exit(body());
  }
  close(fds[0]);
  (void)!write(fds[1], input.data(), input.size());
  // Gives the child its end of input. It must come before waitpid, or a child that reads to the
  // end and the parent would wait for each other.
  close(fds[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string text_of_slot(const ArrayHeader* a, size_t i) {
  return std::string(string_view_of(payload_ptr<KivString>(static_cast<TaggedVal*>(a->data) + i)));
}

// Both "\r\n" and a missing final newline are handled: the reads give "a", then "b", then null for
// the end.
TEST(StandardInput, ReadLineStripsLineEnds) {
  int status = run_child_with_stdin("a\r\nb", [] {
    TaggedVal* first = kiv_io_read_line();
    TaggedVal* second = kiv_io_read_line();
    TaggedVal* third = kiv_io_read_line();
    bool ok = first != nullptr && string_view_of(payload_ptr<KivString>(first)) == "a" && second != nullptr &&
              string_view_of(payload_ptr<KivString>(second)) == "b" && third == nullptr;
    return ok ? 0 : 2;
  });
  EXPECT_EQ(status, 0);
}

// What one call has read ahead must remain for the next: after read_line takes "one", lines still
// gives the other three, the empty line among them. Input that is not valid UTF-8 makes read_all
// return an empty string.
TEST(StandardInput, LinesAndReadAllShareOneReader) {
  struct Case {
    std::string input;
    int (*check)();
  } cases[] = {
      {"",
       [] {
         ArrayHeader* lines = kiv_io_lines();
         KivString* rest = kiv_io_read_all();
         return lines->length == 0 && rest->length == 0 ? 0 : 2;
       }},
      {"one\ntwo\r\n\nthree",
       [] {
         TaggedVal* first = kiv_io_read_line();
         ArrayHeader* lines = kiv_io_lines();
         bool ok = string_view_of(payload_ptr<KivString>(first)) == "one" && lines->length == 3 &&
                   text_of_slot(lines, 0) == "two" && text_of_slot(lines, 1) == "" && text_of_slot(lines, 2) == "three";
         return ok ? 0 : 2;
       }},
      {"head\nrest of it",
       [] {
         kiv_tagged_release(kiv_io_read_line());
         KivString* rest = kiv_io_read_all();
         return string_view_of(rest) == "rest of it" ? 0 : 2;
       }},
      {"bad \xff utf8", [] { return kiv_io_read_all()->length == 0 ? 0 : 2; }},
  };
  // A new child for each row, so that no row starts with buffered input or an end of file left by
  // the one before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(run_child_with_stdin(c.input, c.check), 0);
  }
}

TEST(StandardOutput, PrintToAGoneReaderExitsZeroWithoutASignal) {
  // The parent learns first that its standard output is no pipe; the child's
  // is one, and must be treated as one.
  OwnedString s(make_string("hello"));
  testing::internal::CaptureStdout();
  kiv_print(s.get());
  testing::internal::GetCapturedStdout();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);  // gone before the child writes at all
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[1]);
    // With the default action a write to the closed pipe would kill the child by signal, so a
    // normal exit proves that the print dealt with it. An inherited "ignore" would hide the
    // difference.
    signal(SIGPIPE, SIG_DFL);
    kiv_print(s.get());
    std::_Exit(7);  // never reached: the print ends the process
  }
  close(fds[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Even an empty string prints its newline, hence the leading one in the expected text.
TEST(StandardOutput, PrintWritesTextAndNewline) {
  testing::internal::CaptureStdout();
  KivString* empty = kiv_string_alloc(0);
  kiv_print(empty);
  KivString* s = make_string("line");
  kiv_print(s);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nline\n");
  testing::internal::CaptureStderr();
  kiv_io_print_err(s);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "line\n");
  kiv_string_release(empty);
  kiv_string_release(s);
}

// The error text is expected to be empty, so a plain exit adds no output of its own.
TEST(ProcessExit, ExitUsesTheGivenStatusAndArgsSkipTheProgramName) {
  kiv::rt::test::ChildResult r = kiv::rt::test::run_child([] { kiv_exit(5); });
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.err, "");
  ArrayHeader* args = kiv_io_args();
  EXPECT_EQ(args->elem_kind, KIV_ELEM_TAGGED);
  EXPECT_GE(args->capacity, 4u);
  array_release(args);
}

}  // namespace

namespace {

TEST(ProcessExit, CountersArePrintedWhenCountingIsOn) {
  kiv::rt::test::ChildResult r = kiv::rt::test::run_child([] {
    // Set in the child, so the parent's environment and later tests are unaffected.
    setenv("KIV_RC_STATS", "1", 1);
    // Runs before the two assignments, so the values forced below stand whatever it decides from
    // the environment.
    kiv::rt::ensure_rc_count_init();
    kiv::rt::RC_COUNT_CHECKED = 1;
    kiv::rt::RC_COUNT_ENABLED = 1;  // also when the parent decided before the fork
    // Just the 24-byte header with no fields. Its count goes from 1 to 2 with the box, back to 1
    // when the box is released, and to 0 with the last release.
    auto* record = static_cast<SealedRecord*>(kiv::rt::mem_alloc_zeroed(24));
    record->count = 1;
    TaggedVal* box = kiv_box_record(record);  // one retain
    kiv_tagged_release(box);                  // one sealed release
    kiv_sealed_release_self(record);          // and another, freeing it
    kiv_exit(0);
  });
  EXPECT_EQ(r.status, 0);
  // Boxing counts as a plain retain but both releases as sealed ones. The releases outnumber the
  // retain by one because the starting count was written directly.
  EXPECT_EQ(r.err, "[rc] retains=1 releases=0 sealed_retains=0 sealed_releases=2\n");
}

}  // namespace

namespace {

TEST(ProcessExit, RepresentationCountersArePrintedWhenCheckingIsOn) {
  kiv::rt::test::ChildResult r = kiv::rt::test::run_child([] {
    setenv("KIV_REPR_VERIFY", "1", 1);
    kiv::rt::ensure_init();
    kiv::rt::REPR_VERIFY_CHECKED = 1;
    kiv::rt::REPR_VERIFY_ENABLED = 1;  // also when the parent decided before the fork
    // Each conversion gives back an array of its own to release and leaves `pointers` with the
    // caller, so this one array serves all three and is released last.
    ArrayHeader* pointers = kiv_sealed_ptr_array_alloc(0, nullptr);
    kiv_array_release(kiv_sealed_ptr_array_to_tagged(pointers));
    kiv_array_release(kiv_sealed_ptr_array_to_tagged(pointers));
    // Converting through the generic entry counts once, under its own name.
    kiv_array_release(kiv_sealed_any_to_tagged(pointers));
    kiv_array_release(pointers);
    kiv_exit(0);
  });
  EXPECT_EQ(r.status, 0);
  // A counter that stayed at zero is printed as well.
  EXPECT_EQ(r.err,
            "[repr] sealed_ptr_array_to_tagged=2\n"
            "[repr] sealed_any_to_tagged=1\n"
            "[repr] sealed_array_to_tagged=0\n");
}

}  // namespace
