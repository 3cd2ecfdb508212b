/*
 * Answers a completion request by turning a cursor position into one list of items. The line up to
 * the cursor is looked at first: inside the quotes of an import path it gives module paths, inside
 * other strings or comments nothing. Otherwise a request record is filled with the word, the
 * receiver before a dot and the client's abilities, the place is classified, and the sources for
 * that place append to the list in turn. Their order matters, because the prelude and workspace
 * sources leave out labels already listed and the final pass compares just neighbours.
 */
#include "kiv/lsp/completion.hpp"

#include <set>

#include "kiv/lsp/completion_resolve.hpp"
#include "features/completion/candidates.hpp"
#include "features/completion/context.hpp"
#include "kiv/lsp/features/completion/item_parts.hpp"
#include "kiv/lsp/features/completion/receiver_match.hpp"
#include "kiv/lsp/features/completion/scope_walk.hpp"
#include "kiv/lsp/features/expr_walk.hpp"
#include "kiv/lsp/features/import_edits.hpp"
#include "kiv/lsp/occurrences.hpp"
#include "kiv/lsp/type_text.hpp"

namespace kiv::lsp {
namespace {

using Place = cursor::CompletionContext;

// The element types of `(a, b).name` with the "." at `dot`: fixed texts for literals,
// the typed span at each other element's start; none when one is untyped.
std::optional<std::vector<std::string>> tuple_types_at(const parse::Expr& expr, uint32_t dot,
                                                       const Analysis& analysis) {
  using E = parse::Expr;
  auto* member = expr.as<E::Member>();
  if (!member || member->span.start != dot || !member->object) return std::nullopt;
  auto* tuple = member->object->as<E::Tuple>();
  if (!tuple || tuple->elements.size() < 2) return std::nullopt;
  std::vector<std::string> types;
  for (const E& element : tuple->elements) {
    // A literal needs no typed span, so `(1, x)` gives Int32 and then the type the checker
    // recorded where x starts. One element without a type voids the list, as its size later serves
    // as the number of supplied arguments.
    if (element.is<E::IntLit>()) types.push_back("Int32");
    else if (element.is<E::FloatLit>()) types.push_back("Float64");
    else if (element.is<E::StringLit>() || element.is<E::InterpString>()) types.push_back("String");
    else if (element.is<E::BoolLit>()) types.push_back("Boolean");
    else if (element.is<E::NullLit>()) types.push_back("Null");
    else if (auto* typed = innermost_typed_span(analysis.typed_spans(), element.span().start))
      types.push_back(render_type(typed->text));
    else return std::nullopt;
  }
  return types;
}

std::optional<std::vector<std::string>> tuple_receiver_types(const Analysis& analysis, uint32_t dot) {
  std::optional<std::vector<std::string>> found;
  auto visit = [&](const parse::Expr& e) {
    if (!found) found = tuple_types_at(e, dot, analysis);
  };
  for (const auto& stmt : analysis.parsed.program.stmts) {
    if (const parse::Expr* expr = stmt_expr(stmt)) walk_expr(visit, *expr);
    if (found) break;
  }
  return found;
}

// Fills the receiver fields when the word follows a ".".
void read_member_access(CompletionRequest& req, const Analysis& analysis, std::size_t word_byte_start) {
  if (word_byte_start == 0 || analysis.text[word_byte_start - 1] != '.') return;
  req.member_access = true;
  uint32_t dot = req.offset - uint32_t(req.word.size()) - 1;
  if (dot > 0) {
    // The character just before the dot belongs to the receiver: in `xs.ma` at the start of the
    // document the dot is at 2 and the type is looked up at 1. Without a typed span the category
    // stays "any".
    const auto* typed = innermost_typed_span(analysis.typed_spans(), dot - 1);
    if (typed && !typed->text.empty()) {
      req.receiver_type = render_type(typed->text);
      req.receiver_category = std::string(type_category(typed->text));
    }
  }
  req.tuple_receiver_types = tuple_receiver_types(analysis, dot);
  // `(a, b).f` with both types known supplies two arguments to f; other receivers supply one.
  req.arg_supply = req.tuple_receiver_types ? req.tuple_receiver_types->size() : 1;
}

// The string member `key` of an item's data; null when it is missing or no string.
const std::string* data_string(const Json& data, const char* key) {
  auto it = data.find(key);
  return it != data.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

// For a client that takes no edits from completionItem/resolve: every item whose
// name needs an import gets the edit resolution would give it. Data kept as text
// is the auto-import source's, which gave its items their edits as it made them.
void attach_import_edits(const ImportLayout& layout, Items& items) {
  for (auto& item : items) {
    // What resolution reads of the item, read in place.
    const OpaqueJson& data = item.data;
    if (!data || data.text() || !data->is_object()) continue;
    const std::string* name = data_string(*data, "name");
    const std::string* module = data_string(*data, "module");
    if (!name || !module || !data_string(*data, "uri")) continue;
    if (auto edit = layout.edit(*name, *module)) item.additional_text_edits = {std::move(*edit)};
  }
}

std::vector<Span> import_extents(const Analysis& analysis) {
  std::vector<Span> extents;
  for (const auto& import : analysis.imports) extents.push_back(import.extent);
  return extents;
}

}  // namespace

std::vector<CompletionItem> completion(const Analysis& analysis, Position position, const LineIndex& index,
                                       const CompletionEnvironment& env) {
  const std::string& text = analysis.text;
  uint32_t offset = index.offset(position);
  std::size_t cursor_byte = index.byte_of(offset);
  // The search starts one byte before the cursor, so a line feed right at the cursor is not taken
  // for the line's start. In "a\nbc" with the cursor at byte 3 it finds byte 1, the line starts at
  // 2 and `line_before` is "b".
  std::size_t line_start = cursor_byte == 0 ? 0 : text.rfind('\n', cursor_byte - 1);
  line_start = line_start == std::string::npos || cursor_byte == 0 ? 0 : line_start + 1;
  std::string_view line_before = std::string_view(text).substr(line_start, cursor_byte - line_start);

  // This has to precede the string test: the open quote of an import path would count as a string
  // there and end the request with no items.
  if (auto fragment = import_path_fragment(line_before)) return import_path_candidates(*fragment, env.dir);
  if (in_string_or_comment(line_before)) return {};

  CompletionRequest req{analysis};
  req.uri = env.uri;
  req.dir = env.dir;
  req.default_dir = env.default_dir;
  req.document_key = env.document_key;
  req.offset = offset;
  req.word = std::string(identifier_prefix(text, offset));
  req.snippet_support = env.snippet_support;
  req.next_is_paren = cursor_byte < text.size() && text[cursor_byte] == '(';
  // Reads `offset` and `word`, so both must be set before.
  read_member_access(req, analysis, cursor_byte - req.word.size());

  std::vector<Span> imports = import_extents(analysis);
  std::vector<Span> type_references;
  type_reference_spans(analysis.parsed.program.stmts, type_references);
  auto place = classify_context(ContextInput{text, line_start, line_before, offset, &imports, &type_references});
  // No place means a new variable is being named, as in `val co`, where nothing is offered.
  if (!place) return {};

  std::optional<ImportLayout> import_edits;
  // The request keeps a pointer into the local optional, so the layout must outlive the sources.
  // It stays unset for a client that resolves edits itself.
  if (!env.resolves_edits) req.import_edits = &import_edits.emplace(analysis.text, analysis.parsed, analysis.index);

  Items items;
  auto workspace = [&] {
    if (!env.with_index || !env.module_types) return;
    env.with_index(
        [&](const ModuleIndex& modules) { workspace_member_candidates(req, modules, *env.module_types, items); });
  };
  // A dot decides before the place does. Imports go first, so that a name they have listed is not
  // listed again from the prelude or the workspace.
  if (req.member_access) {
    imported_name_candidates(req, items);
    if (env.prelude) prelude_member_candidates(req, env.prelude(), items);
    if (*place != Place::TypePosition) workspace();
  } else if (*place == Place::TypePosition) {
    type_name_candidates(req, items);
  } else if (*place == Place::ImportStatement) {
    word_table_candidates(WordTable::ImportKeywords, req.word, items);
    imported_name_candidates(req, items);
    workspace();
  } else {
    std::set<std::string> seen;
    declared_name_candidates(req, seen, items);
    scope_binding_candidates(req, seen, items);
    word_table_candidates(
        *place == Place::StatementStart ? WordTable::StatementKeywords : WordTable::ExpressionKeywords, req.word,
        items);
    imported_name_candidates(req, items);
    workspace();
  }
  dedup_items_by_label_and_detail(items);
  // Runs after the duplicates are gone, so no edit is worked out for an item that is dropped.
  if (import_edits) attach_import_edits(*import_edits, items);
  return items;
}

}  // namespace kiv::lsp
