#pragma once

#include <string_view>

#include "kiv/common/span.hpp"

namespace kiv::lex {

// One `//` line comment. `text` starts at the first `/`, trailing white space
// removed; `span` covers the untrimmed comment up to (not including) the newline.
struct Comment {
  std::string_view text;
  Span span;
  bool own_line = false;
};

}  // namespace kiv::lex
