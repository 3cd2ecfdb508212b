// Threads the runtime starts leave the asynchronous signals to the program's
// own threads: a SIGINT that lands on a pool or task thread would otherwise
// end the process although a program thread waits for it with sigwait.
#pragma once

#include <csignal>
#include <pthread.h>

namespace kiv::rt {

// Blocks the asynchronous signals on the calling thread while it lives; a
// thread created meanwhile inherits the blocked mask from birth.
class AsyncSignalsBlocked {
 public:
  AsyncSignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGCHLD, SIGWINCH}) sigaddset(&set, s);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~AsyncSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  AsyncSignalsBlocked(const AsyncSignalsBlocked&) = delete;
  AsyncSignalsBlocked& operator=(const AsyncSignalsBlocked&) = delete;

 private:
  sigset_t old_;
};

}  // namespace kiv::rt
