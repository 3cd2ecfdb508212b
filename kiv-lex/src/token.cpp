/*
 * Turns a token kind into its printable name by using the kind's numeric value as an index into a
 * constant table. The table and the enum are tied together by position alone, so a change to the
 * order of one needs the same change in the other. The debug forms in the tests print these names,
 * so a renamed entry also changes the expected texts there.
 */
#include "kiv/lex/token.hpp"

#include <array>

namespace kiv::lex {
namespace {

// Entry i names the kind whose value is i: LParen is the 45th entry and has the value 44, Eof is
// the last of 60 at 59. The array size comes from kTokenKindCount, so one name too many does not
// compile, but one too few does: the missing entries at the end become empty views. Two swapped
// names also compile and simply print the wrong kind. A new kind therefore needs its name inserted
// at the same position here, not appended wherever there is room.
constexpr std::array<std::string_view, kTokenKindCount> kKindNames = {"StringLit",
                                                                      "IntLit",
                                                                      "FloatLit",
                                                                      "True",
                                                                      "False",
                                                                      "Null",
                                                                      "Ident",
                                                                      "Val",
                                                                      "Var",
                                                                      "Type",
                                                                      "Export",
                                                                      "If",
                                                                      "Then",
                                                                      "Else",
                                                                      "Match",
                                                                      "Is",
                                                                      "Has",
                                                                      "When",
                                                                      "Import",
                                                                      "As",
                                                                      "Foreign",
                                                                      "Plus",
                                                                      "Minus",
                                                                      "Star",
                                                                      "Slash",
                                                                      "Percent",
                                                                      "EqEq",
                                                                      "NotEq",
                                                                      "Lt",
                                                                      "LtEq",
                                                                      "Gt",
                                                                      "GtEq",
                                                                      "And",
                                                                      "Or",
                                                                      "QuestionQuestion",
                                                                      "Eq",
                                                                      "Arrow",
                                                                      "Dot",
                                                                      "DotDotDot",
                                                                      "Pipe",
                                                                      "Amp",
                                                                      "Caret",
                                                                      "Tilde",
                                                                      "Bang",
                                                                      "LParen",
                                                                      "RParen",
                                                                      "LBrace",
                                                                      "RBrace",
                                                                      "LBracket",
                                                                      "RBracket",
                                                                      "Comma",
                                                                      "Colon",
                                                                      "Semicolon",
                                                                      "InterpolStart",
                                                                      "InterpolEnd",
                                                                      "InterpString",
                                                                      "Newline",
                                                                      "Indent",
                                                                      "Dedent",
                                                                      "Eof"};

}  // namespace

// The returned view points at a string literal, so it stays valid for the whole run and the caller
// has nothing to keep alive or free.
std::string_view token_kind_name(TokenKind kind) {
  // The index is unsigned, so one comparison below covers both ends: a negative value would wrap
  // to a huge index and fail it as well.
  auto i = static_cast<std::size_t>(kind);
  // A value past the table, such as one cast from an arbitrary integer, yields "?" instead of
  // reading out of bounds. The explicit string_view gives both branches of the conditional the
  // same type.
  return i < kKindNames.size() ? kKindNames[i] : std::string_view("?");
}

}  // namespace kiv::lex
