/*
 * Reports import bindings whose local name appears nowhere outside the lines of their own import
 * statement. Use is judged by searching the text for whole words, not by resolving names, so a
 * mention in a comment or string counts as use. The same search backs import_name_used and the
 * word lookups offered to other code.
 */
#include <string>

#include "kiv/lsp/analysis.hpp"
#include "kiv/lsp/positions.hpp"

namespace kiv::lsp {
namespace {

bool is_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool stands_alone(std::string_view hay, std::size_t at, std::size_t len) {
  bool left = at == 0 || !is_word_byte(hay[at - 1]);
  bool right = at + len >= hay.size() || !is_word_byte(hay[at + len]);
  return left && right;
}

// Lines split at line feeds, a carriage return before the feed dropped; the lines
// from `first` to `last` (the import's own) are not searched.
bool used_outside_lines(std::string_view text, uint32_t first, uint32_t last, std::string_view word) {
  // An empty word would be found at every position, so it is answered before the search.
  if (word.empty()) return false;
  uint32_t line_no = 0;
  std::size_t start = 0;
  for (;;) {
    std::size_t eol = text.find('\n', start);
    std::string_view line = text.substr(start, eol == std::string_view::npos ? std::string_view::npos : eol - start);
    if (eol != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if ((line_no < first || line_no > last) && mentions_whole_word(line, word)) return true;
    // The last line has no line feed and is searched before the loop ends.
    if (eol == std::string_view::npos) return false;
    start = eol + 1;
    ++line_no;
  }
}

}  // namespace

bool mentions_whole_word(std::string_view line, std::string_view word) {
  if (word.empty()) return false;
  // A rejected hit moves the search on by one byte: for `id` in `grid id`, the hit at 2 fails on
  // the `r` before it and the one at 5 is accepted.
  for (std::size_t at = line.find(word); at != std::string_view::npos; at = line.find(word, at + 1))
    if (stands_alone(line, at, word.size())) return true;
  return false;
}

std::optional<uint32_t> find_whole_word(std::string_view text, uint32_t from, std::string_view word) {
  return find_whole_word(LineIndex(text), text, from, word);
}

std::optional<uint32_t> find_whole_word(const LineIndex& index, std::string_view text, uint32_t from,
                                        std::string_view word) {
  std::size_t at = text.find(word, index.byte_of(from));
  if (at == std::string_view::npos || word.empty()) return std::nullopt;
  if (!stands_alone(text, at, word.size())) return std::nullopt;
  return index.char_of(at);
}

bool import_name_used(const LineIndex& index, std::string_view text, Span statement, std::string_view local) {
  return used_outside_lines(text, index.line_of(statement.start), index.line_of(statement.end), local);
}

std::vector<LspDiagnostic> unused_import_diagnostics(const LineIndex& index, std::string_view text,
                                                     const ParsedText& parsed) {
  std::vector<LspDiagnostic> out;
  for (const auto& stmt : parsed.program.stmts) {
    auto* import = stmt.as<parse::Stmt::Import>();
    if (!import) continue;
    Span extent = statement_extent(parsed, stmt);
    uint32_t start = extent.start, end = extent.end;
    for (const auto& item : import->bindings) {
      // With an alias, the alias is the name the rest of the document would use.
      std::string_view local = item.alias ? *item.alias : item.name;
      if (import_name_used(index, text, extent, local)) continue;
      LspDiagnostic d;
      // The name's byte length is converted to characters because positions here count characters.
      // Without a position for the name, the whole statement is marked.
      if (auto at = find_whole_word(index, text, start, local))
        d.range = {index.position(*at), index.position(*at + byte_to_char_index(local, local.size()))};
      else d.range = {index.position(start), index.position(end)};
      d.severity = LspSeverity::hint;
      d.unnecessary = true;
      // The quick fix in code_actions.cpp recognises this wording and reads the name between the
      // quotes, so both must change together.
      d.message = "'" + std::string(local) + "' is imported but never used";
      out.push_back(std::move(d));
    }
  }
  return out;
}

}  // namespace kiv::lsp
