// Document links: relative import paths that name files beside the document.
#include "kiv/lsp/document_links.hpp"

#include <sys/stat.h>

#include "kiv/lsp/files.hpp"
#include "kiv/lsp/stdlib.hpp"
#include "kiv/lsp/uri.hpp"

namespace kiv::lsp {
namespace {

bool is_regular_file(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link to a regular file counts. A directory or a failed call
  // counts as no file.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Borrows the path from the parse result, so it must not be kept longer than that. The start is
// counted in characters, not bytes.
struct ImportPath {
  std::string_view path;
  uint32_t start;
};

std::optional<ImportPath> import_path_of(const parse::Stmt& stmt) {
  if (auto* import = stmt.as<parse::Stmt::Import>()) return ImportPath{import->path, import->span.start};
  if (auto* foreign = stmt.as<parse::Stmt::ForeignImport>()) return ImportPath{foreign->library, foreign->span.start};
  return std::nullopt;
}

// The quoted path on the statement's first line, inside the quotes.
std::optional<Span> quoted_path_span(std::string_view text, const LineIndex& index, const ImportPath& import) {
  // The search below works on bytes while spans count characters, so the start is converted here
  // and the result converted back at the end.
  std::size_t from = index.byte_of(import.start);
  std::size_t eol = text.find('\n', from);
  std::string_view line = text.substr(from, eol == std::string_view::npos ? std::string_view::npos : eol - from);
  std::string quoted = "\"" + std::string(import.path) + "\"";
  std::size_t at = line.find(quoted);
  // A path that stands on a later line of the statement is not found and gets no link.
  if (at == std::string_view::npos) return std::nullopt;
  // The 1 skips the opening quote. In import { A } from "./a" at offset 0 the quote is at 18, so
  // the span runs from 19 to 22.
  uint32_t start = import.start + byte_to_char_index(line, at + 1);
  return Span{0, start, start + byte_to_char_index(import.path, import.path.size())};
}

}  // namespace

std::vector<DocumentLink> document_links(std::string_view text, const ParsedText& parsed, const LineIndex& index,
                                         const std::optional<std::string>& dir) {
  std::vector<DocumentLink> out;
  // Relative paths have nothing to be resolved against without a directory.
  if (!dir) return out;
  for (const auto& stmt : parsed.program.stmts) {
    auto import = import_path_of(stmt);
    // Standard library modules are not files beside the document, so they are left out before the
    // disk is asked.
    if (!import || std_module_source(import->path) || import->path.starts_with("std/")) continue;
    // Import paths are written without the extension: "./a" is looked for as "./a.kiv" below the
    // directory. Foreign imports go through the same test.
    std::string candidate = join_path(*dir, std::string(import->path) + ".kiv");
    if (!is_regular_file(candidate)) continue;
    auto target = path_to_uri(candidate);
    if (!target) continue;
    auto span = quoted_path_span(text, index, *import);
    if (!span) continue;
    out.push_back({index.range(*span), std::move(*target)});
  }
  return out;
}

// For callers that hold no parse of the text. The early return saves parsing when there is no
// directory.
std::vector<DocumentLink> document_links(std::string_view text, const std::optional<std::string>& dir) {
  if (!dir) return {};
  return document_links(text, parse_text(text), LineIndex(text), dir);
}

}  // namespace kiv::lsp
