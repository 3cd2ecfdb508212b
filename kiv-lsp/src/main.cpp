#include <unistd.h>

#include <csignal>

#include "kiv/lsp/allocator_settings.hpp"
#include "kiv/lsp/backend.hpp"

int main(int, char** argv) {
  kiv::lsp::restart_with_allocator_settings(argv);
  // A closed editor pipe must surface as a failed write, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  return kiv::lsp::run_server(STDIN_FILENO, STDOUT_FILENO);
}
