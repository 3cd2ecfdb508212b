/*
 * Turns import paths into file paths and module keys: a standard module's key is its path,
 * another's the canonical form of its file path.
 */
#include "kiv/lsp/module_key.hpp"

#include "kiv/lsp/files.hpp"
#include "kiv/lsp/stdlib.hpp"

namespace kiv::lsp {

std::string import_file_path(std::string_view path, std::string_view dir) {
  return join_path(dir, std::string(path) + ".kiv");
}

std::string module_key(std::string_view path, std::string_view dir) {
  if (std_module_source(path)) return std::string(path);
  return canonical_key(import_file_path(path, dir));
}

}  // namespace kiv::lsp
