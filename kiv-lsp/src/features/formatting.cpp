// Whole-document formatting: one edit replacing the whole text, or none.
#include "kiv/lsp/formatting.hpp"

#include "kiv/lsp/positions.hpp"
#include "kiv/parse/formatter.hpp"

namespace kiv::lsp {

// A text the parser rejects is not formatted: the editor keeps it as it is.
std::optional<std::string> format_text(std::string_view text) {
  parse::FormatResult result = parse::format_source(text);
  if (!result.ok) return std::nullopt;
  // The move is needed to avoid a copy, since a member of a local is not moved on return by
  // itself.
  return std::move(result.text);
}

std::optional<TextEdit> whole_document_edit(std::string_view text) {
  auto formatted = format_text(text);
  if (!formatted) return std::nullopt;
  // The end is taken from the old text, because the range describes what gets replaced. The two
  // texts are not compared, so a text already in shape yields an edit as well.
  return TextEdit{{{0, 0}, LineIndex(text).end()}, std::move(*formatted)};
}

std::optional<TextEdit> whole_document_edit(const Analysis& analysis) {
  const ParsedText& parsed = analysis.parsed;
  // Uses the parse the analysis already holds. The fields must all come from the same analysis, as
  // the offsets in them refer to its text, and designated initializers must keep the order in
  // which the members are declared.
  parse::FormatResult result = parse::format_parsed({.text = analysis.text,
                                                     .program = parsed.program,
                                                     .diagnostics = parsed.diagnostics,
                                                     .hole_diagnostics = parsed.hole_diagnostics,
                                                     .hole_tokens_unread = parsed.hole_tokens_unread,
                                                     .comments = parsed.comments,
                                                     .line_starts = parsed.line_starts});
  if (!result.ok) return std::nullopt;
  return TextEdit{{{0, 0}, analysis.index.end()}, std::move(result.text)};
}

}  // namespace kiv::lsp
