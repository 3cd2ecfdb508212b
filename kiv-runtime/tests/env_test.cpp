#include <csignal>
#include <pthread.h>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

#include "async_test_support.hpp"

using namespace kiv::rt;
using namespace kiv::rt::test;

namespace {

TEST(Environment, GetSetUnsetAndEnviron) {
  OwnedString name(make_string("KIV_RT_TEST_VAR")), value(make_string("x"));
  EXPECT_EQ(kiv_env_get(name.get()), nullptr);
  kiv_env_set(name.get(), value.get());
  OwnedVal got(kiv_env_get(name.get()));
  EXPECT_EQ(show(got.get()), "x");
  OwnedVal all(kiv_env_environ());
  const TaggedVal* v = kiv_map_get(payload_ptr<KivMap>(all.get()), name.get());
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(string_view_of(payload_ptr<KivString>(v)), "x");
  kiv_env_unset(name.get());
  EXPECT_EQ(kiv_env_get(name.get()), nullptr);

  // Names the system refuses, and text that is not UTF-8, change nothing.
  OwnedString bad(make_string("BAD\xff")), eq(make_string("A=B")), empty(make_string(""));
  kiv_env_set(bad.get(), value.get());
  kiv_env_set(eq.get(), value.get());
  kiv_env_set(empty.get(), value.get());
  kiv_env_set(name.get(), bad.get());
  EXPECT_EQ(kiv_env_get(bad.get()), nullptr);
  EXPECT_EQ(kiv_env_get(name.get()), nullptr);
}

TEST(Environment, ChildrenSeeChanges) {
  OwnedString name(make_string("KIV_RT_CHILD_VAR")), value(make_string("seen"));
  kiv_env_set(name.get(), value.get());
  OwnedString cmd(make_string("printf %s \"$KIV_RT_CHILD_VAR\""));
  OwnedVal r(kiv_process_shell(cmd.get()));
  EXPECT_EQ(show(kiv_map_get_bytes(payload_ptr<KivMap>(r.get()), reinterpret_cast<const uint8_t*>("stdout"), 6)),
            "seen");
  kiv_env_unset(name.get());
}

TEST(Signals, InvalidNumbersReturnAtOnce) {
  EXPECT_EQ(kiv_signal_wait(0), -1);
  EXPECT_EQ(kiv_signal_wait(65), -1);
  EXPECT_EQ(kiv_signal_wait(-3), -1);
}

TEST(Signals, AKillWakesTheWaiter) {
  for (int sig : {SIGUSR1, SIGINT}) {
    SCOPED_TRACE(sig);
    // A process-directed signal goes to any thread that does not block it,
    // and earlier tests leave pool and worker threads running here. So the
    // waiter is a forked child whose one thread has the signal blocked from
    // birth: the kill stays pending until the wait takes it.
    sigset_t set, old;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, &old);
    pid_t pid = fork();
    if (pid == 0) std::_Exit(kiv_signal_wait(sig));
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ASSERT_GT(pid, 0);
    ::kill(pid, sig);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the signal was not taken by the wait";
    EXPECT_EQ(WEXITSTATUS(status), sig);
  }
}

const int ASYNC_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGCHLD, SIGWINCH};

// The asynchronous signals this thread does not block, as text.
std::string unblocked_here() {
  sigset_t now;
  pthread_sigmask(SIG_BLOCK, nullptr, &now);
  std::string out;
  for (int sig : ASYNC_SIGNALS)
    if (sigismember(&now, sig) != 1) out += std::to_string(sig) + " ";
  return out;
}

TEST(Signals, RuntimeThreadsBlockTheAsynchronousSignals) {
  Task probe([] { return str(unblocked_here()); }, true);
  OwnedVal task(kiv_await_promise(kiv_async_spawn(probe.fn())));
  EXPECT_EQ(show(task.get()), "") << "task thread";
  OwnedVal pooled(kiv_await_promise(kiv_pool_async_one(kiv_thread_pool_new(2), probe.fn())));
  EXPECT_EQ(show(pooled.get()), "") << "pool thread";
  std::string on_drain = "not called";
  Callback seen([&](TaggedVal*, int32_t) {
    on_drain = unblocked_here();
    return nullptr;
  });
  OwnedVal src(script({I(1)}));
  EXPECT_EQ(kiv_await_promise(kiv_stream_promise(kiv_stream_map(src.get(), seen.fn()))), nullptr);
  EXPECT_EQ(on_drain, "") << "stream promise thread";
  // The creating thread keeps its own mask.
  EXPECT_EQ(unblocked_here().empty(), false);
}

// A SIGINT sent to a program that waits for it while runtime threads run
// reaches the waiter instead of ending the process on another thread.
TEST(Signals, AWaiterGetsTheSignalWhileRuntimeThreadsRun) {
#ifdef __SANITIZE_THREAD__
  GTEST_SKIP() << "the thread sanitizer cannot start threads in a child forked from threads";
#endif
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    kiv_thread_pool_new(4);
    (void)!write(ready[1], "r", 1);
    std::_Exit(kiv_signal_wait(SIGINT));
  }
  ASSERT_GT(pid, 0);
  close(ready[1]);
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  usleep(100000);  // the waiter is in its wait by now
  ::kill(pid, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), SIGINT);
}

}  // namespace
