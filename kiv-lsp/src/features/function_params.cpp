/*
 * Splits the text of a function type into the texts of its parameter types. Bracket depth decides
 * which parenthesis closes the list and which commas separate parameters. A text that is no
 * function type gives no value, while a function without parameters gives an empty list.
 */
#include "kiv/lsp/features/function_params.hpp"

#include "features/unicode_trim.hpp"
#include "features/text_scan.hpp"

namespace kiv::lsp {

// The byte at open must be an opening bracket, or the depth is 0 at once and open itself comes
// back.
std::optional<std::size_t> closing_paren(std::string_view text, std::size_t open) {
  int depth = 0;
  for (std::size_t i = open; i < text.size(); ++i) {
    depth += bracket_step(text, i);
    if (depth == 0) return i;
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> function_param_types(std::string_view text) {
  if (text.empty() || text.front() != '(' || text.find("=>") == std::string_view::npos) return std::nullopt;
  auto close = closing_paren(text, 0);
  // "((A) => B)[]" and "((A) => B) | Null" open with a parenthesis too.
  if (!close || trim_start(text.substr(*close + 1)).substr(0, 2) != "=>") return std::nullopt;
  std::string_view inside = text.substr(1, *close - 1);
  std::vector<std::string> params;
  // Without this, "() => A" would report one parameter with an empty text.
  if (trim(inside).empty()) return params;
  int depth = 0;
  std::size_t piece_start = 0;
  for (std::size_t i = 0; i < inside.size(); ++i) {
    depth += bracket_step(inside, i);
    // In "(A, (B, C) => D) => E" the comma between B and C is at depth 1, so the pieces are "A"
    // and "(B, C) => D".
    if (depth == 0 && inside[i] == ',') {
      params.emplace_back(trim(inside.substr(piece_start, i - piece_start)));
      piece_start = i + 1;
    }
  }
  params.emplace_back(trim(inside.substr(piece_start)));
  return params;
}

}  // namespace kiv::lsp
