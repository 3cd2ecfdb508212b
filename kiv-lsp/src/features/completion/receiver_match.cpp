/*
 * Decides from type texts alone whether a function can be offered for a receiver or for given
 * arguments. Texts are sorted into coarse categories and two types fit when their categories
 * agree, so any number type fits any other. Unknown types fall into "any", which fits everything:
 * the match prefers offering too much to hiding a usable function. Only known argument types make
 * an unreadable function type a refusal.
 */
#include "kiv/lsp/features/completion/receiver_match.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "kiv/lsp/features/function_params.hpp"
#include "features/unicode_trim.hpp"
#include "features/text_scan.hpp"

namespace kiv::lsp {
namespace {

constexpr std::array<std::string_view, 10> number_names = {"Int8",   "Int16",  "Int32",  "Int64",   "UInt8",
                                                           "UInt16", "UInt32", "UInt64", "Float32", "Float64"};

bool contains_lowercase_array(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower.find("array") != std::string::npos;
}

// The alternatives of a union text split at "|" outside brackets; one element when
// there is no such "|".
std::vector<std::string_view> union_alternatives(std::string_view text) {
  std::vector<std::string_view> parts;
  int depth = 0;
  std::size_t start = 0;
  // The depth is updated before the test, so a "|" inside brackets stays within its alternative.
  for (std::size_t i = 0; i < text.size(); ++i) {
    depth += bracket_step(text, i);
    if (depth == 0 && text[i] == '|') {
      parts.push_back(trim(text.substr(start, i - start)));
      start = i + 1;
    }
  }
  parts.push_back(trim(text.substr(start)));
  return parts;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The first parameter of a function type text; absent when the scan finds no end.
std::optional<std::string_view> first_param(std::string_view function_type) {
  // Expects the opening parenthesis at index 0, which raises the depth to 1. The parameter ends at
  // the first comma on that level or at the closing bracket: "(String, Int32) => Object" gives
  // "String", and "() => Object" gives an empty text.
  int depth = 0;
  for (std::size_t i = 0; i < function_type.size(); ++i) {
    int step = bracket_step(function_type, i);
    if (depth == 1 && (function_type[i] == ',' || step < 0)) return trim(function_type.substr(1, i - 1));
    depth += step;
  }
  return std::nullopt;
}

}  // namespace

// The array tests look anywhere in the text and come first, so "{ a: Int32[] }" counts as an
// array, not as an object.
std::string_view type_category(std::string_view t) {
  if (t.find("[]") != std::string_view::npos || contains_lowercase_array(t)) return "array";
  if (t.empty()) return "any";
  if (t.front() == '[') return "array";
  if (std::find(number_names.begin(), number_names.end(), t) != number_names.end()) return "number";
  if (t == "String") return "string";
  if (t.front() == '{' || t == "Object") return "object";
  return "any";
}

// One capital letter followed by nothing but digits: "T" and "T1" pass, "Text" does not.
bool is_type_variable_name(std::string_view text) {
  text = trim(text);
  if (text.empty() || text.front() < 'A' || text.front() > 'Z') return false;
  return std::all_of(text.begin() + 1, text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A union parameter accepts what one of its alternatives accepts: "String" fits "Int32 | String"
// through the second. The actual type is not split; a union such as "String | Int32" has the
// category "any" and so passes.
bool type_accepts(std::string_view actual, std::string_view param) {
  actual = trim(actual);
  param = trim(param);
  if (param == "Json" || is_type_variable_name(param) || param == "Iterable") return true;
  auto alternatives = union_alternatives(param);
  if (alternatives.size() > 1)
    return std::any_of(alternatives.begin(), alternatives.end(),
                       [&](std::string_view alt) { return type_accepts(actual, alt); });
  if (actual == "Json" || is_type_variable_name(actual)) return true;
  std::string_view ca = type_category(actual);
  std::string_view cp = type_category(param);
  if (ca == "any") return true;
  if (ca == "array" && (starts_with(param, "Iterator") || starts_with(param, "Stream"))) return true;
  if (cp == "any") return true;
  return ca == cp;
}

bool receiver_accepts(std::string_view category, const std::optional<std::string>& receiver_type,
                      const std::optional<std::vector<std::string>>& argument_types, std::string_view function_type) {
  // Known argument types decide alone, by position. The function may have more parameters than
  // there are arguments, but not fewer.
  if (argument_types) {
    auto params = function_param_types(function_type);
    if (!params || params->size() < argument_types->size()) return false;
    for (std::size_t i = 0; i < argument_types->size(); ++i)
      if (!type_accepts((*argument_types)[i], (*params)[i])) return false;
    return true;
  }
  function_type = trim(function_type);
  if (function_type.empty() || function_type.front() != '(') return true;
  auto first = first_param(function_type);
  if (!first) return true;
  // The receiver's full type is preferred; the category is used only when that is absent.
  if (receiver_type) return type_accepts(*receiver_type, *first);
  if (category == "any" || type_category(*first) == "any") return true;
  return type_category(*first) == category;
}

}  // namespace kiv::lsp
