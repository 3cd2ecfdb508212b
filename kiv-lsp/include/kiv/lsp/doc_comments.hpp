#pragma once
// Documentation comments: the own-line "//" block directly above a declaration,
// with its "@param", "@returns" and "@example" tags, and its markdown form.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/lsp/workspace_index.hpp"

namespace kiv::lsp {

struct ParamDoc {
  std::string name;  // never empty
  std::string description;
  friend bool operator==(const ParamDoc&, const ParamDoc&) = default;
};

struct DocComment {
  std::vector<std::string> description;  // untagged lines; blank ones separate paragraphs
  std::vector<ParamDoc> params;
  std::vector<std::string> examples;
  std::optional<std::string> returns;  // the last "@returns"; present even when empty

  // Callers treat an empty comment like an absent one.
  bool empty() const;
  friend bool operator==(const DocComment&, const DocComment&) = default;
};

// The block above the declaration whose first line holds `decl_offset` (characters).
// Absent on line 0, with no own-line comment directly above, or above a separator line.
std::optional<DocComment> doc_comment(std::string_view text, uint32_t decl_offset);

// Description lines as paragraphs joined by blank lines; consecutive lines flow together.
std::string join_paragraphs(const std::vector<std::string>& lines);
// Description, parameters, returns and examples as markdown; empty for an empty comment.
std::string doc_markdown(const DocComment& comment);

// The documentation of `name` as module `key` sees it: its own export, or the export
// behind the first import of that local name. The caller holds the index's read lock.
std::optional<DocComment> doc_from_index(const ModuleIndex& index, const std::string& key, std::string_view name);

}  // namespace kiv::lsp
