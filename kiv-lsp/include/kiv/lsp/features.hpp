#pragma once
// The server's editor features: plain functions from what a request is about
// (an Analysis, a position, the line index of its text) to protocol values.
// They read no server state, take no lock and send nothing, so a test calls
// them directly on an analysed fixture. How to add one: at the table of
// src/handlers/registry.cpp.
#include "kiv/lsp/code_actions.hpp"
#include "kiv/lsp/code_lenses.hpp"
#include "kiv/lsp/completion.hpp"
#include "kiv/lsp/completion_resolve.hpp"
#include "kiv/lsp/definition.hpp"
#include "kiv/lsp/doc_comments.hpp"
#include "kiv/lsp/document_links.hpp"
#include "kiv/lsp/document_symbols.hpp"
#include "kiv/lsp/formatting.hpp"
#include "kiv/lsp/hover.hpp"
#include "kiv/lsp/occurrences.hpp"
#include "kiv/lsp/references.hpp"
#include "kiv/lsp/rename.hpp"
#include "kiv/lsp/rename_edits.hpp"
#include "kiv/lsp/type_text.hpp"
#include "kiv/lsp/workspace_symbols.hpp"
#include "kiv/lsp/folding_ranges.hpp"
#include "kiv/lsp/selection_ranges.hpp"
#include "kiv/lsp/signature_help.hpp"
#include "kiv/lsp/inlay_hints.hpp"
#include "kiv/lsp/semantic_tokens.hpp"
