#pragma once
// The type-checking step of the analysis: resolves and checks the program's
// imports, then checks the program against their signatures.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "kiv/check/module_check.hpp"
#include "kiv/lsp/import_resolution.hpp"
#include "kiv/parse/program.hpp"

namespace kiv::lsp {

struct DocumentCheck {
  check::ModuleCheck check;
  // Every module resolved and checked without error, by the path its importer wrote.
  std::unordered_map<std::string, std::shared_ptr<const check::ModuleSignatures>> modules;
  std::vector<FileRead> files_read;
};

// `as_std`: the program is checked as a standard-library module (the prelude's).
DocumentCheck check_document(const parse::Program& program, const std::string& base_dir, bool as_std = false);

}  // namespace kiv::lsp
