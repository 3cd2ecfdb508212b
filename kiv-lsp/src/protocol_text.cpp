// The JSON text of the answer values, written member by member in key order,
// which is the order their DOM form keeps and dumps them in.
#include <type_traits>
#include <variant>

#include "kiv/lsp/protocol_text.hpp"

namespace kiv::lsp {

// Enums go out as their numbers; found from the members' templates by their namespace.
template <class E>
requires std::is_enum_v<E>
void write_json(JsonWriter& w, E value) { w.number(int(value)); }

namespace {

using jsonrpc::write_member;

template <class T>
struct Member {
  std::string_view name;
  const T& value;
};

template <class T>
Member<T> field(std::string_view name, const T& value) {
  return {name, value};
}

// An object of the given members, which must come in key order; absent optional
// members are left out.
template <class... T>
void write_object(JsonWriter& w, const Member<T>&... members) {
  w.begin_object();
  (write_member(w, members.name, members.value), ...);
  w.end_object();
}

}  // namespace

void write_json(JsonWriter& w, const Position& p) {
  write_object(w, field("character", p.character), field("line", p.line));
}

void write_json(JsonWriter& w, const Range& r) { write_object(w, field("end", r.end), field("start", r.start)); }

void write_json(JsonWriter& w, const Location& l) { write_object(w, field("range", l.range), field("uri", l.uri)); }

void write_json(JsonWriter& w, const TextEdit& e) {
  write_object(w, field("newText", e.new_text), field("range", e.range));
}

void write_json(JsonWriter& w, const WorkspaceEdit& e) { write_object(w, field("changes", e.changes)); }

void write_json(JsonWriter& w, const LspDiagnostic& d) {
  w.begin_object();
  if (d.suggestion) {
    w.key("data");
    w.begin_object();
    write_member(w, "suggestion", *d.suggestion);
    w.end_object();
  }
  write_member(w, "message", d.message);
  write_member(w, "range", d.range);
  write_member(w, "severity", d.severity);
  write_member(w, "source", "kiv");
  if (d.unnecessary) {
    w.key("tags");
    w.raw("[1]");
  }
  w.end_object();
}

void write_json(JsonWriter& w, const MarkupContent& m) {
  write_object(w, field("kind", m.kind), field("value", m.value));
}

void write_json(JsonWriter& w, const Hover& h) {
  write_object(w, field("contents", h.contents), field("range", h.range));
}

void write_json(JsonWriter& w, const CompletionItem& c) {
  w.begin_object();
  if (!c.additional_text_edits.empty()) write_member(w, "additionalTextEdits", c.additional_text_edits);
  if (c.data) {
    w.key("data");
    if (const std::string* text = c.data.text()) w.raw(*text);
    else w.json(*c.data);
  }
  write_member(w, "detail", c.detail);
  if (c.documentation) {
    w.key("documentation");
    std::visit([&](const auto& doc) { write_json(w, doc); }, *c.documentation);
  }
  write_member(w, "filterText", c.filter_text);
  write_member(w, "insertText", c.insert_text);
  write_member(w, "insertTextFormat", c.insert_text_format);
  write_member(w, "kind", c.kind);
  write_member(w, "label", c.label);
  write_member(w, "sortText", c.sort_text);
  write_member(w, "textEdit", c.text_edit);
  w.end_object();
}

void write_json(JsonWriter& w, const CompletionList& l) {
  write_object(w, field("isIncomplete", l.is_incomplete), field("items", l.items));
}

void write_json(JsonWriter& w, const ParameterInformation& p) {
  write_object(w, field("documentation", p.documentation), field("label", p.label));
}

void write_json(JsonWriter& w, const SignatureInformation& s) {
  write_object(w, field("activeParameter", s.active_parameter), field("documentation", s.documentation),
               field("label", s.label), field("parameters", s.parameters));
}

void write_json(JsonWriter& w, const SignatureHelp& h) {
  write_object(w, field("activeParameter", h.active_parameter), field("activeSignature", h.active_signature),
               field("signatures", h.signatures));
}

void write_json(JsonWriter& w, const InlayHint& h) {
  write_object(w, field("kind", h.kind), field("label", h.label), field("paddingLeft", h.padding_left),
               field("paddingRight", h.padding_right), field("position", h.position));
}

void write_json(JsonWriter& w, const DocumentSymbol& s) {
  write_object(w, field("children", s.children), field("detail", s.detail), field("kind", s.kind),
               field("name", s.name), field("range", s.range), field("selectionRange", s.selection_range));
}

void write_json(JsonWriter& w, const SymbolInformation& s) {
  write_object(w, field("containerName", s.container_name), field("kind", s.kind), field("location", s.location),
               field("name", s.name));
}

void write_json(JsonWriter& w, const FoldingRange& f) {
  write_object(w, field("endCharacter", f.end_character), field("endLine", f.end_line), field("kind", f.kind),
               field("startCharacter", f.start_character), field("startLine", f.start_line));
}

namespace {

// A chain of `levels` ranges, `range_at(0)` the innermost. "parent" sorts
// before "range": every level opens with its parent, so the outermost range is
// written first and each inner one closes its level. No recursion, however
// deep the chain.
template <class RangeAt>
void write_nested_ranges(JsonWriter& w, std::size_t levels, RangeAt&& range_at) {
  for (std::size_t i = 0; i + 1 < levels; ++i) {
    w.begin_object();
    w.key("parent");
  }
  for (std::size_t i = levels; i-- > 0;) {
    if (i + 1 == levels) w.begin_object();
    write_member(w, "range", range_at(i));
    w.end_object();
  }
}

}  // namespace

void write_json(JsonWriter& w, const SelectionRange& s) {
  std::vector<const SelectionRange*> chain;
  for (const SelectionRange* at = &s; at; at = at->parent.get()) chain.push_back(at);
  write_nested_ranges(w, chain.size(), [&](std::size_t i) -> const Range& { return chain[i]->range; });
}

void write_json(JsonWriter& w, const SelectionChain& c) {
  // A level's text is at most this long: its key and brackets, four numbers of
  // ten digits. Room for the whole chain is set aside at once, so a long reply
  // is not copied as it grows; what it does not use is never touched.
  constexpr std::size_t kLevelBytes = 128;
  w.reserve_more(c.ranges.size() * kLevelBytes);
  write_nested_ranges(w, c.ranges.size(), [&](std::size_t i) -> const Range& { return c.ranges[i]; });
}

void write_json(JsonWriter& w, const SemanticTokens& t) { write_object(w, field("data", t.data)); }

void write_json(JsonWriter& w, const Command& c) {
  write_object(w, field("arguments", c.arguments), field("command", c.command), field("title", c.title));
}

void write_json(JsonWriter& w, const CodeAction& a) {
  write_object(w, field("command", a.command), field("diagnostics", a.diagnostics), field("edit", a.edit),
               field("isPreferred", a.is_preferred), field("kind", a.kind), field("title", a.title));
}

void write_json(JsonWriter& w, const CodeLens& l) {
  write_object(w, field("command", l.command), field("data", l.data), field("range", l.range));
}

void write_json(JsonWriter& w, const DocumentHighlight& h) {
  write_object(w, field("kind", h.kind), field("range", h.range));
}

void write_json(JsonWriter& w, const DocumentLink& l) {
  write_object(w, field("range", l.range), field("target", l.target));
}

}  // namespace kiv::lsp
