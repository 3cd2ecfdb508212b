#include "kiv/check/check.hpp"

namespace kiv::check {

// Until patterns are checked, every pattern matches anything and binds nothing.
Checked<TypedPattern> check_pattern(Checker&, const parse::Pattern& pattern, const Type&) {
  return TypedPattern{TypedPattern::Wildcard{pattern.span()}};
}

TypedPattern error_record_pattern(Span span) { return TypedPattern{TypedPattern::Wildcard{span}}; }

void collect_named_types(const Checker&, const Type&, std::set<std::string>&,
                         std::vector<std::pair<std::string, Type>>&) {}

}  // namespace kiv::check
