#pragma once
// JSON text read into a DOM value.
//
// The value, and the texts refused, are those of nlohmann's
// `Json::parse(text, nullptr, false)`: a leading byte-order mark skipped, strict
// UTF-8 in strings, unpaired surrogate escapes and non-finite numbers refused,
// integers typed as signed or unsigned as they fit, the last of duplicate keys
// kept. Strings are scanned several bytes at a time and appended in runs, since
// a document's whole text arrives as one string in every edit; containers are
// built without recursion, so any depth of nesting is read.
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kiv::lsp::jsonrpc {

using Json = nlohmann::json;

// The value `text` holds, or nothing if it is not a single valid JSON text.
std::optional<Json> read_json(std::string_view text);

}  // namespace kiv::lsp::jsonrpc
