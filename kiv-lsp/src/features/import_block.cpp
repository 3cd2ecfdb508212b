/*
 * Rewrites the top-level imports of a document as one sorted block. import_records gathers the
 * statements and their lines; organised_import_block then checks that nothing else would be
 * overwritten, collects the lines outside the imports and keeps the names they mention. The kept
 * names are merged by module in a sorted table, rendered, and compared with the old block, so an
 * edit results only when something changes.
 */
#include "features/import_block.hpp"

#include <algorithm>
#include <map>
#include <string>

#include "features/unicode_case.hpp"
#include "features/unicode_trim.hpp"
#include "kiv/lsp/analysis.hpp"

namespace kiv::lsp {
namespace {

// Split at line feeds, one carriage return before each dropped; a final line feed
// starts no further line.
std::vector<std::string_view> text_lines(std::string_view text) {
  // The lines are views into the text and must not outlive it. "a\r\nb\n" gives "a" and "b".
  std::vector<std::string_view> out;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t eol = text.find('\n', start);
    std::string_view line = text.substr(start, eol == std::string_view::npos ? std::string_view::npos : eol - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (eol == std::string_view::npos) break;
    start = eol + 1;
  }
  return out;
}

std::string_view rest_of_line(std::string_view text, std::size_t from) {
  std::size_t eol = text.find('\n', from);
  return text.substr(from, eol == std::string_view::npos ? std::string_view::npos : eol - from);
}

struct Item {
  std::string name;
  std::optional<std::string> alias;
  friend bool operator==(const Item&, const Item&) = default;
};

// Case-insensitive first; the name's bytes break ties, so "A" before "a" before "b".
bool import_name_order(const Item& a, const Item& b) {
  std::string la = lower_case(a.name), lb = lower_case(b.name);
  return la != lb ? la < lb : a.name < b.name;
}

std::string render_import_items(const std::vector<Item>& items) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += ", ";
    out += item.name;
    if (item.alias) out += " as " + *item.alias;
  }
  return out;
}

// The lines come in as raw text, comments and strings included; no name resolution takes place.
bool used_in(const std::vector<std::string_view>& usage_lines, std::string_view local) {
  return std::any_of(usage_lines.begin(), usage_lines.end(),
                     [&](std::string_view line) { return mentions_whole_word(line, local); });
}

// Module path (bytewise, as std::string compares) to the used items of its imports.
using ModuleTable = std::map<std::string, std::vector<Item>>;

ModuleTable used_imports(const std::vector<ImportRecord>& records, const std::vector<std::string_view>& usage_lines) {
  ModuleTable modules;
  for (const auto& record : records) {
    // Creates the entry even if none of its names is kept, which is why empty ones are erased at
    // the end. Several imports of one path share an entry and so become one statement.
    auto& kept = modules[std::string(record.import->path)];
    for (const auto& binding : record.import->bindings) {
      Item item{std::string(binding.name), binding.alias ? std::optional<std::string>(*binding.alias) : std::nullopt};
      // The rest of the document knows a binding by its alias, so "A as B" stays only if B is
      // mentioned.
      if (!used_in(usage_lines, item.alias ? *item.alias : item.name)) continue;
      // Name and alias both count in the comparison: an exact repeat is dropped, but "A" and "A as
      // B" are kept side by side.
      if (std::find(kept.begin(), kept.end(), item) == kept.end()) kept.push_back(std::move(item));
    }
  }
  std::erase_if(modules, [](const auto& entry) { return entry.second.empty(); });
  return modules;
}

std::string render_block(ModuleTable& modules) {
  if (modules.empty()) return "\n";
  std::string out;
  for (auto& [path, items] : modules) {
    // The order ignores aliases, so the stable sort keeps "A as X" and "A as Y" in the order they
    // were written.
    std::stable_sort(items.begin(), items.end(), import_name_order);
    out += "import { " + render_import_items(items) + " } from \"" + path + "\"\n";
  }
  return out;
}

}  // namespace

// Each record points into parsed, which must stay alive and unchanged while the records are in
// use.
std::vector<ImportRecord> import_records(const ParsedText& parsed, const LineIndex& index) {
  std::vector<ImportRecord> out;
  for (const auto& stmt : parsed.program.stmts) {
    auto* import = stmt.as<parse::Stmt::Import>();
    if (!import) continue;
    Span extent = statement_extent(parsed, stmt);
    out.push_back({import, extent, index.line_of(extent.start), index.line_of(extent.end)});
  }
  return out;
}

Range whole_lines(const LineIndex& index, uint32_t first, uint32_t last) {
  Position end = index.end();
  Position to = last + 1 <= end.line ? Position{last + 1, 0} : end;
  // Clamping the start keeps the range from beginning after the end of the text.
  return {std::min(Position{first, 0}, end), to};
}

std::optional<TextEdit> organised_import_block(std::string_view text, const ParsedText& parsed) {
  LineIndex index(text);
  std::vector<ImportRecord> records = import_records(parsed, index);
  if (records.empty()) return std::nullopt;
  std::vector<std::string_view> lines = text_lines(text);
  // A statement over several lines belongs to the block whole, so none of it stays behind.
  std::vector<bool> import_line(lines.size(), false);
  uint32_t first = records.front().first_line, last = records.front().last_line;
  for (const auto& record : records) {
    first = std::min(first, record.first_line);
    last = std::max(last, record.last_line);
    // The line numbers come from the index, and text_lines gives no entry for what follows a final
    // line feed, so the size is checked as well.
    for (uint32_t l = record.first_line; l <= record.last_line && l < lines.size(); ++l) import_line[l] = true;
  }
  // The whole stretch from first to last is replaced, so other text inside it stops the rewrite.
  // An `import foreign` between two imports has no record and counts as such text.
  for (uint32_t l = first; l <= last && l < lines.size(); ++l)
    if (!import_line[l] && !trim(lines[l]).empty()) return std::nullopt;
  // Looks at what follows each import on its last line. A second import on that line is caught
  // here too, not just a comment.
  for (const auto& record : records)
    if (!trim(rest_of_line(text, index.byte_of(record.extent.end))).empty()) return std::nullopt;

  // The import lines must be left out, or each name would count as used by its own import.
  std::vector<std::string_view> usage_lines;
  for (uint32_t l = 0; l < lines.size(); ++l)
    if (!import_line[l]) usage_lines.push_back(lines[l]);
  ModuleTable modules = used_imports(records, usage_lines);
  std::string block = render_block(modules);

  std::string old_block;
  // Built from lines without their carriage returns and with a line feed after each. A block that
  // differs from the organised one just in line endings, or in a missing final line feed,
  // therefore yields no edit.
  for (uint32_t l = first; l <= last && l < lines.size(); ++l) (old_block += lines[l]) += '\n';
  if (block == old_block) return std::nullopt;
  return TextEdit{whole_lines(index, first, last), std::move(block)};
}

}  // namespace kiv::lsp
