#include "kiv/lex/token.hpp"

#include <array>
#include <cstring>

namespace kiv::lex {
namespace {

constexpr std::array<std::string_view, kTokenKindCount> kKindNames = {
    "StringLit", "IntLit", "FloatLit", "True", "False", "Null", "Ident",
    "Val", "Var", "Type", "Export", "If", "Then", "Else", "Match", "Is", "Has", "When",
    "Import", "As", "Foreign", "Plus", "Minus", "Star", "Slash", "Percent", "EqEq", "NotEq",
    "Lt", "LtEq", "Gt", "GtEq", "And", "Or", "QuestionQuestion", "Eq", "Arrow", "Dot",
    "DotDotDot", "Pipe", "Amp", "Caret", "Tilde", "Bang", "LParen", "RParen", "LBrace",
    "RBrace", "LBracket", "RBracket", "Comma", "Colon", "Semicolon", "InterpolStart",
    "InterpolEnd", "InterpString", "Newline", "Indent", "Dedent", "Eof"};

}  // namespace

std::string_view token_kind_name(TokenKind kind) {
  auto i = static_cast<std::size_t>(kind);
  return i < kKindNames.size() ? kKindNames[i] : std::string_view("?");
}

bool Token::same_kind_and_payload(const Token& other) const {
  if (kind != other.kind) return false;
  switch (kind) {
    case TokenKind::StringLit:
    case TokenKind::Ident:
      return text() == other.text();
    case TokenKind::IntLit:
      return int_value == other.int_value && suffix_byte == other.suffix_byte;
    case TokenKind::FloatLit:
      // Bitwise, so a NaN payload still equals itself.
      return std::memcmp(&float_value, &other.float_value, sizeof(double)) == 0 &&
             suffix_byte == other.suffix_byte;
    case TokenKind::InterpString:
      return parts == other.parts;
    default:
      return true;
  }
}

}  // namespace kiv::lex
