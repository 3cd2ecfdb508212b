/*
 * Finds one type that can stand for several, and checks that an integer literal fits its target.
 * join_types folds numeric types in pairs through numeric_join and makes a union of other
 * mixtures. drop_empty_arrays trims a list of types, and join_function_type_params completes a
 * function type that came out of a join. All of them are pure functions over their arguments.
 */
#include "widen.hpp"

#include <algorithm>
#include <limits>

#include "unions.hpp"

namespace kiv::check {

namespace {

// One step wider covers both signs: Int8 with UInt8 needs -128 to 255, which Int16 holds. Widths
// 32 and 64 both end at Int64, the widest signed type here.
Type signed_of_width(unsigned width) {
  switch (width) {
    case 8: return Type::int16();
    case 16: return Type::int32();
    default: return Type::int64();
  }
}

}  // namespace

std::optional<Type> numeric_join(const Type& a, const Type& b) {
  if (!a.is_numeric() || !b.is_numeric()) return std::nullopt;
  if (a.eq(b)) return a;
  if (a.is_float() && b.is_float()) return Type::float64();
  if (a.is_float() || b.is_float()) {
    const Type& f = a.is_float() ? a : b;
    const Type& i = a.is_float() ? b : a;
    // Float32 represents every integer of up to 16 bits exactly, so Int16 with Float32 stays
    // Float32, while Int32 with Float32 goes to Float64.
    return numeric_width(i.kind()) <= 16 ? f : Type::float64();
  }
  unsigned wa = numeric_width(a.kind());
  unsigned wb = numeric_width(b.kind());
  if (a.is_signed_integer() == b.is_signed_integer()) return wa >= wb ? a : b;
  return signed_of_width(std::max(wa, wb));
}

Type join_types(const TypeList& types) {
  if (types.empty()) return Type::never();
  const Type& first = types.front();
  if (std::all_of(types.begin(), types.end(), [&](const Type& t) { return t.eq(first); })) return first;
  if (std::all_of(types.begin(), types.end(), [](const Type& t) { return t.is_numeric(); })) {
    Type acc = first;
    // numeric_join has a value whenever both sides are numeric, which the test above established.
    // Int8, UInt8, Float32 go to Int16 first and then to Float32.
    for (std::size_t i = 1; i < types.size(); ++i) acc = *numeric_join(acc, types[i]);
    return acc;
  }
  return make_union(types);
}

namespace {

struct Range {
  TypeKind kind;
  int64_t min;
  uint64_t max;
};

constexpr Range kRanges[] = {
    {TypeKind::Int8, -128, 127},
    {TypeKind::Int16, -32768, 32767},
    {TypeKind::Int32, -2147483648LL, 2147483647},
    {TypeKind::Int64, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()},
    {TypeKind::UInt8, 0, 255},
    {TypeKind::UInt16, 0, 65535},
    {TypeKind::UInt32, 0, 4294967295ULL},
    {TypeKind::UInt64, 0, std::numeric_limits<uint64_t>::max()},
};

}  // namespace

std::optional<Diagnostic> check_literal_range(int64_t value, const Type& target, Span span) {
  const Range* range = nullptr;
  for (const Range& r : kRanges)
    if (r.kind == target.kind()) range = &r;
  // Targets other than the integer types have no row in the table, so they pass without a
  // diagnostic.
  if (!range) return std::nullopt;
  // max is unsigned to hold the UInt64 limit, so value is cast only once it is known not to be
  // negative; -1 would otherwise turn into the largest uint64_t.
  bool in_signed = value >= range->min && (value < 0 || static_cast<uint64_t>(value) <= range->max);
  if (in_signed) return std::nullopt;
  auto bits = static_cast<uint64_t>(value);
  bool is_unsigned = target.is_unsigned_integer();
  // A negative literal for an unsigned target is judged by its 64-bit pattern: -5 becomes
  // 18446744073709551611, which fits UInt64 but not UInt16. The message then shows that large
  // number.
  if (is_unsigned && bits <= range->max) return std::nullopt;
  std::string shown = value < 0 && is_unsigned ? std::to_string(bits) : std::to_string(value);
  return Diagnostic::error("literal " + shown + " is out of range for type " + target.str(), span);
}

namespace {
bool is_empty_array_type(const Type& t) { return t.is(TypeKind::Array) && t.inner().is(TypeKind::Never); }
}  // namespace

TypeList drop_empty_arrays(const TypeList& types) {
  bool any_empty = std::any_of(types.begin(), types.end(), is_empty_array_type);
  bool any_other = !std::all_of(types.begin(), types.end(), is_empty_array_type);
  // A list made up entirely of `Never[]` is returned whole, so a non-empty input cannot become
  // empty.
  if (!any_empty || !any_other) return types;
  TypeList out;
  for (const Type& t : types)
    if (!is_empty_array_type(t)) out.push_back(t);
  return out;
}

Type join_function_type_params(const Type& joined, const TypeList& branches) {
  if (!joined.is(TypeKind::Function)) return joined;
  // The fold starts from an empty list, which is distinct from nullopt; a branch that is not a
  // function hands nullopt to merge_type_params.
  TypeParamIds combined = std::vector<uint32_t>{};
  for (const Type& b : branches) {
    TypeParamIds ids = b.is(TypeKind::Function) ? b.type_params() : std::nullopt;
    combined = merge_type_params(combined, ids);
  }
  return joined.with_type_params(std::move(combined));
}

}  // namespace kiv::check
