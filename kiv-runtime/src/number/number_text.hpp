// Number text grammar shared by the parsers: trimming by White_Space, then the
// integer and float grammars checked here and converted locale-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kiv::rt::numtext {

std::string_view trim_white_space(std::string_view text);

// Integer text within [min, max]; a "-" is accepted only when min < 0.
std::optional<int64_t> parse_signed(std::string_view text, int64_t min, int64_t max);
std::optional<uint64_t> parse_unsigned(std::string_view text, uint64_t max);

std::optional<double> parse_float64(std::string_view text);
std::optional<float> parse_float32(std::string_view text);

}  // namespace kiv::rt::numtext
