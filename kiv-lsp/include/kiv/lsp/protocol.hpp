#pragma once
// The LSP values the server reads and answers with, and their JSON forms.
//
// Every struct has `to_json(Json&, const T&)` and, where the server reads it,
// `from_json(const Json&, T&)`, found by argument-dependent lookup, so
// `Json(value)` and `json.get<T>()` work. Optional members are left out of the
// JSON when absent. Reading is lenient: a member that is missing or of the
// wrong type keeps its default, so an odd request never throws here.
#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kiv::lsp {

using Json = nlohmann::json;

struct Position {
  uint32_t line = 0;
  uint32_t character = 0;  // UTF-16 units
  friend auto operator<=>(const Position&, const Position&) = default;
};

struct Range {
  Position start{};
  Position end{};
  friend bool operator==(const Range&, const Range&) = default;
};

struct Location {
  std::string uri{};
  Range range{};
  friend bool operator==(const Location&, const Location&) = default;
};

struct TextEdit {
  Range range{};
  std::string new_text{};
  friend bool operator==(const TextEdit&, const TextEdit&) = default;
};

// Only `changes` is ever sent; URIs in key order.
struct WorkspaceEdit {
  std::map<std::string, std::vector<TextEdit>> changes{};
  friend bool operator==(const WorkspaceEdit&, const WorkspaceEdit&) = default;
};

enum class LspSeverity : int { error = 1, warning = 2, information = 3, hint = 4 };

// LSP's Diagnostic; named apart from the front end's `kiv::Diagnostic`.
struct LspDiagnostic {
  Range range{};
  LspSeverity severity = LspSeverity::error;
  std::string message{};
  std::optional<std::string> suggestion{};  // sent as data {"suggestion": ...}
  bool unnecessary = false;                 // sent as tags [1]
  friend bool operator==(const LspDiagnostic&, const LspDiagnostic&) = default;
};

struct MarkupContent {
  std::string kind = "markdown";
  std::string value{};
  friend bool operator==(const MarkupContent&, const MarkupContent&) = default;
};

struct Hover {
  MarkupContent contents{};
  std::optional<Range> range{};
  friend bool operator==(const Hover&, const Hover&) = default;
};

enum class CompletionItemKind : int {
  text = 1,
  method = 2,
  function = 3,
  constructor = 4,
  field = 5,
  variable = 6,
  class_ = 7,
  interface = 8,
  module = 9,
  property = 10,
  unit = 11,
  value = 12,
  enum_ = 13,
  keyword = 14,
  snippet = 15,
  color = 16,
  file = 17,
  reference = 18,
  folder = 19,
  enum_member = 20,
  constant = 21,
  struct_ = 22,
  event = 23,
  operator_ = 24,
  type_parameter = 25,
};
enum class InsertTextFormat : int { plain_text = 1, snippet = 2 };

// A JSON value handed to the client to be sent back unchanged, as a completion
// item's data is: a source that offers many items writes it as text once, the reply
// writes that text as it is, and only a reader that looks inside parses it. Reads
// like std::optional<Json>; a change through it leaves the tree alone.
class OpaqueJson {
 public:
  OpaqueJson() = default;
  OpaqueJson(std::nullopt_t) {}
  OpaqueJson(Json value) : tree_(std::move(value)) {}
  // `text`: one complete JSON value, written as the DOM's dump writes it.
  static OpaqueJson of_text(std::string text);

  bool has_value() const { return tree_ || text_; }
  explicit operator bool() const { return has_value(); }
  const Json& operator*() const;
  Json& operator*();
  const Json* operator->() const { return &**this; }
  Json* operator->() { return &**this; }
  // The value's text while it is kept as text.
  const std::string* text() const { return text_ ? &*text_ : nullptr; }
  friend bool operator==(const OpaqueJson& a, const OpaqueJson& b);

 private:
  mutable std::optional<Json> tree_;  // parsed from `text_` on the first look inside
  std::optional<std::string> text_;
};

struct CompletionItem {
  std::string label{};
  std::optional<CompletionItemKind> kind{};
  std::optional<std::string> detail{};
  // Completion sends a plain string; resolution replaces it with markdown.
  std::optional<std::variant<std::string, MarkupContent>> documentation{};
  std::optional<std::string> sort_text{};
  std::optional<std::string> filter_text{};
  std::optional<std::string> insert_text{};
  std::optional<InsertTextFormat> insert_text_format{};
  std::optional<TextEdit> text_edit{};
  std::vector<TextEdit> additional_text_edits{};  // left out when empty
  OpaqueJson data{};
  friend bool operator==(const CompletionItem&, const CompletionItem&) = default;
};

struct CompletionList {
  bool is_incomplete = false;
  std::vector<CompletionItem> items{};
  friend bool operator==(const CompletionList&, const CompletionList&) = default;
};

struct ParameterInformation {
  std::string label{};
  std::optional<MarkupContent> documentation{};
  friend bool operator==(const ParameterInformation&, const ParameterInformation&) = default;
};

struct SignatureInformation {
  std::string label{};
  std::optional<MarkupContent> documentation{};
  std::vector<ParameterInformation> parameters{};
  std::optional<uint32_t> active_parameter{};
  friend bool operator==(const SignatureInformation&, const SignatureInformation&) = default;
};

struct SignatureHelp {
  std::vector<SignatureInformation> signatures{};
  std::optional<uint32_t> active_signature{};
  std::optional<uint32_t> active_parameter{};
  friend bool operator==(const SignatureHelp&, const SignatureHelp&) = default;
};

enum class InlayHintKind : int { type = 1, parameter = 2 };

struct InlayHint {
  Position position{};
  std::string label{};
  std::optional<InlayHintKind> kind{};
  std::optional<bool> padding_left{};
  std::optional<bool> padding_right{};
  friend bool operator==(const InlayHint&, const InlayHint&) = default;
};

enum class SymbolKind : int {
  file = 1,
  module = 2,
  namespace_ = 3,
  package = 4,
  class_ = 5,
  method = 6,
  property = 7,
  field = 8,
  constructor = 9,
  enum_ = 10,
  interface = 11,
  function = 12,
  variable = 13,
  constant = 14,
  string = 15,
  number = 16,
  boolean = 17,
  array = 18,
  object = 19,
  key = 20,
  null = 21,
  enum_member = 22,
  struct_ = 23,
  event = 24,
  operator_ = 25,
  type_parameter = 26,
};

struct DocumentSymbol {
  std::string name{};
  std::optional<std::string> detail{};
  SymbolKind kind = SymbolKind::variable;
  Range range{};
  Range selection_range{};
  std::optional<std::vector<DocumentSymbol>> children{};
  friend bool operator==(const DocumentSymbol&, const DocumentSymbol&) = default;
};

struct SymbolInformation {
  std::string name{};
  SymbolKind kind = SymbolKind::variable;
  Location location{};
  std::optional<std::string> container_name{};
  friend bool operator==(const SymbolInformation&, const SymbolInformation&) = default;
};

struct FoldingRange {
  uint32_t start_line = 0;
  uint32_t end_line = 0;
  std::optional<uint32_t> start_character{};
  std::optional<uint32_t> end_character{};
  std::optional<std::string> kind{};  // "comment", "imports", "region"
  friend bool operator==(const FoldingRange&, const FoldingRange&) = default;
};

// Innermost first; each `parent` encloses its child.
struct SelectionRange {
  Range range{};
  std::shared_ptr<SelectionRange> parent{};

  // Lets go of the parents one at a time: a chain as long as a deep expression
  // would otherwise be released by one nested call per level.
  ~SelectionRange() {
    std::shared_ptr<SelectionRange> next = std::move(parent);
    while (next && next.use_count() == 1) next = std::move(next->parent);
  }
  friend bool operator==(const SelectionRange& a, const SelectionRange& b) {
    if (a.range != b.range || bool(a.parent) != bool(b.parent)) return false;
    return !a.parent || *a.parent == *b.parent;
  }
};

// The same chain as the reply carries it, innermost first, in one array: a
// SelectionRange takes an allocation per level, and a chain is as long as the
// expression around the cursor is deep.
struct SelectionChain {
  std::vector<Range> ranges{};
  friend bool operator==(const SelectionChain&, const SelectionChain&) = default;
};

struct SemanticTokens {
  std::vector<uint32_t> data{};  // five numbers per token, positions relative to the previous token
  friend bool operator==(const SemanticTokens&, const SemanticTokens&) = default;
};

struct Command {
  std::string title{};
  std::string command{};
  std::optional<Json> arguments{};  // an array when present
  friend bool operator==(const Command&, const Command&) = default;
};

struct CodeAction {
  std::string title{};
  std::optional<std::string> kind{};
  // Echoed from the request as the client sent them.
  std::optional<std::vector<Json>> diagnostics{};
  std::optional<WorkspaceEdit> edit{};
  std::optional<Command> command{};
  std::optional<bool> is_preferred{};
  friend bool operator==(const CodeAction&, const CodeAction&) = default;
};

struct CodeLens {
  Range range{};
  std::optional<Command> command{};
  std::optional<Json> data{};
  friend bool operator==(const CodeLens&, const CodeLens&) = default;
};

enum class DocumentHighlightKind : int { text = 1, read = 2, write = 3 };

struct DocumentHighlight {
  Range range{};
  std::optional<DocumentHighlightKind> kind{};
  friend bool operator==(const DocumentHighlight&, const DocumentHighlight&) = default;
};

struct DocumentLink {
  Range range{};         // the path inside its quotes
  std::string target{};  // file URI of the imported file
  friend bool operator==(const DocumentLink&, const DocumentLink&) = default;
};

// ---- the initialize reply ----

struct CompletionOptions {
  bool resolve_provider = false;
  std::vector<std::string> trigger_characters{};
};

struct SignatureHelpOptions {
  std::vector<std::string> trigger_characters{};
  std::vector<std::string> retrigger_characters{};
};

struct CodeActionOptions {
  std::vector<std::string> code_action_kinds{};
  bool resolve_provider = false;
};

// Code lenses and document links: whether their items are resolved later.
struct ResolveOptions {
  bool resolve_provider = false;
};

struct SemanticTokensLegend {
  std::vector<std::string> token_types{};
  std::vector<std::string> token_modifiers{};
};

struct SemanticTokensOptions {
  SemanticTokensLegend legend{};
  bool range = false;
  bool full = false;
};

// What the server offers; a provider that is false or absent is left out.
struct ServerCapabilities {
  std::optional<int> text_document_sync{};  // 1: every change carries the whole text
  bool hover_provider = false;
  std::optional<CompletionOptions> completion_provider{};
  std::optional<SignatureHelpOptions> signature_help_provider{};
  bool definition_provider = false;
  bool type_definition_provider = false;
  bool references_provider = false;
  bool document_highlight_provider = false;
  bool document_symbol_provider = false;
  bool workspace_symbol_provider = false;
  std::optional<CodeActionOptions> code_action_provider{};
  std::optional<ResolveOptions> code_lens_provider{};
  bool document_formatting_provider = false;
  bool rename_provider = false;
  std::optional<ResolveOptions> document_link_provider{};
  bool folding_range_provider = false;
  bool selection_range_provider = false;
  std::optional<SemanticTokensOptions> semantic_tokens_provider{};
  bool inlay_hint_provider = false;
};

struct ServerInfo {
  std::string name{};
  std::string version{};
};

struct InitializeResult {
  ServerCapabilities capabilities{};
  ServerInfo server_info{};
};

// ---- request parameters ----

struct TextDocumentIdentifier {
  std::string uri{};  // as sent; empty when missing
};

// Every request on one document: formatting, document links, symbols, folding,
// semantic tokens, code lenses.
struct TextDocumentParams {
  TextDocumentIdentifier text_document{};
};

// Hover, definition, type definition, highlights, signature help.
struct TextDocumentPositionParams {
  TextDocumentIdentifier text_document{};
  Position position{};
};

struct CompletionContext {
  int trigger_kind = 1;  // 1 invoked, 2 trigger character, 3 re-trigger
  std::optional<std::string> trigger_character{};
};

struct CompletionParams {
  TextDocumentIdentifier text_document{};
  Position position{};
  std::optional<CompletionContext> context{};
};

struct ReferenceParams {
  TextDocumentIdentifier text_document{};
  Position position{};
  bool include_declaration = false;
};

struct RenameParams {
  TextDocumentIdentifier text_document{};
  Position position{};
  std::string new_name{};
};

// Inlay hints: the document and the visible range.
struct RangeParams {
  TextDocumentIdentifier text_document{};
  Range range{};
};

struct SelectionRangeParams {
  TextDocumentIdentifier text_document{};
  std::vector<Position> positions{};
};

struct CodeActionContext {
  std::vector<Json> diagnostics{};  // as the client sent them
  std::optional<std::vector<std::string>> only{};
};

struct CodeActionParams {
  TextDocumentIdentifier text_document{};
  Range range{};
  CodeActionContext context{};
};

struct WorkspaceSymbolParams {
  std::string query{};
};

// ---- notification and initialize parameters ----

// The document of a notification. A URI that is missing or not a string is none,
// and the notification then does nothing.
struct TextDocumentItem {
  std::optional<std::string> uri{};
  std::optional<std::string> text{};  // didOpen's
};

struct DidOpenParams {
  TextDocumentItem text_document{};
};

struct ContentChange {
  std::optional<std::string> text{};
};

struct DidChangeParams {
  TextDocumentItem text_document{};
  std::vector<ContentChange> content_changes{};
};

struct DidSaveParams {
  TextDocumentItem text_document{};
  std::optional<std::string> text{};  // sent when the client includes it
};

struct DidCloseParams {
  TextDocumentItem text_document{};
};

// The inlay-hint switches, of initializationOptions or of the settings; one that is
// not a boolean is none, which reads as on.
struct InlayHintSwitches {
  std::optional<bool> variable_types{};
  std::optional<bool> parameter_types{};
};

// workspace/didChangeConfiguration: settings.inlayHints, else settings.kiv.inlayHints.
struct DidChangeConfigurationParams {
  InlayHintSwitches inlay_hints{};
};

struct WorkspaceFolder {
  std::optional<std::string> uri{};
};

// capabilities.textDocument.completion.completionItem, as far as the server reads it.
struct CompletionItemCapabilities {
  bool snippet_support = false;                   // true only when sent as true
  std::vector<std::string> resolve_properties{};  // resolveSupport.properties, its strings
};

struct InitializeParams {
  std::optional<std::string> root_uri{};  // when a string
  std::vector<WorkspaceFolder> workspace_folders{};
  CompletionItemCapabilities completion_item{};
  InlayHintSwitches inlay_hints{};  // initializationOptions.inlayHints
};

// ---- JSON forms ----

void to_json(Json& j, const Position& v);
void to_json(Json& j, const Range& v);
void to_json(Json& j, const Location& v);
void to_json(Json& j, const TextEdit& v);
void to_json(Json& j, const WorkspaceEdit& v);
void to_json(Json& j, const LspDiagnostic& v);
void to_json(Json& j, const MarkupContent& v);
void to_json(Json& j, const Hover& v);
void to_json(Json& j, const CompletionItem& v);
void to_json(Json& j, const CompletionList& v);
void to_json(Json& j, const ParameterInformation& v);
void to_json(Json& j, const SignatureInformation& v);
void to_json(Json& j, const SignatureHelp& v);
void to_json(Json& j, const InlayHint& v);
void to_json(Json& j, const DocumentSymbol& v);
void to_json(Json& j, const SymbolInformation& v);
void to_json(Json& j, const FoldingRange& v);
void to_json(Json& j, const SelectionRange& v);
void to_json(Json& j, const SemanticTokens& v);
void to_json(Json& j, const Command& v);
void to_json(Json& j, const CodeAction& v);
void to_json(Json& j, const CodeLens& v);
void to_json(Json& j, const DocumentHighlight& v);
void to_json(Json& j, const DocumentLink& v);
void to_json(Json& j, const CompletionOptions& v);
void to_json(Json& j, const SignatureHelpOptions& v);
void to_json(Json& j, const CodeActionOptions& v);
void to_json(Json& j, const ResolveOptions& v);
void to_json(Json& j, const SemanticTokensLegend& v);
void to_json(Json& j, const SemanticTokensOptions& v);
void to_json(Json& j, const ServerCapabilities& v);
void to_json(Json& j, const ServerInfo& v);
void to_json(Json& j, const InitializeResult& v);

void from_json(const Json& j, Position& v);
void from_json(const Json& j, Range& v);
void from_json(const Json& j, LspDiagnostic& v);
void from_json(const Json& j, CompletionItem& v);
void from_json(const Json& j, TextDocumentIdentifier& v);
void from_json(const Json& j, TextDocumentParams& v);
void from_json(const Json& j, TextDocumentPositionParams& v);
void from_json(const Json& j, CompletionContext& v);
void from_json(const Json& j, CompletionParams& v);
void from_json(const Json& j, ReferenceParams& v);
void from_json(const Json& j, RenameParams& v);
void from_json(const Json& j, RangeParams& v);
void from_json(const Json& j, SelectionRangeParams& v);
void from_json(const Json& j, CodeActionContext& v);
void from_json(const Json& j, CodeActionParams& v);
void from_json(const Json& j, WorkspaceSymbolParams& v);
void from_json(const Json& j, TextDocumentItem& v);
void from_json(const Json& j, DidOpenParams& v);
void from_json(const Json& j, ContentChange& v);
void from_json(const Json& j, DidChangeParams& v);
void from_json(const Json& j, DidSaveParams& v);
void from_json(const Json& j, DidCloseParams& v);
void from_json(const Json& j, InlayHintSwitches& v);
void from_json(const Json& j, DidChangeConfigurationParams& v);
void from_json(const Json& j, WorkspaceFolder& v);
void from_json(const Json& j, CompletionItemCapabilities& v);
void from_json(const Json& j, InitializeParams& v);

// The JSON form of any of the values above, as a return value.
template <class T>
requires requires(Json& j, const T& v) { to_json(j, v); }
Json to_json(const T& value) {
  Json j;
  to_json(j, value);
  return j;
}

Position position_from_json(const Json& j);

}  // namespace kiv::lsp
