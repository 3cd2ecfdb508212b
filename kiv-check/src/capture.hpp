#pragma once

// The searches that decide whether an async thunk may run on another thread.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "kiv/check/typed.hpp"

namespace kiv::check {

// Parameters of a lambda that lambda checking marks as captured mutable state.
using MutableParamFlags = std::unordered_set<uint64_t>;

// `vars` maps the declaration ids of mutable bindings to their names.
std::optional<std::string> find_mutable_capture(const TypedExpr& thunk,
                                                const std::unordered_map<uint64_t, std::string>& vars,
                                                const MutableParamFlags& flagged_params = {});
std::optional<std::pair<std::string, Type>> find_non_transferable_capture(const TypedExpr& thunk);
bool is_capture_non_transferable(const Type& t);
bool is_return_non_transferable(const Type& t);

}  // namespace kiv::check
