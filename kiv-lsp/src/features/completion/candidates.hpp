#pragma once
// The sources of completion items. Each appends to the reply in its own order and
// keeps only candidates that begin with the word being typed.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/lsp/analysis.hpp"
#include "kiv/lsp/features/completion/module_types.hpp"
#include "kiv/lsp/features/import_edits.hpp"
#include "kiv/lsp/features/prelude.hpp"
#include "kiv/lsp/protocol.hpp"
#include "kiv/lsp/workspace_index.hpp"

namespace kiv::lsp {

// What one request knows of the cursor, shared by the sources.
struct CompletionRequest {
  const Analysis& analysis;
  std::string uri{};
  std::optional<std::string> dir{};           // of the document, when it is a file
  std::string default_dir = ".";              // see CompletionEnvironment
  std::optional<std::string> document_key{};  // its key in the workspace index, when it is a file
  uint32_t offset = 0;
  std::string word{};
  bool member_access = false;
  std::optional<std::string> receiver_type{};  // rendered
  std::string receiver_category = "any";
  std::optional<std::vector<std::string>> tuple_receiver_types{};
  std::size_t arg_supply = 0;  // leading arguments the receiver supplies
  bool next_is_paren = false;
  bool snippet_support = false;
  // Set when every item that needs an import carries its edit (the client resolves none).
  const ImportLayout* import_edits = nullptr;
};

using Items = std::vector<CompletionItem>;

// Module paths inside the quotes of an import: the catalogue's, then the document's
// sibling files, sorted by label.
Items import_path_candidates(std::string_view fragment, const std::optional<std::string>& dir);

// Names the checker recorded a declaration for, then the bindings visible at the
// cursor; `seen` is shared by the two.
void declared_name_candidates(const CompletionRequest& req, std::set<std::string>& seen, Items& items);
void scope_binding_candidates(const CompletionRequest& req, std::set<std::string>& seen, Items& items);

enum class WordTable { StatementKeywords, ExpressionKeywords, ImportKeywords };
void word_table_candidates(WordTable table, std::string_view word, Items& items);

void type_name_candidates(const CompletionRequest& req, Items& items);

// The document's imported names; after a dot only those the receiver accepts.
void imported_name_candidates(const CompletionRequest& req, Items& items);

// After a dot: prelude functions the receiver accepts.
void prelude_member_candidates(const CompletionRequest& req, const std::vector<PreludeEntry>& prelude, Items& items);

// Exports of the other indexed modules that the document does not import; after a
// dot only functions the receiver accepts. Each item carries its import edit when the
// request asks for them. The caller holds the index's read lock.
void workspace_member_candidates(const CompletionRequest& req, const ModuleIndex& index, ModuleTypes& types,
                                 Items& items);

// Of adjacent items with equal label and detail only the first stays.
void dedup_items_by_label_and_detail(Items& items);

}  // namespace kiv::lsp
