#include <csignal>
#include <thread>

#include "child_process.hpp"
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
    // A child of one thread: no thread left by another test can take the
    // signal and run its default action.
    ChildResult r = run_child([] {
        for (int sig : {SIGUSR1, SIGINT}) {
            // Blocked here, and so in the waiter too, the signal stays pending
            // until the waiter takes it, however late the waiter starts.
            sigset_t set, old;
            sigemptyset(&set);
            sigaddset(&set, sig);
            pthread_sigmask(SIG_BLOCK, &set, &old);
            int32_t got = 0;
            std::thread waiter([&] { got = kiv_signal_wait(sig); });
            ::kill(::getpid(), sig);
            waiter.join();
            pthread_sigmask(SIG_SETMASK, &old, nullptr);
            if (got != sig) std::_Exit(1);
        }
        std::_Exit(0);
    });
    EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
