#pragma once

namespace kiv {

// Unicode character properties (from ICU).
bool is_alphabetic(char32_t c);
bool is_white_space(char32_t c);
bool is_uppercase(char32_t c);
// General category Nd, Nl or No.
bool is_numeric_category(char32_t c);

}  // namespace kiv
