#include "words.hpp"

#include <algorithm>
#include <bit>

namespace kiv::lex {
namespace {

constexpr WordKey key_of(std::string_view w) {
  WordKey k;
  for (std::size_t i = 0; i < w.size(); ++i) {
    uint64_t c = static_cast<unsigned char>(w[i]);
    if (i < 8) {
      k.lo |= c << (8 * i);
    } else {
      k.hi |= c << (8 * (i - 8));
    }
  }
  return k;
}

}  // namespace

bool keyword_for(WordKey key, std::size_t length, TokenKind& kind) {
  // Keywords are at most seven characters, so only the low word matters.
  if (length > 7) return false;
  switch (key.lo) {
    case key_of("if").lo: kind = TokenKind::If; return true;
    case key_of("is").lo: kind = TokenKind::Is; return true;
    case key_of("as").lo: kind = TokenKind::As; return true;
    case key_of("val").lo: kind = TokenKind::Val; return true;
    case key_of("var").lo: kind = TokenKind::Var; return true;
    case key_of("has").lo: kind = TokenKind::Has; return true;
    case key_of("type").lo: kind = TokenKind::Type; return true;
    case key_of("then").lo: kind = TokenKind::Then; return true;
    case key_of("true").lo: kind = TokenKind::True; return true;
    case key_of("else").lo: kind = TokenKind::Else; return true;
    case key_of("when").lo: kind = TokenKind::When; return true;
    case key_of("null").lo: kind = TokenKind::Null; return true;
    case key_of("match").lo: kind = TokenKind::Match; return true;
    case key_of("false").lo: kind = TokenKind::False; return true;
    case key_of("export").lo: kind = TokenKind::Export; return true;
    case key_of("import").lo: kind = TokenKind::Import; return true;
    case key_of("foreign").lo: kind = TokenKind::Foreign; return true;
    default: return false;
  }
}

NameTable::NameTable(StringPool& pool, std::size_t source_size) : pool_(pool) {
  // Distinct names grow far slower than the text; start near the usual count.
  std::size_t slots = std::bit_ceil(std::max<std::size_t>(256, source_size / 128));
  entries_.resize(slots);
  mask_ = slots - 1;
}

std::string_view NameTable::add(WordKey key, std::string_view word) {
  if ((used_ + 1) * 2 > entries_.size()) grow();
  Entry e{key, pool_.intern(word)};
  place(e);
  ++used_;
  return e.text;
}

void NameTable::place(const Entry& e) {
  std::size_t i = slot_of(e.key);
  while (entries_[i].text.data() != nullptr) i = (i + 1) & mask_;
  entries_[i] = e;
}

void NameTable::grow() {
  std::vector<Entry> old = std::move(entries_);
  entries_.assign(old.size() * 2, Entry{});
  mask_ = entries_.size() - 1;
  for (const Entry& e : old) {
    if (e.text.data() != nullptr) place(e);
  }
}

}  // namespace kiv::lex
