#pragma once

#include <cstdint>
#include <string>

namespace kiv {

// Half-open range of characters (code points) in one source text.
struct Span {
  uint32_t file_id = 0;
  uint32_t start = 0;
  uint32_t end = 0;

  // The smallest span covering both; a span of another file leaves this one unchanged.
  constexpr Span to(Span other) const {
    if (other.file_id != file_id) return *this;
    return Span{file_id, start < other.start ? start : other.start, end > other.end ? end : other.end};
  }

  constexpr bool empty() const { return start == end; }
  constexpr uint32_t size() const { return end - start; }
  constexpr bool contains(uint32_t pos) const { return pos >= start && pos < end; }

  friend constexpr bool operator==(Span, Span) = default;
};

// "Span { file_id: 0, start: 4, end: 9 }"
std::string debug_string(Span span);

}  // namespace kiv
