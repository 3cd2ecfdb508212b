/*
 * Maps a word packed into one integer to its keyword kind with a single switch; a caller that
 * holds only the text gets its answer from the same switch, after the word is packed.
 */
#include "words.hpp"

#include <string_view>

namespace kiv::lex {
namespace {

constexpr WordKey key_of(std::string_view w) {
  WordKey k = 0;
  // The cast keeps a byte above 0x7F from sign-extending over its neighbours. "if" packs as 0x69 |
  // 0x66 << 8 = 0x6669.
  for (std::size_t i = 0; i < w.size(); ++i) k |= uint64_t{static_cast<unsigned char>(w[i])} << (8 * i);
  return k;
}

}  // namespace

// Leaves `kind` untouched when it returns false.
bool keyword_for(WordKey key, std::size_t length, TokenKind& kind) {
  if (length > 7) return false;
  switch (key) {
    case key_of("if"): kind = TokenKind::If; return true;
    case key_of("is"): kind = TokenKind::Is; return true;
    case key_of("as"): kind = TokenKind::As; return true;
    case key_of("val"): kind = TokenKind::Val; return true;
    case key_of("var"): kind = TokenKind::Var; return true;
    case key_of("has"): kind = TokenKind::Has; return true;
    case key_of("type"): kind = TokenKind::Type; return true;
    case key_of("then"): kind = TokenKind::Then; return true;
    case key_of("true"): kind = TokenKind::True; return true;
    case key_of("else"): kind = TokenKind::Else; return true;
    case key_of("when"): kind = TokenKind::When; return true;
    case key_of("null"): kind = TokenKind::Null; return true;
    case key_of("match"): kind = TokenKind::Match; return true;
    case key_of("false"): kind = TokenKind::False; return true;
    case key_of("export"): kind = TokenKind::Export; return true;
    case key_of("import"): kind = TokenKind::Import; return true;
    case key_of("foreign"): kind = TokenKind::Foreign; return true;
    default: return false;
  }
}

bool is_keyword(std::string_view word) {
  // Must come before key_of: a ninth character would shift a 64-bit value by 64, which is
  // undefined.
  if (word.size() > 7) return false;
  TokenKind kind;
  return keyword_for(key_of(word), word.size(), kind);
}

}  // namespace kiv::lex
