// Pattern translation in front of RE2: Unicode-aware \d \s \w (and their
// negations) and the (?<name>...) group syntax.
#pragma once

#include <string>
#include <string_view>

namespace kiv::rt {

std::string regex_translate(std::string_view pattern);

// Only (?<name> rewritten: used to report errors in the program's own terms.
std::string regex_translate_names(std::string_view pattern);

}  // namespace kiv::rt
