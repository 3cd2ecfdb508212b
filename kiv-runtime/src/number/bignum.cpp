/*
 * Implements big integers on GMP behind a C interface of tagged values. An operation unwraps its
 * operands with bignum_of, rejects wrong tags and arguments GMP cannot take, then lets GMP write
 * into a payload from take_bignum_payload and boxes that as a new value, leaving the operands
 * unchanged. Arithmetic, parsing and the Int64 conversion report failure as an error value, while
 * comparison, sign, text and Float64 conversion fall back to zero. Payloads carry an atomic count,
 * and the last release hands them back through give_bignum_payload.
 */
#include "kiv/runtime/bignum.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "number/bignum_box.h"
#include "number/gmp_alloc.h"
#include "number/number_text.hpp"
#include "rt/alloc.hpp"
#include "rt/map.hpp"
#include "rt/string.hpp"
#include "rt/tagged.hpp"
#include "text/utf8.hpp"

namespace kiv::rt {

// Null for a null value as well as for another tag, so this one test covers both in the callers.
const BigNumBox* bignum_of(const TaggedVal* v) {
  if (v == nullptr || v->tag != KIV_TAG_BIGINT) return nullptr;
  return payload_ptr<const BigNumBox>(v);
}

TaggedVal* bignum_box_of(BigNumBox* b) { return alloc_tagged(KIV_TAG_BIGINT, ptr_payload(b)); }

TaggedVal* bignum_box_taking(mpz_ptr value) {
  BigNumBox* b = take_bignum_payload();
  // Swapping moves the limbs instead of copying them. The caller's variable receives the payload's
  // former number, is set to zero and remains the caller's to clear.
  mpz_swap(b->value, value);
  mpz_set_ui(value, 0);
  return bignum_box_of(b);
}

namespace {

// A power is refused when its result would pass this many bits (512 MiB of
// limbs): far beyond any useful value, and well inside what the facility can
// represent, so the facility never aborts or exhausts memory on it.
constexpr uint64_t MAX_POW_BITS = uint64_t{1} << 32;

// x^e has at most bits(x) * e bits; 0, 1 and -1 stay small for any e.
bool pow_too_large(mpz_srcptr x, uint64_t e) {
  // Past this test x has at least two bits, so the division below is by a nonzero number.
  if (mpz_cmpabs_ui(x, 1) <= 0 || e == 0) return false;
  uint64_t bits = mpz_sizeinbase(x, 2);
  // Dividing avoids the overflow that bits * e could cause. For x = 2, which has 2 bits, exponents
  // up to 2^31 are accepted.
  return e > MAX_POW_BITS / bits;
}

TaggedVal* not_a_bigint(std::string_view op) {
  std::string msg(op);
  msg += ": argument is not a BigInt";
  return make_error_tagged(msg);
}

// Results are computed straight into a taken payload: no temporary, and the
// limbs of a recently dropped value are reused.
template <typename Set>
TaggedVal* result_of(Set set) {
  // Operands have to be checked before this point: once the payload is taken, the only way out is
  // to box it. The setter must assign a number, as nothing here resets the payload.
  BigNumBox* r = take_bignum_payload();
  set(r->value);
  return bignum_box_of(r);
}

TaggedVal* box_si(long v) {
  return result_of([v](mpz_ptr r) { mpz_set_si(r, v); });
}

template <typename Op>
TaggedVal* binary(std::string_view name, const TaggedVal* a, const TaggedVal* b, Op op) {
  const BigNumBox* x = bignum_of(a);
  const BigNumBox* y = bignum_of(b);
  if (!x || !y) return not_a_bigint(name);
  return result_of([&](mpz_ptr r) { op(r, x->value, y->value); });
}

template <typename Op>
TaggedVal* unary(std::string_view name, const TaggedVal* a, Op op) {
  const BigNumBox* x = bignum_of(a);
  if (!x) return not_a_bigint(name);
  return result_of([&](mpz_ptr r) { op(r, x->value); });
}

KivString* decimal_text(mpz_srcptr v) {
  // The two extra bytes are for a minus sign and the terminating NUL. GMP's size may be one digit
  // too high, so the buffer is cut to the real length afterwards. For -7 the capacity is 3 and the
  // final length 2.
  size_t cap = mpz_sizeinbase(v, 10) + 2;
  std::string buf(cap, '\0');
  mpz_get_str(buf.data(), 10, v);
  buf.resize(std::strlen(buf.c_str()));
  return make_string(buf);
}

// Sign rules first ("-" then digits, or an optional "+" then digits), so GMP
// only ever sees plain digits.
bool parse_integer_text(std::string_view t, mpz_ptr out) {
  bool neg = false;
  if (!t.empty() && t[0] == '-') {
    neg = true;
    t.remove_prefix(1);
  } else if (!t.empty() && t[0] == '+') {
    t.remove_prefix(1);
  }
  if (t.empty()) return false;
  // GMP's parser would also accept white space between digits and a minus sign of its own, so "1
  // 2" and "+-5" have to be stopped here.
  for (char c : t)
    if (c < '0' || c > '9') return false;
  // mpz_set_str needs a NUL-terminated string, which a view does not promise.
  std::string digits(t);
  if (mpz_set_str(out, digits.c_str(), 10) != 0) return false;
  if (neg) mpz_neg(out, out);
  return true;
}

}  // namespace
}  // namespace kiv::rt

using namespace kiv::rt;

extern "C" {

TaggedVal* kiv_bignum_from_int64(int64_t v) { return box_si(long(v)); }

TaggedVal* kiv_bignum_zero(void) { return box_si(0); }

TaggedVal* kiv_bignum_one(void) { return box_si(1); }

TaggedVal* kiv_bignum_parse(const void* text) {
  const KivString* s = string_arg(text);
  if (s == nullptr) return make_error_tagged("parseBigInt: invalid string");
  if (!utf8::is_valid(s->bytes, s->length)) return make_error_tagged("parseBigInt: invalid string");
  std::string_view raw = string_view_of(s);
  Mpz v;
  // White space around the number is allowed, but the error message quotes the text untrimmed.
  if (!parse_integer_text(numtext::trim_white_space(raw), v)) {
    std::string msg = "parseBigInt: not a base-10 integer: \"";
    msg.append(raw).append("\"");
    return make_error_tagged(msg);
  }
  return bignum_box_taking(v);
}

TaggedVal* kiv_bignum_add(const TaggedVal* a, const TaggedVal* b) { return binary("add", a, b, mpz_add); }

TaggedVal* kiv_bignum_sub(const TaggedVal* a, const TaggedVal* b) { return binary("sub", a, b, mpz_sub); }

TaggedVal* kiv_bignum_mul(const TaggedVal* a, const TaggedVal* b) { return binary("mul", a, b, mpz_mul); }

TaggedVal* kiv_bignum_div(const TaggedVal* a, const TaggedVal* b) {
  const BigNumBox* x = bignum_of(a);
  const BigNumBox* y = bignum_of(b);
  if (!x || !y) return not_a_bigint("div");
  // GMP raises a fatal error on division by zero, so the divisor is tested before binary runs.
  if (mpz_sgn(y->value) == 0) return make_error_tagged("div: division by zero");
  // The quotient is rounded toward zero: -7 / 2 gives -3. The mod function uses the matching
  // remainder, -1 here, so quotient * divisor + remainder restores the dividend.
  return binary("div", a, b, mpz_tdiv_q);
}

TaggedVal* kiv_bignum_mod(const TaggedVal* a, const TaggedVal* b) {
  const BigNumBox* x = bignum_of(a);
  const BigNumBox* y = bignum_of(b);
  if (!x || !y) return not_a_bigint("mod");
  if (mpz_sgn(y->value) == 0) return make_error_tagged("mod: division by zero");
  // The remainder takes the sign of the dividend: -7 mod 2 is -1 and 7 mod -2 is 1.
  return binary("mod", a, b, mpz_tdiv_r);
}

TaggedVal* kiv_bignum_pow(const TaggedVal* a, int64_t e) {
  const BigNumBox* x = bignum_of(a);
  if (!x) return not_a_bigint("pow");
  if (e < 0) return make_error_tagged("pow: negative exponent");
  // The sign was checked first, because a negative exponent cast to unsigned would become a huge
  // one.
  if (pow_too_large(x->value, static_cast<uint64_t>(e))) return make_error_tagged("pow: result too large");
  return result_of([&](mpz_ptr r) { mpz_pow_ui(r, x->value, static_cast<unsigned long>(e)); });
}

TaggedVal* kiv_bignum_modpow(const TaggedVal* base, const TaggedVal* exponent, const TaggedVal* modulus) {
  const BigNumBox* b = bignum_of(base);
  const BigNumBox* e = bignum_of(exponent);
  const BigNumBox* m = bignum_of(modulus);
  if (!b || !e || !m) return not_a_bigint("modPow");
  if (mpz_sgn(m->value) == 0) return make_error_tagged("modPow: modulus is zero");
  // GMP would take a negative exponent as a request for a modular inverse and fail fatally if none
  // exists.
  if (mpz_sgn(e->value) < 0) return make_error_tagged("modPow: negative exponent");
  // in [0, |modulus|)
  return result_of([&](mpz_ptr r) { mpz_powm(r, b->value, e->value, m->value); });
}

TaggedVal* kiv_bignum_neg(const TaggedVal* a) { return unary("neg", a, mpz_neg); }

TaggedVal* kiv_bignum_abs(const TaggedVal* a) { return unary("abs", a, mpz_abs); }

int32_t kiv_bignum_cmp(const TaggedVal* a, const TaggedVal* b) {
  const BigNumBox* x = bignum_of(a);
  const BigNumBox* y = bignum_of(b);
  if (!x || !y) return 0;
  int c = mpz_cmp(x->value, y->value);
  // mpz_cmp promises only the sign of its result, so it is folded to -1, 0 or 1. Operands that are
  // not BigInts give 0, the same as equal ones.
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int32_t kiv_bignum_sign(const TaggedVal* a) {
  const BigNumBox* x = bignum_of(a);
  return x ? mpz_sgn(x->value) : 0;
}

KivString* kiv_bignum_to_string(const TaggedVal* a) {
  const BigNumBox* x = bignum_of(a);
  return x ? decimal_text(x->value) : make_string("0");
}

KivString* bignum_render(const BigNumBox* b) { return b ? decimal_text(b->value) : make_string("0"); }

TaggedVal* kiv_bignum_to_int64(const TaggedVal* a) {
  const BigNumBox* x = bignum_of(a);
  if (!x) return not_a_bigint("toInt64");
  // GMP's signed conversions work on long, so this has to be as wide as int64_t. The cast in
  // kiv_bignum_from_int64 depends on the same width.
  static_assert(sizeof(long) == 8);
  // Without this test mpz_get_si would silently drop the high bits.
  if (!mpz_fits_slong_p(x->value)) return make_error_tagged("toInt64: value out of Int64 range");
  return box_small_or_new_int64(mpz_get_si(x->value));
}

// The leading 64 bits of the magnitude, scaled back by the bits left out.
double kiv_bignum_to_float64(const TaggedVal* a) {
  const BigNumBox* x = bignum_of(a);
  if (!x || mpz_sgn(x->value) == 0) return 0.0;
  size_t bits = mpz_sizeinbase(x->value, 2);
  size_t dropped = bits > 64 ? bits - 64 : 0;
  // More than 1024 dropped bits means a magnitude far above the largest double, so the result is
  // infinite. The test also keeps the later cast to int in range.
  if (dropped > 1024) return mpz_sgn(x->value) < 0 ? -HUGE_VAL : HUGE_VAL;
  Mpz top;
  mpz_abs(top, x->value);
  mpz_tdiv_q_2exp(top, top, dropped);
  uint64_t lead = 0;
  // At most 64 bits remain, so the export writes exactly one word. For 2^64, which has 65 bits,
  // one is dropped, lead is 2^63 and ldexp doubles it back.
  mpz_export(&lead, nullptr, -1, sizeof lead, 0, 0, top);
  double d = std::ldexp(static_cast<double>(lead), static_cast<int>(dropped));
  return mpz_sgn(x->value) < 0 ? -d : d;
}

void kiv_bignum_retain_box(BigNumBox* b) {
  // Relaxed order is enough, since a caller adding a reference already holds one that keeps the
  // box alive.
  if (b) b->count.fetch_add(1, std::memory_order_relaxed);
}

void kiv_bignum_release_box(BigNumBox* b) {
  if (!b) return;
  if (b->count.fetch_sub(1, std::memory_order_release) != 1) return;
  // Pairs with the release decrements of the other holders, so their last uses of the box happen
  // before it is given back for reuse.
  std::atomic_thread_fence(std::memory_order_acquire);
  give_bignum_payload(b);
}

}  // extern "C"
