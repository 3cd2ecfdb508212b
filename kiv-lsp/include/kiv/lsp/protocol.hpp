#pragma once
// The LSP values the server produces, with their JSON forms.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace kiv::lsp {

using Json = nlohmann::json;

struct Position {
  uint32_t line = 0;
  uint32_t character = 0;
  friend auto operator<=>(const Position&, const Position&) = default;
};

struct Range {
  Position start;
  Position end;
  friend bool operator==(const Range&, const Range&) = default;
};

enum class LspSeverity : int { error = 1, warning = 2, information = 3, hint = 4 };

struct LspDiagnostic {
  Range range;
  LspSeverity severity = LspSeverity::error;
  std::string message;
  std::optional<std::string> suggestion;  // sent as data {"suggestion": ...}
  bool unnecessary = false;               // sent as tags [1]
  friend bool operator==(const LspDiagnostic&, const LspDiagnostic&) = default;
};

Json to_json(const Position& p);
Json to_json(const Range& r);
Json to_json(const LspDiagnostic& d);
Position position_from_json(const Json& j);

}  // namespace kiv::lsp
