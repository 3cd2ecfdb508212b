#pragma once

// The formatter: canonical source text for a Kiv program. It takes no options;
// a text with parse errors is refused with the parser's diagnostics, and a text
// it cannot print faithfully is refused with a diagnostic that says so.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/common/diagnostic.hpp"
#include "kiv/common/source_text.hpp"
#include "kiv/lex/comment.hpp"
#include "kiv/parse/program.hpp"
#include "kiv/parse/type_printer.hpp"

namespace kiv::parse {

struct FormatResult {
  bool ok = false;
  std::string text;         // the formatted text when ok
  Diagnostics diagnostics;  // the parser's diagnostics when not ok
  // Not ok although the text parsed: the printed text would not have read back
  // as the same program with the same comments.
  bool unfaithful = false;
};

FormatResult format_source(std::string_view text);

// A text lexed and parsed already (parse_source with its layout), with what
// formatting reads of that beside the tree. Everything is borrowed.
struct ParsedSource {
  std::string_view text;
  const Program& program;
  const Diagnostics& diagnostics;  // the parser's
  const Diagnostics& hole_diagnostics;
  bool hole_tokens_unread = false;
  const std::vector<lex::Comment>& comments;
  const std::vector<uint32_t>& line_starts;
};

// The same as format_source on `parsed.text`, printing the tree it has
// instead of parsing the text again.
FormatResult format_parsed(const ParsedSource& parsed);

// One source text as the printers see it; read-only once built.
class Formatter {
 public:
  // The text must outlive the Formatter (only invalid UTF-8 is copied, repaired).
  // Its line starts are the lexer's (LexedSource::line_starts); the first form
  // lexes the text for them.
  static Formatter with_comments(std::string_view text, std::vector<lex::Comment> comments);
  static Formatter with_comments(SourceText text, std::vector<lex::Comment> comments,
                                 std::vector<uint32_t> line_starts);

  // Prints a program parsed from this text.
  std::string format_module(const Program& program) const;

  std::vector<lex::Comment> comments;
  std::vector<uint32_t> line_starts;  // character positions
  SourceText source;
};

}  // namespace kiv::parse
