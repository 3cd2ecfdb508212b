/*
 * Makes the completion items, with a function for each kind of source: module paths, declared and
 * scoped names, word tables, type names, imports, the prelude and the workspace's other modules.
 * Each filters by the prefix being typed; after a dot, the import, prelude and workspace sources
 * also put a candidate's type to receiver_accepts. The prelude and workspace sources skip labels
 * already in the list, so they have to run after the sources that should win. Scope bindings give
 * way in the same manner to declared names, through the shared `seen` set.
 */
#include "features/completion/candidates.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <unordered_set>

#include "kiv/common/unicode.hpp"
#include "kiv/common/utf8.hpp"
#include "kiv/lsp/features/completion/item_parts.hpp"
#include "kiv/lsp/features/completion/receiver_match.hpp"
#include "kiv/lsp/features/completion/scope_walk.hpp"
#include "kiv/lsp/features/expr_walk.hpp"
#include "kiv/lsp/type_text.hpp"
#include "kiv/lsp/files.hpp"
#include "kiv/lsp/stdlib.hpp"

namespace kiv::lsp {
namespace {

using Kind = CompletionItemKind;

// The sizes of these four tables have to match their lists: a size too large leaves empty entries,
// which an empty word would offer as blank items.
constexpr std::array<std::string_view, 19> type_names = {
    "String", "Boolean", "Null",   "Number", "Json",    "Error",   "Int8",     "Int16",    "Int32",   "Int64",
    "UInt8",  "UInt16",  "UInt32", "UInt64", "Float32", "Float64", "Iterator", "Iterable", "Function"};
constexpr std::array<std::string_view, 15> statement_keywords = {"val", "var",  "type", "export", "import",
                                                                 "if",  "then", "else", "match",  "is",
                                                                 "has", "when", "true", "false",  "null"};
constexpr std::array<std::string_view, 10> expression_keywords = {"if",  "then", "else", "match", "is",
                                                                  "has", "when", "true", "false", "null"};
constexpr std::array<std::string_view, 2> import_keywords = {"from", "as"};

// Compares bytes, so case counts: `str` does not find `String`. An empty prefix, as when no word
// is typed yet, fits every name.
bool begins_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

bool is_function_type(std::string_view type_text) { return type_text.find("=>") != std::string_view::npos; }

CompletionItem item_of(std::string_view label, Kind kind) {
  CompletionItem item;
  item.label = std::string(label);
  item.kind = kind;
  return item;
}

// `supplied` is the number of leading arguments a receiver already gives, 0 without one. When
// call_insert_text returns nothing, the item has no insert text and the client inserts the label.
void set_call_insert_text(CompletionItem& item, std::string_view type_text, std::size_t supplied,
                          const CompletionRequest& req) {
  if (auto insert = call_insert_text(item.label, type_text, supplied, req.snippet_support, req.next_is_paren)) {
    item.insert_text = insert->text;
    item.insert_text_format = InsertTextFormat(insert->format);
  }
}

std::string from_text(std::string_view module) { return "from " + std::string(module); }

// "<type>  (from <module>)", or "(from <module>)" without a type.
std::string from_detail(const std::string* type, std::string_view module) {
  std::string detail;
  // Two blanks after the type, and seven characters for `(from ` and `)`: `Int32  (from a/b)`
  // takes 5 + 2 + 3 + 7 = 17.
  detail.reserve((type ? type->size() + 2 : 0) + module.size() + 7);
  if (type) detail.append(*type).append("  ");
  detail.append("(from ").append(module).append(")");
  return detail;
}

std::set<std::string> labels_of(const Items& items) {
  std::set<std::string> labels;
  for (const auto& item : items) labels.insert(item.label);
  return labels;
}

// The characters of a span of the analysed text.
std::string text_of(const Analysis& analysis, Span span) {
  std::size_t from = analysis.index.byte_of(span.start);
  std::size_t to = analysis.index.byte_of(span.end);
  return analysis.text.substr(from, to > from ? to - from : 0);
}

bool may_begin_name(std::string_view name) {
  unsigned char first = static_cast<unsigned char>(name.front());
  if (first < 0x80) return std::isalpha(first) || first == '_';
  // Four bytes hold the longest UTF-8 character, so the first one is whole, and a later one cut in
  // the middle does not matter.
  std::u32string chars = decode_utf8(name.substr(0, 4));
  return !chars.empty() && is_alphabetic(chars.front());
}

ExprExtent extent_in(std::shared_ptr<ExtentIndex> extents) {
  return [extents](const parse::Expr& expr) { return extents->expression(expr); };
}

ExprExtent extent_in(const Analysis& analysis) { return extent_in(std::make_shared<ExtentIndex>(analysis.parsed)); }

void local_module_candidates(std::string_view fragment, const std::string& dir, Items& items) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // The error_code overloads keep a missing or unreadable directory from throwing: the loop then
  // ends and what was found so far stands.
  fs::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    // `util.kiv` is offered as `util`, while a bare `.kiv` and, below, the test module
    // `util.test.kiv` are left out.
    if (name.size() <= 4 || name.substr(name.size() - 4) != ".kiv") continue;
    std::string stem = name.substr(0, name.size() - 4);
    if (stem.size() >= 5 && stem.substr(stem.size() - 5) == ".test") continue;
    if (!begins_with(stem, fragment)) continue;
    CompletionItem item = item_of(stem, Kind::file);
    item.detail = "local module";
    items.push_back(std::move(item));
  }
}

// The names an index entry's imports bind in the importing module.
std::unordered_set<std::string> imported_locals(const ModuleIndex& index, const std::optional<std::string>& key) {
  std::unordered_set<std::string> names;
  if (!key) return names;
  auto entry = index.find(*key);
  if (entry == index.end()) return names;
  for (const auto& import : entry->second.imports) names.insert(import.local);
  return names;
}

// A name the importing module takes as a type: its module exports no value of it.
bool imports_a_type(const Analysis& analysis, const ImportBinding& binding) {
  for (const auto& import : analysis.imports) {
    // An import whose exports are unknown is passed over, so its names are not taken for types.
    // For A imported as B, the binding is matched by B and the exports are asked for A.
    if (import.path != binding.module_path || !import.exports) continue;
    for (const auto& name : import.names)
      if (name.local == binding.local_name)
        return import.exports->types.contains(name.name) && !import.exports->values.count(name.name);
  }
  return false;
}

}  // namespace

Items import_path_candidates(std::string_view fragment, const std::optional<std::string>& dir) {
  Items items;
  for (std::string_view path : STD_MODULES) {
    if (!begins_with(path, fragment)) continue;
    CompletionItem item = item_of(path, Kind::module);
    item.detail = "stdlib module";
    items.push_back(std::move(item));
  }
  if (dir) local_module_candidates(fragment, *dir, items);
  // Equal labels must be neighbours for std::unique, and the stable order keeps a catalogue entry
  // ahead of a sibling file of the same name, so the file is the one dropped.
  std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.label < b.label; });
  items.erase(std::unique(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.label == b.label; }),
              items.end());
  return items;
}

void declared_name_candidates(const CompletionRequest& req, std::set<std::string>& seen, Items& items) {
  for (const auto& typed : req.analysis.typed_spans()) {
    if (!typed.decl_span || typed.decl_span->start > typed.decl_span->end) continue;
    std::string name = text_of(req.analysis, *typed.decl_span);
    if (name.empty() || !may_begin_name(name) || !begins_with(name, req.word)) continue;
    if (!seen.insert(name).second) continue;
    CompletionItem item = item_of(name, is_function_type(typed.text) ? Kind::function : Kind::variable);
    item.detail = render_type(typed.text);
    item.data = completion_item_data(req.uri, name);
    set_call_insert_text(item, typed.text, 0, req);
    items.push_back(std::move(item));
  }
}

void scope_binding_candidates(const CompletionRequest& req, std::set<std::string>& seen, Items& items) {
  std::vector<ScopeBinding> bindings;
  auto extents = std::make_shared<ExtentIndex>(req.analysis.parsed);
  ExprExtent extent = extent_in(extents);
  const auto& stmts = req.analysis.parsed.program.stmts;
  const uint32_t text_end = req.analysis.index.char_count();
  // A statement with an empty span at 0 has no usable position; a run next to one cannot be
  // measured, so it is halved instead of skipped.
  auto made_up = [](Span s) { return s.start == 0 && s.end == 0; };
  // Only a value around the cursor has bindings inside it to offer, and on a
  // large document walking every other value was most of the cost. Statements
  // are read in order, so the values of a run of them lie between the starts
  // of the statements on either side of the run; that span with its brackets
  // balanced holds every extent inside them. Runs that miss the cursor give
  // only the names they declare; the others are halved until one statement is
  // left, which is walked.
  auto offer_run = [&](auto& self, uint32_t first, uint32_t last) -> void {
    // The end of 1 only keeps made_up from matching this border at the start of the text; the
    // bound uses nothing but its start.
    const Span before = first > 0 ? stmts[first - 1].span() : Span{0, 0, 1};
    const Span after = last < stmts.size() ? stmts[last].span() : Span{0, text_end, text_end};
    if (!made_up(before) && !made_up(after)) {
      // The bound reaches back to the start of the statement before the run. With eight
      // statements, the cursor well inside number 5 counting from 0, and brackets that add
      // nothing, the runs 0 to 3, 4 and 7 are passed over, while 5 and 6 are walked: the run of 6
      // alone is measured from the start of 5.
      const Span bound = extents->balanced(Span{0, before.start, after.start});
      if (req.offset < bound.start || bound.end < req.offset) {
        for (uint32_t i = first; i < last; ++i) declared_bindings(stmts[i], bindings);
        return;
      }
    }
    if (last - first == 1) return bindings_in_stmt(stmts[first], req.offset, extent, bindings);
    const uint32_t middle = first + (last - first) / 2;
    // The earlier half goes first, so bindings come out in the order of the statements; of equal
    // names the first is the one kept below.
    self(self, first, middle);
    self(self, middle, last);
  };
  // An empty program must not get in: a run of length 0 never comes down to 1 and would be halved
  // without end.
  if (stmts.size() > 0) offer_run(offer_run, 0, stmts.size());
  const auto& spans = req.analysis.typed_spans();
  for (const auto& binding : bindings) {
    if (binding.name.empty() || !begins_with(binding.name, req.word)) continue;
    if (!seen.insert(binding.name).second) continue;
    std::optional<std::string> detail;
    // The checker's type for the same name span is preferred to the one the binding carries. With
    // neither, the item has no detail and no call text.
    if (binding.name_span) {
      auto typed = std::find_if(spans.begin(), spans.end(), [&](const check::TypedSpan& t) {
        return t.decl_span && *t.decl_span == *binding.name_span;
      });
      if (typed != spans.end()) detail = render_type(typed->text);
    }
    if (!detail) detail = binding.type_text;
    CompletionItem item = item_of(binding.name, binding.is_function ? Kind::function : Kind::variable);
    item.detail = detail;
    item.data = completion_item_data(req.uri, binding.name);
    if (detail) set_call_insert_text(item, *detail, 0, req);
    items.push_back(std::move(item));
  }
}

void word_table_candidates(WordTable table, std::string_view word, Items& items) {
  auto offer = [&](const auto& words) {
    for (std::string_view w : words)
      if (begins_with(w, word)) items.push_back(item_of(w, Kind::keyword));
  };
  switch (table) {
    case WordTable::StatementKeywords: offer(statement_keywords); break;
    case WordTable::ExpressionKeywords: offer(expression_keywords); break;
    case WordTable::ImportKeywords: offer(import_keywords); break;
  }
}

void type_name_candidates(const CompletionRequest& req, Items& items) {
  std::set<std::string> seen;
  auto offer = [&](std::string_view name) {
    if (begins_with(name, req.word) && seen.insert(std::string(name)).second)
      items.push_back(item_of(name, Kind::class_));
  };
  for (std::string_view name : type_names) offer(name);
  ExprExtent extent = extent_in(req.analysis);
  // A lambda's type parameters are offered just while the cursor lies in its extent, both ends
  // included.
  auto lambda_params = [&](const parse::Expr& e) {
    auto* lambda = e.as<parse::Expr::Lambda>();
    if (!lambda) return;
    Span span = extent(e);
    if (span.start <= req.offset && req.offset <= span.end)
      for (std::string_view param : lambda->type_params) offer(param);
  };
  for (const auto& stmt : req.analysis.parsed.program.stmts) {
    if (auto* decl = stmt.as<parse::Stmt::TypeDecl>()) {
      offer(decl->name);
      for (std::string_view param : decl->type_params) offer(param);
    } else if (!stmt.is<parse::Stmt::Replace>()) {
      if (const parse::Expr* expr = stmt_expr(stmt)) walk_expr(lambda_params, *expr);
    }
  }
}

void imported_name_candidates(const CompletionRequest& req, Items& items) {
  for (const auto& binding : req.analysis.import_bindings) {
    if (!begins_with(binding.local_name, req.word)) continue;
    std::optional<std::string> rendered;
    if (binding.type_text) rendered = render_type(*binding.type_text);
    if (req.member_access) {
      // A typed name has to fit the receiver. An untyped one cannot be tested: it stays, unless
      // the receiver is a tuple with known types or the name stands for a type alone.
      if (rendered ? !receiver_accepts(req.receiver_category, req.receiver_type, req.tuple_receiver_types, *rendered)
                   : req.tuple_receiver_types.has_value() || imports_a_type(req.analysis, binding))
        continue;
    }
    bool function = binding.type_text && is_function_type(*binding.type_text);
    CompletionItem item = item_of(binding.local_name, function ? Kind::function : Kind::value);
    item.detail = rendered;
    item.documentation = from_text(binding.module_path);
    item.data = completion_item_data(req.uri, binding.local_name);
    if (binding.type_text) set_call_insert_text(item, *binding.type_text, req.arg_supply, req);
    items.push_back(std::move(item));
  }
}

void prelude_member_candidates(const CompletionRequest& req, const std::vector<PreludeEntry>& prelude, Items& items) {
  // Labels are read once, before the loop: an imported name hides the prelude's, but two prelude
  // entries of one name can both pass.
  std::set<std::string> labels = labels_of(items);
  Items found;
  for (const auto& entry : prelude) {
    if (!begins_with(entry.name, req.word) || labels.count(entry.name) || !is_function_type(entry.type_text)) continue;
    std::string rendered = render_type(entry.type_text);
    if (!receiver_accepts(req.receiver_category, req.receiver_type, req.tuple_receiver_types, rendered)) continue;
    CompletionItem item = item_of(entry.name, Kind::function);
    item.detail = rendered + "  (from " + entry.module + ")";
    item.documentation = from_text(entry.module);
    Json data = completion_item_data(req.uri, entry.name);
    // attach_import_edits passes over items whose data names no module, so without this the item
    // would get no import edit there.
    data["module"] = entry.module;
    item.data = std::move(data);
    set_call_insert_text(item, entry.type_text, req.arg_supply, req);
    found.push_back(std::move(item));
  }
  for (auto& item : found) items.push_back(std::move(item));
}

// Works in two passes. The first gathers pointers to the names and types that could be offered;
// the second applies the duplicate and receiver tests and builds an item just for what remains, so
// nothing is built for a candidate that drops out.
void workspace_member_candidates(const CompletionRequest& req, const ModuleIndex& index, ModuleTypes& types,
                                 Items& items) {
  // Views into the index (read-locked by the caller), `paths` and `kept`: no copies.
  struct Candidate {
    const std::string* name;
    const std::string* owner;
    std::size_t path;         // in `paths`
    const std::string* type;  // none: its check failed
  };
  std::set<std::string> labels = labels_of(items);
  // An imported name that the receiver refused is missing from `labels`; without this set it could
  // come back here as something to import.
  std::unordered_set<std::string> imported = imported_locals(index, req.document_key);
  std::vector<Candidate> candidates;
  std::vector<std::string> paths;
  std::vector<std::shared_ptr<const NamedTypes>> kept;
  ModuleTypes::Batch batch(types);
  // The prefix first: it rules out most names of a workspace without hashing them.
  auto offerable = [&](const std::string& name) {
    return begins_with(name, req.word) && !imported.count(name) && !labels.count(name);
  };
  for (const auto& [key, module] : index) {
    if ((req.document_key && key == *req.document_key) || module.exports.empty()) continue;
    // A module's types are computed (a check of the module), and even its import path
    // looked up, only when it has a name to offer: most modules have none for the word.
    if (std::none_of(module.exports.begin(), module.exports.end(), [&](const auto& e) { return offerable(e.name); }))
      continue;
    auto path = types.import_path(key, req.dir);
    if (!path) continue;
    auto named = types.of(key, module.text, parent_dir(key).value_or(req.default_dir));
    for (const auto& exported : module.exports) {
      if (!offerable(exported.name)) continue;
      // An export without a recorded type can still be offered as a plain value outside a member
      // access; after a dot it is dropped below.
      auto t = named->find(exported.name);
      candidates.push_back({&exported.name, &key, paths.size(), t != named->end() ? &t->second : nullptr});
    }
    // Must follow the loop: the candidates above stored paths.size() as their index, and this push
    // fills that place. An index is used because growth of the vector may move the strings.
    paths.push_back(std::move(*path));
    // Keeps the type maps alive, as `type` in the candidates points into them.
    kept.push_back(std::move(named));
  }
  std::unordered_set<std::string_view> offered;
  // Items are large and a workspace offers many: one allocation, no moves on growth.
  items.reserve(items.size() + candidates.size());
  for (const auto& c : candidates) {
    if (!offered.insert(*c.name).second) continue;
    bool function = c.type && is_function_type(*c.type);
    if (req.member_access &&
        (!function || !receiver_accepts(req.receiver_category, req.receiver_type, req.tuple_receiver_types, *c.type)))
      continue;
    const std::string& module = paths[c.path];
    CompletionItem& item = items.emplace_back(item_of(*c.name, function ? Kind::function : Kind::value));
    item.detail = from_detail(c.type, module);
    item.documentation = from_text(module);
    item.data = auto_import_item_data(req.uri, *c.name, module, *c.owner);
    if (c.type) set_call_insert_text(item, *c.type, req.arg_supply, req);
    if (req.import_edits)
      if (auto edit = req.import_edits->edit(*c.name, module)) item.additional_text_edits = {std::move(*edit)};
  }
}

void dedup_items_by_label_and_detail(Items& items) {
  // std::unique compares neighbours, and the list is not sorted, since its order is that of the
  // reply: equal items with a different one between them both stay. Two items of one label that
  // both lack a detail count as equal.
  items.erase(std::unique(items.begin(), items.end(),
                          [](const CompletionItem& a, const CompletionItem& b) {
                            return a.label == b.label && a.detail == b.detail;
                          }),
              items.end());
}

}  // namespace kiv::lsp
