// Display text: what printing and interpolation show of a value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kiv/runtime/strings.h"

namespace kiv::rt {

// Fixed 384-byte text sink on the stack: a piece that does not fit is
// dropped whole.
struct StackBuf {
  static constexpr std::size_t CAPACITY = 384;
  char bytes[CAPACITY];
  std::size_t length = 0;

  void append(std::string_view text) {
    if (length + text.size() > CAPACITY) return;
    for (char c : text) bytes[length++] = c;
  }
  void append_char(char32_t c);
  std::string_view view() const { return {bytes, length}; }
};

void format_int(StackBuf& out, std::int64_t v);
void format_uint(StackBuf& out, std::uint64_t v);
// The float rule: integral and below 1e15 in magnitude gets ".0"; otherwise
// the shortest round-trip text in positional notation; NaN, inf, -inf.
void format_float(StackBuf& out, double v);
// The shortest decimal that reads back to the same value, in positional
// notation without exponent; "nan", "inf" and "-inf" for the others.
void append_shortest_positional(StackBuf& out, double v);
void append_shortest_positional(StackBuf& out, float v);

void push_display_value(std::string& out, const TaggedVal* v);
void push_display_array(std::string& out, const ArrayHeader* a);
void push_display_map(std::string& out, const KivMap* m);
void push_display_record(std::string& out, const SealedRecord* r);

// The nested display form of a value, for runtime code that needs text only.
std::string tagged_to_json_string(const TaggedVal* v);

// Nesting deeper than this shows as "..." so a value that contains itself
// cannot overflow the stack.
inline constexpr int DISPLAY_DEPTH_LIMIT = 256;

}  // namespace kiv::rt
