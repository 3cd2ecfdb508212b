#include "features/unicode_case.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace kiv::lsp {

std::string lower_case(std::string_view text) {
  // Plain ASCII needs no context and is by far the common case.
  bool ascii = true;
  for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  std::string out(text);
  if (ascii) {
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
  }
  out.clear();
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

}  // namespace kiv::lsp
