// Runs a body in a forked child and collects its exit status and standard
// error. (gtest's death-test regexes are unusable here: the runtime links a
// library whose POSIX regex symbols replace the C library's.)
#pragma once

#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace kiv::rt::test {

struct ChildResult {
  int status = -1;  // exit status, or 128 + signal
  std::string err;
};

template <typename Body>
ChildResult run_child(Body body) {
  int fds[2];
  ChildResult result;
  if (pipe(fds) != 0) return result;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], 2);
    close(fds[1]);
    body();
    std::_Exit(99);  // the body was expected to end the process
  }
  close(fds[1]);
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) result.err.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace kiv::rt::test
