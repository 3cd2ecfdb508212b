#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

#include "stream_test_support.hpp"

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
    EXPECT_EQ(show(kiv_map_get_bytes(payload_ptr<KivMap>(r.get()), reinterpret_cast<const uint8_t*>("stdout"), 6)), "seen");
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

}  // namespace
