#pragma once
#include <optional>

#include "kiv/check/program.hpp"
#include "kiv/parse/program.hpp"

namespace kiv::lsp {

// A standard-library module checked with its own imports resolved from scratch;
// none when the check fails.
std::optional<check::CheckedProgram> check_std_module(const parse::Program& program);

}  // namespace kiv::lsp
