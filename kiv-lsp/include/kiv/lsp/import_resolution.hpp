#pragma once
// Depth-first resolution of a program's imports: every reachable module is read
// (embedded catalogue or disk), parsed and checked after the modules it imports.
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "kiv/parse/program.hpp"

namespace kiv::lsp {

struct ModuleResolution {
  std::unordered_set<std::string> visited;   // module keys, entered when first reached
  std::unordered_set<std::string> resolved;  // written paths of modules checked without error
  std::vector<std::string> order;            // the same, in the order they were checked
};

// Checks one module program (is_std: from the embedded catalogue); true when the
// check reported no error, after which the module counts as resolved.
using CheckModule = std::function<bool(const std::string& written_path, const parse::Program& program, bool is_std,
                                       const ModuleResolution& so_far)>;

void resolve_imports(const parse::Program& program, const std::string& dir, ModuleResolution& resolution,
                     const CheckModule& check);

}  // namespace kiv::lsp
