#include "kiv/lex/lexer.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <mutex>

namespace kiv::lex {
namespace {

// Two spare buffers, the largest seen up to this bound (64 MiB of tokens): a
// text behind an open hole fills both its token list and its hole tokens.
// Small texts (names, holes, snippets) keep to buffers of their own.
constexpr std::size_t kMinSpareTokens = 1024;
constexpr std::size_t kMaxSpareTokens = (std::size_t{64} << 20) / sizeof(Token);

struct SpareTokens {
  std::mutex mutex;
  std::array<TokenBuffer, 2> buffers;
};

SpareTokens& spare_tokens() {
  static SpareTokens* spare = new SpareTokens;  // outlives every static LexedSource
  return *spare;
}

bool worth_keeping(const TokenBuffer& tokens) {
  return tokens.capacity() >= kMinSpareTokens && tokens.capacity() <= kMaxSpareTokens;
}

// Keeps the buffer in place of the smaller spare when it is larger.
void keep_spare(SpareTokens& spare, TokenBuffer& tokens) {
  TokenBuffer& smaller =
      spare.buffers[0].capacity() <= spare.buffers[1].capacity() ? spare.buffers[0] : spare.buffers[1];
  if (tokens.capacity() > smaller.capacity()) smaller.swap(tokens);
}

}  // namespace

TokenBuffer take_token_buffer(std::size_t capacity) {
  TokenBuffer out;
  if (capacity >= kMinSpareTokens) {
    SpareTokens& spare = spare_tokens();
    std::lock_guard lock(spare.mutex);
    // The smaller spare that suffices, so the larger one stays for a larger text.
    TokenBuffer* best = nullptr;
    for (TokenBuffer& b : spare.buffers)
      if (b.capacity() >= capacity && (!best || b.capacity() < best->capacity())) best = &b;
    if (best) out.swap(*best);
  }
  out.clear();
  out.reserve(capacity);
  return out;
}

LexedSource::~LexedSource() {
  const bool keep_tokens = worth_keeping(tokens), keep_holes = worth_keeping(hole_tokens);
  if (!keep_tokens && !keep_holes) return;
  SpareTokens& spare = spare_tokens();
  std::lock_guard lock(spare.mutex);
  if (keep_tokens) keep_spare(spare, tokens);
  if (keep_holes) keep_spare(spare, hole_tokens);
}

uint32_t LexedSource::column(const Token& token) const {
  auto after = std::upper_bound(line_starts.begin(), line_starts.end(), token.start);
  const uint32_t line_start = after == line_starts.begin() ? 0 : *(after - 1);
  return token.start - line_start + 1;
}

std::string_view LexedSource::text(const Token& token) const {
  if (token.kind != TokenKind::StringLit && token.kind != TokenKind::Ident) return {};
  return token.payload == 0 ? std::string_view() : strings.text_of(token.payload - 1);
}

int64_t LexedSource::int_value(const Token& int_lit) const {
  if (int_lit.kind != TokenKind::IntLit) return 0;
  if (int_lit.payload & kInlineIntBit) return int_lit.payload & ~kInlineIntBit;
  if (int_lit.payload >= numbers.size()) return 0;
  return std::bit_cast<int64_t>(numbers[int_lit.payload]);
}

double LexedSource::float_value(const Token& float_lit) const {
  if (float_lit.kind != TokenKind::FloatLit || float_lit.payload >= numbers.size()) return 0;
  return std::bit_cast<double>(numbers[float_lit.payload]);
}

std::span<const InterpPart> LexedSource::parts_of(const Token& interp_string) const {
  if (interp_string.kind != TokenKind::InterpString || interp_string.payload >= interp_spans.size()) return {};
  const IndexRange r = interp_spans[interp_string.payload];
  if (r.first > interp_parts.size() || r.count > interp_parts.size() - r.first) return {};
  return {interp_parts.data() + r.first, r.count};
}

std::span<const Token> LexedSource::tokens_of(const InterpPart& hole) const {
  if (hole.kind != InterpPart::Kind::Expr) return {};
  const IndexRange r = hole.tokens;
  if (r.first > hole_tokens.size() || r.count > hole_tokens.size() - r.first) return {};
  return {hole_tokens.data() + r.first, r.count};
}

}  // namespace kiv::lex
