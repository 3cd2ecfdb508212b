/*
 * Puts a C interface on decimal numbers held in reference-counted boxes. An operation checks its
 * arguments' tags, unpacks the 96-bit payloads into Dec, computes in kiv::rt::dec and packs the
 * result into a new box, so operands stay unchanged. Failures come back as error values where the
 * result is a TaggedVal; scale, cmp, to_float64 and to_string answer 0 or "0" for a non-decimal
 * instead. The retain and release functions work on the payload itself, and the last release frees
 * it.
 */
#include "kiv/runtime/decimal.h"

#include <atomic>
#include <cstddef>
#include <new>
#include <string>

#include "number/decimal_num.h"
#include "number/number_text.hpp"
#include "rt/alloc.hpp"
#include "rt/map.hpp"
#include "rt/string.hpp"
#include "rt/tagged.hpp"
#include "text/utf8.hpp"

// The 16-byte number comes first and the count follows at offset 16; the assertion below pins this
// layout.
struct DecimalBox {
  kiv::rt::dec::Dec96 value;
  std::atomic<uint32_t> count;
};
static_assert(sizeof(DecimalBox) == 20 && offsetof(DecimalBox, count) == 16 && alignof(DecimalBox) == 4);

namespace kiv::rt {
namespace {

using dec::Dec;

const DecimalBox* decimal_of(const TaggedVal* v) {
  if (v == nullptr || v->tag != KIV_TAG_DECIMAL) return nullptr;
  return payload_ptr<const DecimalBox>(v);
}

// The memory arrives raw, so the atomic is constructed in place. It starts at 1, the reference
// belonging to the returned value.
TaggedVal* box_decimal(const Dec& d) {
  auto* b = static_cast<DecimalBox*>(mem_alloc(sizeof(DecimalBox), 8));
  b->value = dec::pack(d);
  new (&b->count) std::atomic<uint32_t>(1);
  return alloc_tagged(KIV_TAG_DECIMAL, ptr_payload(b));
}

TaggedVal* not_a_decimal(std::string_view op) {
  std::string msg(op);
  msg += ": argument is not a Decimal";
  return make_error_tagged(msg);
}

// A result beyond the decimal range is an error value, as it is for pow: a
// wrong value is never an option, and a fault would end the program.
TaggedVal* out_of_range(std::string_view op) {
  std::string msg(op);
  msg += ": result overflows Decimal precision";
  return make_error_tagged(msg);
}

// `op` may return an empty optional only for a result out of range, because that is the error
// reported for it.
template <typename Op>
TaggedVal* arith(std::string_view name, const TaggedVal* a, const TaggedVal* b, Op op) {
  const DecimalBox* x = decimal_of(a);
  const DecimalBox* y = decimal_of(b);
  if (!x || !y) return not_a_decimal(name);
  std::optional<Dec> r = op(dec::unpack(x->value), dec::unpack(y->value));
  if (!r) return out_of_range(name);
  return box_decimal(*r);
}

// For operations that cannot fail: `op` returns a plain Dec, so there is no overflow path.
template <typename Op>
TaggedVal* unary(std::string_view name, const TaggedVal* a, Op op) {
  const DecimalBox* x = decimal_of(a);
  if (!x) return not_a_decimal(name);
  return box_decimal(op(dec::unpack(x->value)));
}

// The exact parse goes first and keeps trailing zeros: "1.50" is coefficient 150 at scale 2.
// Numerals with too many digits are then rounded half-even. Both refuse an exponent, which leaves
// "1.5e3" to the last step: digits 15 at scale 1 - 3 = -2, giving 1500 at scale 0.
std::optional<Dec> parse_any(std::string_view t) {
  if (auto d = dec::parse_exact(t)) return d;
  if (auto d = dec::parse_rounded(t)) return d;
  if (t.find_first_of("eE") != std::string_view::npos) return dec::parse_scientific(t);
  return std::nullopt;
}

}  // namespace
}  // namespace kiv::rt

using namespace kiv::rt;
using kiv::rt::dec::Dec;

extern "C" {

TaggedVal* kiv_decimal_parse(const void* text) {
  const KivString* s = string_arg(text);
  // Checked before parsing because the error below quotes the raw text, untrimmed.
  if (s == nullptr || !utf8::is_valid(s->bytes, s->length)) return make_error_tagged("decimal: invalid string");
  std::string_view raw = string_view_of(s);
  std::optional<Dec> d = parse_any(numtext::trim_white_space(raw));
  if (!d) {
    std::string msg = "decimal: not a base-10 numeral: \"";
    msg.append(raw).append("\"");
    return make_error_tagged(msg);
  }
  return box_decimal(*d);
}

TaggedVal* kiv_decimal_from_int64(int64_t v) { return box_decimal(dec::from_i64(v)); }

// Converts the exact binary value, rounded to at most 28 places, so 0.1 becomes
// 0.1000000000000000055511151231. NaN, infinities and magnitudes too large give the error.
TaggedVal* kiv_decimal_from_float64(double v) {
  std::optional<Dec> d = dec::from_double(v);
  if (!d) return make_error_tagged("fromFloat: value not representable as Decimal");
  return box_decimal(*d);
}

TaggedVal* kiv_decimal_zero(void) { return box_decimal(Dec{0, 0, false}); }

TaggedVal* kiv_decimal_one(void) { return box_decimal(Dec{1, 0, false}); }

TaggedVal* kiv_decimal_add(const TaggedVal* a, const TaggedVal* b) { return arith("add", a, b, dec::add); }

TaggedVal* kiv_decimal_sub(const TaggedVal* a, const TaggedVal* b) { return arith("sub", a, b, dec::sub); }

TaggedVal* kiv_decimal_mul(const TaggedVal* a, const TaggedVal* b) { return arith("mul", a, b, dec::mul); }

// `scale` is clamped to 0..28 and lowered further if the coefficient would not fit. An exact
// quotient drops trailing zeros: 1 / 4 at scale 10 gives 0.25, while 1 / 3 at scale 4 stays
// 0.3333.
TaggedVal* kiv_decimal_div(const TaggedVal* a, const TaggedVal* b, int32_t scale, int32_t mode) {
  const DecimalBox* x = decimal_of(a);
  const DecimalBox* y = decimal_of(b);
  if (!x || !y) return not_a_decimal("div");
  Dec divisor = dec::unpack(y->value);
  // Must precede dec::div, which divides by the coefficient unchecked.
  if (divisor.is_zero()) return make_error_tagged("div: division by zero");
  std::optional<Dec> q = dec::div(dec::unpack(x->value), divisor, scale, dec::rounding_from_mode(mode));
  if (!q) return out_of_range("div");
  return box_decimal(*q);
}

TaggedVal* kiv_decimal_pow(const TaggedVal* d, int32_t exponent) {
  const DecimalBox* x = decimal_of(d);
  if (!x) return not_a_decimal("pow");
  if (exponent < 0) return make_error_tagged("pow: negative exponent");
  Dec base = dec::unpack(x->value);
  // Tested before the zero base, so 0 to the power 0 is 1.
  if (exponent == 0) return box_decimal(Dec{1, 0, false});
  if (base.is_zero()) return box_decimal(Dec{0, 0, false});
  std::optional<Dec> r = dec::pow(base, exponent);
  if (!r) return out_of_range("pow");
  return box_decimal(*r);
}

TaggedVal* kiv_decimal_neg(const TaggedVal* d) {
  return unary("neg", d, [](Dec v) {
    // Zero gets its sign flipped too, but cmp ignores that sign and the text omits it.
    v.neg = !v.neg;
    return v;
  });
}

TaggedVal* kiv_decimal_abs(const TaggedVal* d) {
  return unary("abs", d, [](Dec v) {
    v.neg = false;
    return v;
  });
}

// Only ever shortens: 1.5 rounded to scale 3 stays 1.5. A negative scale counts as 0, and a mode
// outside 0..4 means half-even.
TaggedVal* kiv_decimal_round(const TaggedVal* d, int32_t scale, int32_t mode) {
  return unary("round", d, [&](const Dec& v) { return dec::round_to(v, scale, dec::rounding_from_mode(mode)); });
}

// Unlike round, also pads with zeros, so 1.5 at scale 3 becomes 1.500. Padding stops at scale 28
// or when the coefficient would no longer fit.
TaggedVal* kiv_decimal_set_scale(const TaggedVal* d, int32_t scale, int32_t mode) {
  return unary("setScale", d, [&](const Dec& v) { return dec::set_scale(v, scale, dec::rounding_from_mode(mode)); });
}

int32_t kiv_decimal_scale(const TaggedVal* d) {
  const DecimalBox* x = decimal_of(d);
  return x ? int32_t(dec::unpack(x->value).scale) : 0;
}

// Compares by value, so 1.0 equals 1.00. A non-decimal argument also yields 0, so 0 alone does not
// prove equality.
int32_t kiv_decimal_cmp(const TaggedVal* a, const TaggedVal* b) {
  const DecimalBox* x = decimal_of(a);
  const DecimalBox* y = decimal_of(b);
  if (!x || !y) return 0;
  return dec::cmp(dec::unpack(x->value), dec::unpack(y->value));
}

KivString* kiv_decimal_to_string(const TaggedVal* d) { return decimal_render(decimal_of(d)); }

KivString* decimal_render(const DecimalBox* d) {
  return make_string(d ? dec::to_text(dec::unpack(d->value)) : std::string("0"));
}

// Trailing zeros are no obstacle: 2.00 converts to 2, while 2.5 is an error.
TaggedVal* kiv_decimal_to_int64(const TaggedVal* d) {
  const DecimalBox* x = decimal_of(d);
  if (!x) return not_a_decimal("toInt64");
  dec::ToI64 r = dec::to_i64(dec::unpack(x->value));
  if (r.fractional) return make_error_tagged("toInt64: value has a fractional part");
  if (r.out_of_range) return make_error_tagged("toInt64: value out of Int64 range");
  return box_small_or_new_int64(r.value);
}

double kiv_decimal_to_float64(const TaggedVal* d) {
  const DecimalBox* x = decimal_of(d);
  return x ? dec::to_double(dec::unpack(x->value)) : 0.0;
}

void kiv_decimal_retain_box(DecimalBox* d) {
  // Relaxed suffices because the caller already holds a reference, which keeps the box alive.
  if (d) d->count.fetch_add(1, std::memory_order_relaxed);
}

void kiv_decimal_release_box(DecimalBox* d) {
  if (!d) return;
  if (d->count.fetch_sub(1, std::memory_order_release) != 1) return;
  // Pairs with the release decrements, so other threads' uses of the box happen before it is
  // freed.
  std::atomic_thread_fence(std::memory_order_acquire);
  mem_free(d);
}

}  // extern "C"
