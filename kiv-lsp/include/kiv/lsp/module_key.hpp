#pragma once
#include <string>
#include <string_view>

namespace kiv::lsp {

// The identity of an imported module: a catalogue path as it is, else the canonical
// path of `dir` joined with the path plus ".kiv" (the joined path when that fails).
std::string module_key(std::string_view path, std::string_view dir);
// The file an import path names, before canonicalisation.
std::string import_file_path(std::string_view path, std::string_view dir);

}  // namespace kiv::lsp
