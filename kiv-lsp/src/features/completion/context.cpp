#include "features/completion/context.hpp"

#include <algorithm>

#include "features/unicode_trim.hpp"
#include "features/text_scan.hpp"
#include "kiv/common/unicode.hpp"
#include "kiv/common/utf8.hpp"

namespace kiv::lsp {
namespace {

using Place = cursor::CompletionContext;

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool is_name_char(char32_t c) { return c == '_' || is_alphabetic(c) || is_numeric_category(c); }

// Calls `visit(c, bytes)` on each character of `text` as decode_utf8 reads it,
// with the bytes it takes when written back (three for the U+FFFD of an invalid
// run): no copy of the text, which may be a line as long as the document.
template <class Visit>
void for_each_char(std::string_view text, Visit&& visit) {
  for (std::size_t at = 0, length = 0; at < text.size(); at += length) {
    char32_t c = decode_utf8_at(text, at, length);
    std::string one;
    append_utf8(one, c);
    visit(c, one.size());
  }
}

// Without its trailing run of letters, digits (of any script) and "_". The
// length kept counts the characters before the run as written back (an invalid
// run as U+FFFD), as decoding the line and encoding it again measured it.
std::string_view without_trailing_name(std::string_view text) {
  std::size_t bytes = 0, kept = 0;  // through the last character that is no name's
  for_each_char(text, [&](char32_t c, std::size_t length) {
    bytes += length;
    if (!is_name_char(c)) kept = bytes;
  });
  return text.substr(0, std::min(kept, text.size()));
}

bool holds(const std::vector<Span>* spans, uint32_t offset) {
  if (!spans) return false;
  return std::any_of(spans->begin(), spans->end(), [&](const Span& s) { return s.start <= offset && offset <= s.end; });
}

// The first non-blank line above the cursor's, its comment cut: does it leave an
// expression open?
Place from_lines_above(std::string_view text, std::size_t line_start) {
  std::size_t end = line_start;  // the start of the line below the one looked at
  while (end > 0) {
    std::size_t feed = end - 1;  // the line feed that ends the line above
    std::size_t start = 0;
    if (feed > 0) {
      std::size_t previous = text.rfind('\n', feed - 1);
      start = previous == std::string_view::npos ? 0 : previous + 1;
    }
    std::string_view line = text.substr(start, feed - start);
    end = start;
    if (trim(line).empty()) continue;
    std::size_t comment = line.find("//");
    if (comment != std::string_view::npos) line = line.substr(0, comment);
    line = trim_end(line);
    if (line.empty()) return Place::StatementStart;
    return std::string_view("=>&|([{*+,-/<").find(line.back()) != std::string_view::npos ? Place::Expression
                                                                                         : Place::StatementStart;
  }
  return Place::StatementStart;
}

}  // namespace

std::optional<std::string> import_path_fragment(std::string_view line_before) {
  std::size_t quote = line_before.rfind('"');
  if (quote == std::string_view::npos) return std::nullopt;
  std::string_view before = trim_end(line_before.substr(0, quote));
  if (before.size() < 4 || !(ends_with(before, "from") || ends_with(before, "foreign"))) return std::nullopt;
  return std::string(line_before.substr(quote + 1));
}

bool in_string_or_comment(std::string_view line) {
  bool in_string = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (!in_string) {
      if (c == '"') in_string = true;
      else if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') return true;
      continue;
    }
    if (c == '"') {
      in_string = false;
    } else if (c == '\\') {
      ++i;
    } else if (c == '$' && i + 1 < line.size() && line[i + 1] == '{') {
      std::size_t close = line.find('}', i + 2);
      if (close == std::string_view::npos) return false;  // inside an open interpolation: code
      i = close;
    }
  }
  return in_string;
}

bool names_new_variable(std::string_view line_before) {
  std::string_view t = trim_start(line_before);
  if (t.size() <= 3 || !(starts_with(t, "val ") || starts_with(t, "var "))) return false;
  bool all_name = true;
  for_each_char(trim_start(t.substr(4)), [&](char32_t c, std::size_t) { all_name = all_name && is_name_char(c); });
  return all_name;
}

std::optional<Place> classify_context(const ContextInput& in) {
  if (holds(in.import_extents, in.offset)) return Place::ImportStatement;
  if (holds(in.type_references, in.offset)) return Place::TypePosition;
  if (names_new_variable(in.line_before)) return std::nullopt;
  std::string_view b = trim_end(without_trailing_name(in.line_before));
  bool after_colon = ends_with(b, ":");
  if (after_colon) {
    std::string_view head = b.substr(0, b.size() - 1);
    if (std::count(head.begin(), head.end(), '{') <= std::count(head.begin(), head.end(), '}'))
      return Place::TypePosition;
  } else {
    std::string_view t = trim_start(in.line_before);
    if (starts_with(t, "export ")) t = trim_start(t.substr(7));
    if (starts_with(t, "type ") && t.find('=') != std::string_view::npos) return Place::TypePosition;
  }
  if (starts_with(trim_start(in.line_before), "import")) return Place::ImportStatement;
  if (!trim(b).empty()) return Place::Expression;
  return from_lines_above(in.text, in.line_start);
}

}  // namespace kiv::lsp
