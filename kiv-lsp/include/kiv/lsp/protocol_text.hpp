#pragma once
// The JSON text of the answer values, written straight from the structs.
//
// `write_json(JsonWriter&, const T&)` writes the same text as dumping the value's
// to_json form, without building the DOM; the endpoint sends a typed handler's
// result through it when it sees one, so the registry includes this header.
#include "kiv/lsp/jsonrpc/json_writer.hpp"
#include "kiv/lsp/protocol.hpp"

namespace kiv::lsp {

using jsonrpc::JsonWriter;

void write_json(JsonWriter& w, const Position& v);
void write_json(JsonWriter& w, const Range& v);
void write_json(JsonWriter& w, const Location& v);
void write_json(JsonWriter& w, const TextEdit& v);
void write_json(JsonWriter& w, const WorkspaceEdit& v);
void write_json(JsonWriter& w, const LspDiagnostic& v);
void write_json(JsonWriter& w, const MarkupContent& v);
void write_json(JsonWriter& w, const Hover& v);
void write_json(JsonWriter& w, const CompletionItem& v);
void write_json(JsonWriter& w, const CompletionList& v);
void write_json(JsonWriter& w, const ParameterInformation& v);
void write_json(JsonWriter& w, const SignatureInformation& v);
void write_json(JsonWriter& w, const SignatureHelp& v);
void write_json(JsonWriter& w, const InlayHint& v);
void write_json(JsonWriter& w, const DocumentSymbol& v);
void write_json(JsonWriter& w, const SymbolInformation& v);
void write_json(JsonWriter& w, const FoldingRange& v);
void write_json(JsonWriter& w, const SelectionRange& v);
void write_json(JsonWriter& w, const SelectionChain& v);  // the text of the SelectionRange it stands for
void write_json(JsonWriter& w, const SemanticTokens& v);
void write_json(JsonWriter& w, const Command& v);
void write_json(JsonWriter& w, const CodeAction& v);
void write_json(JsonWriter& w, const CodeLens& v);
void write_json(JsonWriter& w, const DocumentHighlight& v);
void write_json(JsonWriter& w, const DocumentLink& v);

}  // namespace kiv::lsp
