#include "kiv/lex/lexer.hpp"

#include <mutex>

namespace kiv::lex {
namespace {

// One spare buffer, the largest seen up to this bound (64 MiB of tokens).
// Small texts (names, holes, snippets) keep to buffers of their own.
constexpr std::size_t kMinSpareTokens = 1024;
constexpr std::size_t kMaxSpareTokens = (std::size_t{64} << 20) / sizeof(Token);

struct SpareTokens {
  std::mutex mutex;
  std::vector<Token> tokens;
};

SpareTokens& spare_tokens() {
  static SpareTokens* spare = new SpareTokens;  // outlives every static LexedSource
  return *spare;
}

}  // namespace

std::vector<Token> take_token_buffer(std::size_t capacity) {
  std::vector<Token> out;
  if (capacity >= kMinSpareTokens) {
    SpareTokens& spare = spare_tokens();
    std::lock_guard lock(spare.mutex);
    if (spare.tokens.capacity() >= capacity) out.swap(spare.tokens);
  }
  out.clear();
  out.reserve(capacity);
  return out;
}

LexedSource::~LexedSource() {
  if (tokens.capacity() < kMinSpareTokens || tokens.capacity() > kMaxSpareTokens) return;
  SpareTokens& spare = spare_tokens();
  std::lock_guard lock(spare.mutex);
  if (tokens.capacity() > spare.tokens.capacity()) spare.tokens.swap(tokens);
}

std::span<const InterpPart> LexedSource::parts_of(const Token& interp_string) const {
  if (interp_string.kind != TokenKind::InterpString) return {};
  const IndexRange r = interp_string.parts;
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
