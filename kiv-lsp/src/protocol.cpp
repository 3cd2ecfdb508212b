/*
 * Translates the Language Server Protocol's structures to and from JSON. Writers leave out an
 * optional member that has no value instead of writing null. Readers look members up through
 * member and its helpers, so one that is missing or of the wrong type leaves a default or empty
 * value and the rest is still read. Nested structures go through the overloads for their own
 * types, and most readers reset their target first because read_member leaves it untouched when
 * the member is missing.
 */
#include "kiv/lsp/protocol.hpp"

#include <algorithm>

namespace kiv::lsp {
namespace {

// The member `key` of an object; null when `j` is no object or has no such member.
const Json* member(const Json& j, const char* key) {
  // The result points into j, so it holds only while j is alive and unchanged. Accepting a
  // non-object lets callers look inside a value without checking its kind first.
  if (!j.is_object()) return nullptr;
  auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}

// That member when it is a string.
std::optional<std::string> json_string_member(const Json& j, const char* key) {
  // Keeps a missing string apart from an empty one; string_member gives an empty string for both.
  const Json* m = member(j, key);
  if (!m || !m->is_string()) return std::nullopt;
  return m->get<std::string>();
}

template <class T>
void put(Json& j, const char* key, const std::optional<T>& value) {
  if (value) j[key] = *value;
}

template <class E>
void put_enum(Json& j, const char* key, const std::optional<E>& value) {
  // The protocol sends these enumerations as numbers.
  if (value) j[key] = int(*value);
}

std::string string_member(const Json& j, const char* key) {
  const Json* m = member(j, key);
  return m && m->is_string() ? m->get<std::string>() : std::string();
}

// Negative and oversized numbers clamp into 32 bits; anything else reads as 0.
uint32_t clamped_u32(const Json* m) {
  if (!m || !m->is_number()) return 0;
  // Must come before the integer test, which nlohmann also answers with true for unsigned values.
  // Read as signed, 18446744073709551615 would turn into -1 and clamp to 0 instead of UINT32_MAX.
  if (m->is_number_unsigned()) return uint32_t(std::min<uint64_t>(m->get<uint64_t>(), UINT32_MAX));
  if (m->is_number_integer()) return uint32_t(std::clamp<int64_t>(m->get<int64_t>(), 0, UINT32_MAX));
  return 0;
}

template <class T>
void read_member(const Json& j, const char* key, T& out) {
  // A member that is present but null still reaches from_json, and the reader for its type decides
  // what that means.
  if (const Json* m = member(j, key)) from_json(*m, out);
}

}  // namespace

void to_json(Json& j, const Position& p) { j = {{"line", p.line}, {"character", p.character}}; }

void to_json(Json& j, const Range& r) { j = {{"start", to_json(r.start)}, {"end", to_json(r.end)}}; }

void to_json(Json& j, const Location& l) { j = {{"uri", l.uri}, {"range", to_json(l.range)}}; }

void to_json(Json& j, const TextEdit& e) { j = {{"range", to_json(e.range)}, {"newText", e.new_text}}; }

void to_json(Json& j, const WorkspaceEdit& e) {
  // Starts as an object so that an edit without changes is written as {} and not as null.
  Json changes = Json::object();
  for (const auto& [uri, edits] : e.changes) changes[uri] = edits;
  j = {{"changes", std::move(changes)}};
}

void to_json(Json& j, const LspDiagnostic& d) {
  j = {{"range", to_json(d.range)}, {"severity", int(d.severity)}, {"source", "kiv"}, {"message", d.message}};
  if (d.unnecessary) j["tags"] = Json::array({1});
  // Editors send a diagnostic's data back with a code action request, and the reader for
  // LspDiagnostic takes the suggestion out of the same place.
  if (d.suggestion) j["data"] = {{"suggestion", *d.suggestion}};
}

void to_json(Json& j, const MarkupContent& m) { j = {{"kind", m.kind}, {"value", m.value}}; }

void to_json(Json& j, const Hover& h) {
  j = {{"contents", to_json(h.contents)}};
  put(j, "range", h.range);
}

// Keeps the text unparsed. Text that is not JSON is noticed only when operator* first needs the
// tree.
OpaqueJson OpaqueJson::of_text(std::string text) {
  OpaqueJson value;
  value.text_ = std::move(text);
  return value;
}

const Json& OpaqueJson::operator*() const {
  // Parsed once and kept in tree_ for later calls. A value with neither text nor tree reads as
  // JSON null.
  if (!tree_) tree_ = Json::parse(text_ ? *text_ : std::string("null"));
  return *tree_;
}

Json& OpaqueJson::operator*() {
  // The const reference selects the const overload, which fills tree_; a plain *this would call
  // this function again. The text must be parsed before it is dropped, or its content would be
  // lost.
  const OpaqueJson& self = *this;
  *self;
  text_.reset();  // the tree may change from here on
  return *tree_;
}

bool operator==(const OpaqueJson& a, const OpaqueJson& b) {
  if (!a || !b) return !a && !b;
  // Two kept texts are compared byte for byte without parsing, so a difference in spacing makes
  // them unequal. Once either side has lost its text, the trees are compared by value.
  if (a.text_ && b.text_) return *a.text_ == *b.text_;
  return *a == *b;
}

void to_json(Json& j, const CompletionItem& c) {
  j = {{"label", c.label}};
  put_enum(j, "kind", c.kind);
  put(j, "detail", c.detail);
  // The documentation is either plain text or a MarkupContent, and each is written in its own
  // form, a string or an object.
  if (c.documentation) std::visit([&](const auto& doc) { j["documentation"] = doc; }, *c.documentation);
  put(j, "sortText", c.sort_text);
  put(j, "filterText", c.filter_text);
  put(j, "insertText", c.insert_text);
  put_enum(j, "insertTextFormat", c.insert_text_format);
  put(j, "textEdit", c.text_edit);
  if (!c.additional_text_edits.empty()) j["additionalTextEdits"] = c.additional_text_edits;
  if (c.data) j["data"] = *c.data;
}

void to_json(Json& j, const CompletionList& l) { j = {{"isIncomplete", l.is_incomplete}, {"items", l.items}}; }

void to_json(Json& j, const ParameterInformation& p) {
  j = {{"label", p.label}};
  put(j, "documentation", p.documentation);
}

void to_json(Json& j, const SignatureInformation& s) {
  j = {{"label", s.label}};
  put(j, "documentation", s.documentation);
  // Written even when the signature has no parameters, unlike the optional members around it.
  j["parameters"] = s.parameters;
  put(j, "activeParameter", s.active_parameter);
}

void to_json(Json& j, const SignatureHelp& h) {
  j = {{"signatures", h.signatures}};
  put(j, "activeSignature", h.active_signature);
  put(j, "activeParameter", h.active_parameter);
}

void to_json(Json& j, const InlayHint& h) {
  j = {{"position", to_json(h.position)}, {"label", h.label}};
  put_enum(j, "kind", h.kind);
  put(j, "paddingLeft", h.padding_left);
  put(j, "paddingRight", h.padding_right);
}

void to_json(Json& j, const DocumentSymbol& s) {
  j = {{"name", s.name}};
  put(j, "detail", s.detail);
  j["kind"] = int(s.kind);
  j["range"] = to_json(s.range);
  j["selectionRange"] = to_json(s.selection_range);
  // A list that is present but empty is still written; put checks only whether there is a value.
  put(j, "children", s.children);
}

void to_json(Json& j, const SymbolInformation& s) {
  j = {{"name", s.name}, {"kind", int(s.kind)}, {"location", to_json(s.location)}};
  put(j, "containerName", s.container_name);
}

void to_json(Json& j, const FoldingRange& f) {
  j = {{"startLine", f.start_line}};
  put(j, "startCharacter", f.start_character);
  j["endLine"] = f.end_line;
  put(j, "endCharacter", f.end_character);
  put(j, "kind", f.kind);
}

void to_json(Json& j, const SelectionRange& s) {
  // Built from the outermost inwards, so deep chains need no recursion.
  std::vector<const SelectionRange*> chain;
  // Borrowed pointers, innermost range first; s keeps its parents alive while the chain is in use.
  for (const SelectionRange* at = &s; at; at = at->parent.get()) chain.push_back(at);
  Json built;
  // For a word inside a statement inside a block, the block is built first, then becomes the
  // parent of the statement, which becomes the parent of the word.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    Json level = {{"range", to_json((*it)->range)}};
    // built is null only on the first round, so the outermost range gets no parent. Moving it
    // avoids copying the whole chain again at each level.
    if (!built.is_null()) level["parent"] = std::move(built);
    built = std::move(level);
  }
  j = std::move(built);
}

void to_json(Json& j, const SemanticTokens& t) { j = {{"data", t.data}}; }

void to_json(Json& j, const Command& c) {
  j = {{"title", c.title}, {"command", c.command}};
  put(j, "arguments", c.arguments);
}

void to_json(Json& j, const CodeAction& a) {
  j = {{"title", a.title}};
  put(j, "kind", a.kind);
  put(j, "diagnostics", a.diagnostics);
  put(j, "edit", a.edit);
  put(j, "command", a.command);
  put(j, "isPreferred", a.is_preferred);
}

void to_json(Json& j, const CodeLens& l) {
  j = {{"range", to_json(l.range)}};
  put(j, "command", l.command);
  put(j, "data", l.data);
}

void to_json(Json& j, const DocumentHighlight& h) {
  j = {{"range", to_json(h.range)}};
  put_enum(j, "kind", h.kind);
}

void to_json(Json& j, const DocumentLink& l) { j = {{"range", to_json(l.range)}, {"target", l.target}}; }

// Both members are written even when false or empty, as in the other option writers below; leaving
// out a whole feature is up to ServerCapabilities.
void to_json(Json& j, const CompletionOptions& v) {
  j = {{"resolveProvider", v.resolve_provider}, {"triggerCharacters", v.trigger_characters}};
}

void to_json(Json& j, const SignatureHelpOptions& v) {
  j = {{"triggerCharacters", v.trigger_characters}, {"retriggerCharacters", v.retrigger_characters}};
}

void to_json(Json& j, const CodeActionOptions& v) {
  j = {{"codeActionKinds", v.code_action_kinds}, {"resolveProvider", v.resolve_provider}};
}

void to_json(Json& j, const ResolveOptions& v) { j = {{"resolveProvider", v.resolve_provider}}; }

// The order of the names matters: semantic token data refers to types and modifiers by their place
// in these lists.
void to_json(Json& j, const SemanticTokensLegend& v) {
  j = {{"tokenTypes", v.token_types}, {"tokenModifiers", v.token_modifiers}};
}

void to_json(Json& j, const SemanticTokensOptions& v) {
  j = {{"legend", to_json(v.legend)}, {"range", v.range}, {"full", v.full}};
}

void to_json(Json& j, const ServerCapabilities& v) {
  // Stays {} rather than null when no feature is provided.
  j = Json::object();
  // A feature that is not provided is left out, not written as false. Features with settings of
  // their own go through put instead and appear when their options are set.
  auto flag = [&](const char* key, bool provided) {
    if (provided) j[key] = true;
  };
  put(j, "textDocumentSync", v.text_document_sync);
  flag("hoverProvider", v.hover_provider);
  put(j, "completionProvider", v.completion_provider);
  put(j, "signatureHelpProvider", v.signature_help_provider);
  flag("definitionProvider", v.definition_provider);
  flag("typeDefinitionProvider", v.type_definition_provider);
  flag("referencesProvider", v.references_provider);
  flag("documentHighlightProvider", v.document_highlight_provider);
  flag("documentSymbolProvider", v.document_symbol_provider);
  flag("workspaceSymbolProvider", v.workspace_symbol_provider);
  put(j, "codeActionProvider", v.code_action_provider);
  put(j, "codeLensProvider", v.code_lens_provider);
  flag("documentFormattingProvider", v.document_formatting_provider);
  flag("renameProvider", v.rename_provider);
  put(j, "documentLinkProvider", v.document_link_provider);
  flag("foldingRangeProvider", v.folding_range_provider);
  flag("selectionRangeProvider", v.selection_range_provider);
  put(j, "semanticTokensProvider", v.semantic_tokens_provider);
  flag("inlayHintProvider", v.inlay_hint_provider);
}

void to_json(Json& j, const ServerInfo& v) { j = {{"name", v.name}, {"version", v.version}}; }

void to_json(Json& j, const InitializeResult& v) {
  j = {{"capabilities", to_json(v.capabilities)}, {"serverInfo", to_json(v.server_info)}};
}

Position position_from_json(const Json& j) {
  Position p;
  if (!j.is_object()) return p;
  p.line = clamped_u32(member(j, "line"));
  p.character = clamped_u32(member(j, "character"));
  return p;
}

void from_json(const Json& j, Position& v) { v = position_from_json(j); }

void from_json(const Json& j, Range& v) {
  // Clears what v held before, so a missing start or end does not keep an old position.
  v = {};
  read_member(j, "start", v.start);
  read_member(j, "end", v.end);
}

void from_json(const Json& j, LspDiagnostic& v) {
  v = {};
  read_member(j, "range", v.range);
  // A missing severity reads as 0, which is outside 1 to 4 and so leaves the default in place.
  uint32_t severity = clamped_u32(member(j, "severity"));
  if (severity >= 1 && severity <= 4) v.severity = LspSeverity(severity);
  v.message = string_member(j, "message");
  if (const Json* data = member(j, "data")) v.suggestion = json_string_member(*data, "suggestion");
  // nlohmann compares numbers by value across its integer types, so the signed 1 built here
  // matches an unsigned 1 from the parser.
  if (const Json* tags = member(j, "tags"); tags && tags->is_array())
    v.unnecessary = std::find(tags->begin(), tags->end(), Json(1)) != tags->end();
}

// Reads back the form that the CompletionItem writer produces, as when an editor returns an item
// to have it resolved.
void from_json(const Json& j, CompletionItem& v) {
  v = {};
  v.label = string_member(j, "label");
  // True for signed and unsigned integers but not for floating-point numbers, which leave the kind
  // unset. The number is not checked against the known kinds.
  if (const Json* kind = member(j, "kind"); kind && kind->is_number_integer())
    v.kind = CompletionItemKind(clamped_u32(kind));
  v.detail = json_string_member(j, "detail");
  // An object is taken as markup and a string as plain text; any other type leaves the
  // documentation unset.
  if (const Json* doc = member(j, "documentation"); doc && doc->is_object())
    v.documentation = MarkupContent{string_member(*doc, "kind"), string_member(*doc, "value")};
  else if (doc && doc->is_string()) v.documentation = doc->get<std::string>();
  v.sort_text = json_string_member(j, "sortText");
  v.filter_text = json_string_member(j, "filterText");
  v.insert_text = json_string_member(j, "insertText");
  if (const Json* format = member(j, "insertTextFormat"); format && format->is_number_integer())
    v.insert_text_format = InsertTextFormat(clamped_u32(format));
  // Once textEdit is an object the edit is set, with a default range or empty text where those
  // members are missing.
  if (const Json* edit = member(j, "textEdit"); edit && edit->is_object()) {
    TextEdit e;
    read_member(*edit, "range", e.range);
    e.new_text = string_member(*edit, "newText");
    v.text_edit = std::move(e);
  }
  // Each element gives one edit in the order sent, with defaults for what it lacks.
  if (const Json* edits = member(j, "additionalTextEdits"); edits && edits->is_array())
    for (const Json& edit : *edits) {
      TextEdit e;
      read_member(edit, "range", e.range);
      e.new_text = string_member(edit, "newText");
      v.additional_text_edits.push_back(std::move(e));
    }
  // Kept whole and uninterpreted, so that whoever made the item gets back what it stored there.
  if (const Json* data = member(j, "data")) v.data = *data;
}

void from_json(const Json& j, TextDocumentIdentifier& v) { v.uri = string_member(j, "uri"); }

void from_json(const Json& j, TextDocumentParams& v) {
  v = {};
  read_member(j, "textDocument", v.text_document);
}

void from_json(const Json& j, TextDocumentPositionParams& v) {
  v = {};
  read_member(j, "textDocument", v.text_document);
  read_member(j, "position", v.position);
}

void from_json(const Json& j, CompletionContext& v) {
  v = {};
  if (const Json* kind = member(j, "triggerKind"); kind && kind->is_number_integer())
    v.trigger_kind = int(clamped_u32(kind));
  v.trigger_character = json_string_member(j, "triggerCharacter");
}

void from_json(const Json& j, CompletionParams& v) {
  v = {};
  read_member(j, "textDocument", v.text_document);
  read_member(j, "position", v.position);
  // A context that is no object leaves v.context as the reset made it, so a missing context stays
  // apart from an empty one.
  if (const Json* context = member(j, "context"); context && context->is_object()) {
    CompletionContext c;
    from_json(*context, c);
    v.context = std::move(c);
  }
}

void from_json(const Json& j, ReferenceParams& v) {
  v = {};
  read_member(j, "textDocument", v.text_document);
  read_member(j, "position", v.position);
  // The default from the reset stands unless the client sends a real boolean.
  if (const Json* context = member(j, "context"))
    if (const Json* include = member(*context, "includeDeclaration"); include && include->is_boolean())
      v.include_declaration = include->get<bool>();
}

void from_json(const Json& j, RenameParams& v) {
  v = {};
  read_member(j, "textDocument", v.text_document);
  read_member(j, "position", v.position);
  // A missing name reads as an empty string, and the two cannot be told apart afterwards.
  v.new_name = string_member(j, "newName");
}

void from_json(const Json& j, RangeParams& v) {
  v = {};
  read_member(j, "textDocument", v.text_document);
  read_member(j, "range", v.range);
}

void from_json(const Json& j, SelectionRangeParams& v) {
  v = {};
  read_member(j, "textDocument", v.text_document);
  // Each element gives a position, a malformed one the default. Dropping one would shift the rest,
  // while the protocol matches the answers to the positions by index.
  if (const Json* positions = member(j, "positions"); positions && positions->is_array())
    for (const Json& p : *positions) v.positions.push_back(position_from_json(p));
}

void from_json(const Json& j, CodeActionContext& v) {
  v = {};
  // Each element is converted by the LspDiagnostic reader above.
  if (const Json* diagnostics = member(j, "diagnostics"); diagnostics && diagnostics->is_array())
    v.diagnostics.assign(diagnostics->begin(), diagnostics->end());
  if (const Json* only = member(j, "only"); only && only->is_array()) {
    // Created before the elements are read, so an empty array gives an empty list and not the
    // absence of a filter. Elements that are not strings are skipped: ["quickfix", 3] keeps one
    // entry.
    v.only.emplace();
    for (const Json& kind : *only)
      if (kind.is_string()) v.only->push_back(kind.get<std::string>());
  }
}

void from_json(const Json& j, CodeActionParams& v) {
  v = {};
  read_member(j, "textDocument", v.text_document);
  read_member(j, "range", v.range);
  read_member(j, "context", v.context);
}

void from_json(const Json& j, WorkspaceSymbolParams& v) { v.query = string_member(j, "query"); }

// Both members are optional strings, so a document opened without text differs from one whose text
// is empty. They are assigned either way, so nothing old remains.
void from_json(const Json& j, TextDocumentItem& v) {
  v.uri = json_string_member(j, "uri");
  v.text = json_string_member(j, "text");
}

void from_json(const Json& j, DidOpenParams& v) {
  v = {};
  read_member(j, "textDocument", v.text_document);
}

// Takes the text alone; a range sent with the change is not read.
void from_json(const Json& j, ContentChange& v) { v.text = json_string_member(j, "text"); }

void from_json(const Json& j, DidChangeParams& v) {
  v = {};
  read_member(j, "textDocument", v.text_document);
  // Filled in place and in the order sent, which matters because later changes build on earlier
  // ones.
  if (const Json* changes = member(j, "contentChanges"); changes && changes->is_array())
    for (const Json& change : *changes) from_json(change, v.content_changes.emplace_back());
}

void from_json(const Json& j, DidSaveParams& v) {
  v = {};
  read_member(j, "textDocument", v.text_document);
  // Has a value only when the client included the text in its save notification.
  v.text = json_string_member(j, "text");
}

void from_json(const Json& j, DidCloseParams& v) {
  v = {};
  read_member(j, "textDocument", v.text_document);
}

void from_json(const Json& j, InlayHintSwitches& v) {
  v = {};
  // Gives three outcomes: true, false, or no value when the switch is missing or not a boolean.
  // That keeps a switch the client did not mention apart from one it turned off.
  auto flag = [&](const char* key) -> std::optional<bool> {
    const Json* m = member(j, key);
    return m && m->is_boolean() ? std::optional(m->get<bool>()) : std::nullopt;
  };
  v.variable_types = flag("variableTypes");
  v.parameter_types = flag("parameterTypes");
}

// An "inlayHints" member of any kind is the one read, even when it holds no switch.
void from_json(const Json& j, DidChangeConfigurationParams& v) {
  v = {};
  const Json* settings = member(j, "settings");
  // The switches may sit directly in the settings or one level down under "kiv"; the direct place
  // is looked at first. When neither has them, the switches keep the state the reset gave them.
  const Json* inlay = settings ? member(*settings, "inlayHints") : nullptr;
  if (!inlay && settings)
    if (const Json* kiv = member(*settings, "kiv")) inlay = member(*kiv, "inlayHints");
  if (inlay) from_json(*inlay, v.inlay_hints);
}

void from_json(const Json& j, WorkspaceFolder& v) { v.uri = json_string_member(j, "uri"); }

void from_json(const Json& j, CompletionItemCapabilities& v) {
  v = {};
  const Json* snippets = member(j, "snippetSupport");
  // Support counts as present only when the client says true; a missing member or another type
  // reads as false.
  v.snippet_support = snippets && snippets->is_boolean() && snippets->get<bool>();
  const Json* support = member(j, "resolveSupport");
  // Each lookup depends on the one before, so a missing resolveSupport ends with an empty property
  // list.
  const Json* properties = support ? member(*support, "properties") : nullptr;
  if (properties && properties->is_array())
    for (const Json& p : *properties)
      if (p.is_string()) v.resolve_properties.push_back(p.get<std::string>());
}

void from_json(const Json& j, InitializeParams& v) {
  v = {};
  v.root_uri = json_string_member(j, "rootUri");
  // The protocol allows null here; like a missing member, it leaves the list empty.
  if (const Json* folders = member(j, "workspaceFolders"); folders && folders->is_array())
    for (const Json& folder : *folders) from_json(folder, v.workspace_folders.emplace_back());
  const Json* item = member(j, "capabilities");
  // Goes down one object per name from capabilities. The first missing step makes item null, the
  // remaining steps keep it null, and the completion capabilities then stay at their defaults.
  for (const char* step : {"textDocument", "completion", "completionItem"}) item = item ? member(*item, step) : nullptr;
  if (item) from_json(*item, v.completion_item);
  // Here inlayHints is looked for directly in the options; the nested "kiv" place that the
  // configuration reader accepts is not tried.
  if (const Json* options = member(j, "initializationOptions")) read_member(*options, "inlayHints", v.inlay_hints);
}

}  // namespace kiv::lsp
