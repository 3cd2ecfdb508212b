#pragma once
// File URIs and paths: the server's own small normaliser.
#include <optional>
#include <string>
#include <string_view>

namespace kiv::lsp {

// A URI with a hierarchical path and no host (or "localhost"), as a percent-decoded
// path; the scheme is not examined.
std::optional<std::string> uri_to_path(std::string_view uri);
// Same, for "file" URIs only.
std::optional<std::string> file_uri_to_path(std::string_view uri);
// "file://" and the absolute path, "." segments dropped, each segment percent-encoded.
std::optional<std::string> path_to_uri(std::string_view absolute_path);
// The form documents are stored and published under: scheme and host lower-cased,
// "localhost" dropped from file URIs, dot segments of the path resolved.
std::string normalize_uri(std::string_view uri);

// The parent directory of the URI's path; none without a path or a parent.
std::optional<std::string> document_dir(std::string_view uri);

}  // namespace kiv::lsp
