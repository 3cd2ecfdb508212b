#pragma once

// "Did you mean" candidates, and the related-note builder the checker adds to
// Diagnostic's own with_hint.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/check/types.hpp"
#include "kiv/common/diagnostic.hpp"

namespace kiv::check {

// The closest candidate within `max_distance` edits; the earlier one on a tie.
std::optional<std::string> suggest_name(std::string_view name, std::vector<std::string> candidates,
                                        std::size_t max_distance);
std::optional<std::string> suggest_field(std::string_view name, const RecordFields& fields, std::size_t max_distance);

Diagnostic with_related(Diagnostic diagnostic, Span span, std::string text);

}  // namespace kiv::check
