/*
 * Renders a DocComment as markdown and finds the DocComment of a name through the module index.
 * The rendering collects the parts that have text in a fixed order, description, parameters,
 * returns, examples, with a blank line between them. The lookup follows a name to its exporting
 * module and reads the comment from the text indexed for that module.
 */
#include <algorithm>
#include <string>

#include "features/unicode_trim.hpp"
#include "kiv/lsp/doc_comments.hpp"
#include "kiv/lsp/occurrences.hpp"

namespace kiv::lsp {
namespace {

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // Goes by position and not by whether out is empty, so an empty first part still gets its
    // separator.
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

std::string parameters_part(const std::vector<ParamDoc>& params) {
  std::string out = "**Parameters**\n";
  for (const auto& p : params) {
    std::string_view description = trim(p.description);
    out += "- `" + p.name + "`";
    if (!description.empty()) out += " \u2014 " + std::string(description);
    out += "\n";
  }
  // Drops the line feed of the last row; otherwise the "\n\n" between parts would leave an extra
  // blank line.
  return std::string(trim_end(out));
}

}  // namespace

// The lines "a", "b", "", "c" give "a b\n\nc". Several blank lines in a row act as one, because
// flush adds nothing when no line is waiting.
std::string join_paragraphs(const std::vector<std::string>& lines) {
  std::vector<std::string> paragraphs;
  std::vector<std::string> current;
  auto flush = [&] {
    if (!current.empty()) paragraphs.push_back(joined(current, " "));
    current.clear();
  };
  for (const auto& line : lines) {
    std::string_view t = trim(line);
    if (t.empty()) flush();
    else current.emplace_back(t);
  }
  // The last paragraph has no blank line after it to flush it.
  flush();
  return joined(paragraphs, "\n\n");
}

std::string doc_markdown(const DocComment& comment) {
  if (comment.empty()) return "";
  std::vector<std::string> parts;
  if (std::string d = join_paragraphs(comment.description); !trim(d).empty()) parts.push_back(std::move(d));
  if (!comment.params.empty()) parts.push_back(parameters_part(comment.params));
  if (comment.returns && !trim(*comment.returns).empty())
    parts.push_back("**Returns** " + std::string(trim(*comment.returns)));
  for (const auto& example : comment.examples)
    if (std::string_view e = trim(example); !e.empty())
      parts.push_back("**Example**\n```kiv\n" + std::string(e) + "\n```");
  return joined(parts, "\n\n");
}

std::optional<DocComment> doc_from_index(const ModuleIndex& index, const std::string& key, std::string_view name) {
  auto entry = index.find(key);
  if (entry == index.end()) return std::nullopt;
  IndexTarget target{key, std::string(name)};
  const auto& exports = entry->second.exports;
  bool exported = std::any_of(exports.begin(), exports.end(), [&](const IndexedName& e) { return e.name == name; });
  if (!exported) {
    const auto& imports = entry->second.imports;
    auto import = std::find_if(imports.begin(), imports.end(), [&](const IndexedImport& i) { return i.local == name; });
    if (import == imports.end()) return std::nullopt;
    // An imported name is searched under the name it has in its source module, since an alias
    // means nothing there. One such step is taken; the target must then have an export span of its
    // own.
    target = {import->module_key, import->name};
  }
  auto target_entry = index.find(target.key);
  if (target_entry == index.end()) return std::nullopt;
  auto span = export_span(index, target.key, target.name);
  if (!span) return std::nullopt;
  // The offset belongs to the target module's indexed text, so the two must be passed together and
  // not mixed with the text of the asking document.
  return doc_comment(target_entry->second.text, span->start);
}

}  // namespace kiv::lsp
