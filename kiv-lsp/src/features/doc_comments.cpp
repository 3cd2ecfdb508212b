/*
 * Finds the comment block right above a declaration and reads it into a DocComment. The text is
 * lexed, so comment markers inside strings do not count, and comments on their own line are keyed
 * by line number. doc_comment climbs from the declaration to the first line without such a comment
 * or with a banner, then reads the collected lines from top to bottom. Each line is sorted by
 * itself, so text after a tag line does not continue that tag.
 */
#include "kiv/lsp/doc_comments.hpp"

#include <algorithm>
#include <map>

#include "features/unicode_trim.hpp"
#include "kiv/lex/lexer.hpp"
#include "kiv/lsp/positions.hpp"

namespace kiv::lsp {
namespace {

constexpr std::string_view kReturns = "@returns";

// substr cuts the count to what is there, so an s shorter than the prefix simply compares unequal.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The content of one comment line: the marker and one space after it removed.
std::string_view strip_comment_marker(std::string_view text) {
  std::string_view s = trim_start(text);
  if (starts_with(s, "//")) s.remove_prefix(2);
  // One space at most goes, so deeper indentation stays: "//   x" gives "  x".
  if (starts_with(s, " ")) s.remove_prefix(1);
  return s;
}

// Banner lines end a block: box drawing, "---" or "==".
bool is_separator(std::string_view text) {
  std::string_view content = trim(strip_comment_marker(text));
  return content.find("\u2500") != std::string_view::npos || starts_with(content, "---") || starts_with(content, "==");
}

// The own-line comments by line; the first of a line wins.
std::map<uint32_t, std::string> comment_line_entries(std::string_view text) {
  lex::LexedSource lexed = lex::lex(text, 0);
  std::map<uint32_t, std::string> out;
  if (lexed.comments.empty()) return out;
  LineIndex lines(text);
  for (const auto& c : lexed.comments)
    if (c.own_line) out.emplace(lines.line_of(c.span.start), std::string(c.text));
  return out;
}

// Tags that follow each other directly are all dropped, so "@returns@returns x" gives "x".
std::string_view strip_returns_prefix(std::string_view s) {
  while (starts_with(s, kReturns)) s.remove_prefix(kReturns.size());
  return trim(s);
}

void read_param_line(std::string_view t, DocComment& doc) {
  // The caller has matched "@param", whose 6 bytes are skipped here.
  std::string_view rest = trim_start(t.substr(6));
  std::size_t gap = find_white_space(rest);
  std::string_view name = trim(rest.substr(0, gap));
  // substr throws when its start lies past the end, so this relies on gap being at most
  // rest.size(), also for a line with a name and no description.
  std::string_view description = trim(rest.substr(gap));
  // One line may carry both: "@param n the size @returns the sum" gives the parameter n with "the
  // size" and sets returns to "the sum".
  if (auto at = description.find(kReturns); at != std::string_view::npos) {
    std::string_view returns = strip_returns_prefix(description.substr(at + kReturns.size()));
    if (!returns.empty()) doc.returns = std::string(returns);
    description = trim(description.substr(0, at));
  }
  if (!name.empty()) doc.params.push_back({std::string(name), std::string(description)});
}

void read_content_line(std::string_view line, DocComment& doc) {
  std::string_view t = trim_start(trim_end(line));
  if (starts_with(t, "@param")) {
    read_param_line(t, doc);
  } else if (starts_with(t, kReturns)) {
    // A line that starts with the tag sets returns even to an empty text, while the two inline
    // forms leave the earlier value alone when nothing follows the tag.
    doc.returns = std::string(trim(t.substr(kReturns.size())));
  } else if (starts_with(t, "@example")) {
    doc.examples.emplace_back(trim(t.substr(8)));
  } else if (auto at = t.find("@returns "); at != std::string_view::npos) {
    // For "Adds two. @returns the sum" the part before the tag joins the description and the part
    // after it becomes returns.
    std::string_view before = trim(t.substr(0, at));
    if (!before.empty()) doc.description.emplace_back(before);
    std::string_view returns = strip_returns_prefix(t.substr(at));
    if (!returns.empty()) doc.returns = std::string(returns);
  } else {
    // Trimmed on the right alone, so indentation survives; a blank line is kept as an empty entry
    // and later separates paragraphs.
    doc.description.emplace_back(trim_end(line));
  }
}

}  // namespace

// A returns that holds an empty text still counts as content here, but description lines of white
// space do not.
bool DocComment::empty() const {
  return params.empty() && examples.empty() && !returns &&
         std::all_of(description.begin(), description.end(), [](const std::string& l) { return trim(l).empty(); });
}

std::optional<DocComment> doc_comment(std::string_view text, uint32_t decl_offset) {
  auto entries = comment_line_entries(text);
  if (entries.empty()) return std::nullopt;
  uint32_t decl_line = LineIndex(text).line_of(decl_offset);
  if (decl_line == 0) return std::nullopt;

  std::vector<const std::string*> taken;  // bottom to top
  // The test comes before the decrement: with decl_line 2 the body sees 1 and then 0, and the
  // wrapped value after that is never used.
  for (uint32_t line = decl_line; line-- > 0;) {
    auto entry = entries.find(line);
    if (entry == entries.end() || is_separator(entry->second)) break;
    taken.push_back(&entry->second);
  }
  if (taken.empty()) return std::nullopt;

  DocComment doc;
  for (auto it = taken.rbegin(); it != taken.rend(); ++it) read_content_line(strip_comment_marker(**it), doc);
  return doc;
}

}  // namespace kiv::lsp
