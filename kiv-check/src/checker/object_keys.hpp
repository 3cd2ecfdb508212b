#pragma once

// The forms of an object literal's keys, told apart by syntax alone, and the
// messages the object-literal rules share.

#include <cstdint>
#include <string>

#include "kiv/common/diagnostic.hpp"
#include "kiv/parse/syntax.hpp"

namespace kiv::check {

struct ObjectKey {
  enum class Form : uint8_t { Quoted, Integer, Bracketed, Other };
  Form form = Form::Other;
  std::string text;                   // Quoted: the name; Integer: the decimal text
  int64_t value = 0;                  // Integer
  const parse::Expr* expr = nullptr;  // Bracketed: the element's expression; Other: the key
};

// Spreads have no key and classify as Other; callers test the entry kind first.
ObjectKey classify_object_key(const parse::ObjectField& field);

bool is_spread(const parse::ObjectField& field);
bool is_quoted_key(const parse::ObjectField& field);

inline constexpr const char* kMixedKeys =
    "mixed key types in object literal: cannot mix integer keys and string keys (use all integer keys for "
    "`{ Int: T }` or all string keys for `{ String: T }`)";
inline constexpr const char* kUntypedKey =
    "an object key must be a quoted name, an integer literal or a computed key in brackets (`[key]`)";

// A key that names nothing the literal's type can hold; reported rather than dropped.
Diagnostic untyped_key_error(const parse::ObjectField& field);

}  // namespace kiv::check
