#include <csignal>
#include <unistd.h>

#include "kiv/lsp/backend.hpp"

int main() {
  // A closed editor pipe must surface as a failed write, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  return kiv::lsp::run_server(STDIN_FILENO, STDOUT_FILENO);
}
