/*
 * Answers questions about characters through ICU: three functions test a binary property, and the
 * numeric one compares the general category with the three number categories.
 */
#include "kiv/common/unicode.hpp"

#include <unicode/uchar.h>

namespace kiv {

bool is_alphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }

bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

bool is_uppercase(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE); }

bool is_numeric_category(char32_t c) {
  auto cat = u_charType(static_cast<UChar32>(c));
  return cat == U_DECIMAL_DIGIT_NUMBER || cat == U_LETTER_NUMBER || cat == U_OTHER_NUMBER;
}

}  // namespace kiv
