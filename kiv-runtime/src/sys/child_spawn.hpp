// Starting child processes with pipes, and draining them.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kiv::rt {

struct ChildPipes {
  pid_t pid = -1;
  int out_fd = -1;  // parent's read end of the child's standard output
  int err_fd = -1;  // parent's read end of its standard error, when captured
};

// Starts argv[0] (looked up on PATH when it has no "/") with standard input
// on the null device, standard output on a pipe and standard error on a pipe
// or inherited. The child gets an empty signal mask and the default SIGPIPE
// action. Returns 0 or the errno of the failure.
int spawn_child(const std::vector<std::string>& argv, bool capture_stderr, ChildPipes& out);

// Reads both pipes to their ends together (so a child that fills one of them
// cannot block), closes them, and reaps the child. Returns 0 or an errno.
int drain_and_wait(ChildPipes& child, std::string& out, std::string& err, int& exit_code);

// 0..255 for a normal exit, -1 when a signal ended the child.
int exit_code_of(int wait_status);

}  // namespace kiv::rt
