/*
 * Starts a child with its output on pipes, then collects that output and the exit status.
 * spawn_child fills a ChildPipes with the pid and the parent's read ends; drain_and_wait takes the
 * same struct, reads until both pipes are finished, closes them and reaps the child. It must
 * therefore follow a successful spawn, and only once, since the pid is gone after the wait.
 */
#include "sys/child_spawn.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kiv::rt {

namespace {
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};
}  // namespace

int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return -1;
}

// argv needs at least one entry, because args[0] names the program.
int spawn_child(const std::vector<std::string>& argv, bool capture_stderr, ChildPipes& child) {
  int out[2] = {-1, -1}, err[2] = {-1, -1};
  // Close-on-exec keeps the pipe ends out of the child; the dup2 copies at 1 and 2 do not carry
  // the flag and survive.
  if (pipe2(out, O_CLOEXEC) != 0) return errno;
  if (capture_stderr && pipe2(err, O_CLOEXEC) != 0) {
    int e = errno;
    ::close(out[0]);
    ::close(out[1]);
    return e;
  }
  SpawnSetup s;
  posix_spawn_file_actions_addopen(&s.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&s.actions, out[1], 1);
  if (capture_stderr) posix_spawn_file_actions_adddup2(&s.actions, err[1], 2);
  sigset_t empty, defaults;
  sigemptyset(&empty);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&s.attr, &empty);
  posix_spawnattr_setsigdefault(&s.attr, &defaults);
  posix_spawnattr_setflags(&s.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // Returns the error number directly, not through errno. The write ends are then closed in the
  // parent, or its reads would never see the end.
  int rc = posix_spawnp(&pid, args[0], &s.actions, &s.attr, args.data(), environ);
  ::close(out[1]);
  if (capture_stderr) ::close(err[1]);
  if (rc != 0) {
    ::close(out[0]);
    if (capture_stderr) ::close(err[0]);
    return rc;
  }
  child.pid = pid;
  child.out_fd = out[0];
  child.err_fd = capture_stderr ? err[0] : -1;
  return 0;
}

int drain_and_wait(ChildPipes& child, std::string& out, std::string& err, int& exit_code) {
  char buf[65536];
  int read_error = 0;
  while (child.out_fd >= 0 || child.err_fd >= 0) {
    pollfd fds[2];
    int n = 0;
    if (child.out_fd >= 0) fds[n++] = {child.out_fd, POLLIN, 0};
    if (child.err_fd >= 0) fds[n++] = {child.err_fd, POLLIN, 0};
    if (poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      read_error = errno;
      break;
    }
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      // A closed descriptor is -1 in child, so it cannot match a polled one.
      bool is_out = fds[i].fd == child.out_fd;
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got > 0) {
        (is_out ? out : err).append(buf, static_cast<size_t>(got));
      } else {
        close_fd(is_out ? child.out_fd : child.err_fd);
      }
    }
  }
  // After a failed poll this closes pipes still open, so a child blocked on a full one is not
  // waited for forever.
  close_fd(child.out_fd);
  close_fd(child.err_fd);
  int status = 0;
  while (waitpid(child.pid, &status, 0) < 0) {
    if (errno != EINTR) return errno;
  }
  exit_code = exit_code_of(status);
  return read_error;
}

}  // namespace kiv::rt
