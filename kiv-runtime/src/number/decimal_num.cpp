#include "number/decimal_num.h"

#include "number/gmp_alloc.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace kiv::rt::dec {
namespace {

constexpr uint32_t kMaxPow10U128 = 38;

u128 pow10_u128(uint32_t k) {
  u128 p = 1;
  for (uint32_t i = 0; i < k; ++i) p *= 10;
  return p;
}

const u128* pow10_table() {
  static const auto table = [] {
    static u128 t[kMaxPow10U128 + 1];
    for (uint32_t i = 0; i <= kMaxPow10U128; ++i) t[i] = pow10_u128(i);
    return t;
  }();
  return table;
}

u128 p10(uint32_t k) { return pow10_table()[k]; }

// half: sign of (remainder - divisor/2); inexact: remainder nonzero.
bool rounds_up(Rounding mode, bool neg, bool q_odd, int half, bool inexact) {
  switch (mode) {
    case Rounding::Down: return false;
    case Rounding::Floor: return inexact && neg;
    case Rounding::Ceil: return inexact && !neg;
    case Rounding::HalfUp: return inexact && half >= 0;
    case Rounding::HalfEven: return half > 0 || (half == 0 && q_odd);
  }
  return false;
}

u128 divide_rounded(u128 n, u128 d, Rounding mode, bool neg, bool* inexact_out = nullptr) {
  u128 q = n / d, r = n % d;
  u128 rest = d - r;
  int half = r > rest ? 1 : (r == rest ? 0 : -1);
  if (inexact_out) *inexact_out = r != 0;
  return q + (rounds_up(mode, neg, q & 1, half, r != 0) ? 1 : 0);
}

// q = round(n / d); r tells whether the division was exact.
void divide_rounded(mpz_ptr q, mpz_srcptr n, mpz_srcptr d, Rounding mode, bool neg, bool* inexact_out = nullptr) {
  Mpz r, twice;
  mpz_tdiv_qr(q, r, n, d);
  mpz_mul_2exp(twice, r, 1);
  int c = mpz_cmp(twice, d);
  int half = c > 0 ? 1 : (c == 0 ? 0 : -1);
  bool inexact = mpz_sgn(r.v) != 0;
  if (inexact_out) *inexact_out = inexact;
  if (rounds_up(mode, neg, mpz_odd_p(q), half, inexact)) mpz_add_ui(q, q, 1);
}

void mpz_from_u128(mpz_ptr z, u128 v) {
  mpz_set_ui(z, uint64_t(v >> 64));
  mpz_mul_2exp(z, z, 64);
  mpz_add_ui(z, z, uint64_t(v));
}

bool mpz_to_coef(mpz_srcptr z, u128* out) {
  if (mpz_sizeinbase(z, 2) > 96) return false;
  uint64_t words[2] = {0, 0};
  size_t count = 0;
  mpz_export(words, &count, -1, sizeof(uint64_t), 0, 0, z);
  *out = (u128(words[1]) << 64) | words[0];
  return *out < kCoefLimit;
}

void mpz_pow10(mpz_ptr z, uint64_t k) { mpz_ui_pow_ui(z, 10, k); }

// Brings the exact value w * 10^-scale into range: the finest scale <= 28
// whose rounded coefficient is below 2^96.
std::optional<Dec> fit_mpz(mpz_srcptr w_in, int64_t scale, bool neg, Rounding mode) {
  Mpz w;
  mpz_set(w, w_in);
  if (scale < 0) {
    if (mpz_sgn(w.v) == 0) return Dec{0, 0, neg};
    if (-scale > 40) return std::nullopt;
    Mpz f;
    mpz_pow10(f, uint64_t(-scale));
    mpz_mul(w, w, f);
    scale = 0;
  }
  int64_t digits = int64_t(mpz_sizeinbase(w, 10));
  int64_t k = scale > kMaxScale ? scale - kMaxScale : 0;
  if (digits - k > 30) k = digits - 30;
  for (;; ++k) {
    if (k > scale) return std::nullopt;
    u128 coef = 0;
    if (k > digits + 1) {
      // w < 10^(k-1): the quotient is 0 and the remainder below half.
      bool up = rounds_up(mode, neg, false, -1, mpz_sgn(w.v) != 0);
      coef = up ? 1 : 0;
    } else {
      Mpz q, d;
      mpz_pow10(d, uint64_t(k));
      divide_rounded(q, w, d, mode, neg);
      if (!mpz_to_coef(q, &coef)) continue;
    }
    return Dec{coef, uint32_t(scale - k), neg};
  }
}

std::optional<Dec> fit_u128(u128 w, uint32_t scale, bool neg, Rounding mode) {
  if (w < kCoefLimit && scale <= kMaxScale) return Dec{w, scale, neg};
  uint32_t k = scale > kMaxScale ? scale - kMaxScale : 0;
  for (;; ++k) {
    if (k > scale) return std::nullopt;
    u128 coef;
    if (k > kMaxPow10U128) {
      coef = rounds_up(mode, neg, false, -1, w != 0) ? 1 : 0;
    } else {
      coef = divide_rounded(w, p10(k), mode, neg);
    }
    if (coef < kCoefLimit) return Dec{coef, scale - k, neg};
  }
}

constexpr uint32_t kMaxProductScale = 2 * kMaxScale;

struct Pow10Limbs {
  mp_limb_t limbs[3];
  mp_size_t n;
};

const Pow10Limbs& pow10_limbs(uint32_t k) {
  static const auto table = [] {
    static Pow10Limbs t[kMaxProductScale + 1];
    Pow10Limbs cur{{1, 0, 0}, 1};
    for (uint32_t i = 0; i <= kMaxProductScale; ++i) {
      t[i] = cur;
      mp_limb_t carry = mpn_mul_1(cur.limbs, cur.limbs, cur.n, 10);
      if (carry) cur.limbs[cur.n++] = carry;
    }
    return t;
  }();
  return table[k];
}

// The product of two coefficients (up to 192 bits) brought into range like
// fit_mpz, on stack limbs: products are the hot path of repeated powers.
std::optional<Dec> fit_product(u128 a, u128 b, uint32_t scale, bool neg) {
  static_assert(sizeof(mp_limb_t) == 8);
  mp_limb_t x[2] = {mp_limb_t(a), mp_limb_t(a >> 64)};
  mp_limb_t y[2] = {mp_limb_t(b), mp_limb_t(b >> 64)};
  mp_limb_t p[4];
  mpn_mul_n(p, x, y, 2);
  mp_size_t pn = 4;
  while (pn > 0 && p[pn - 1] == 0) --pn;
  uint32_t k = scale > kMaxScale ? scale - kMaxScale : 0;
  for (;; ++k) {
    if (k > scale) return std::nullopt;
    if (k > kMaxProductScale) return std::nullopt;  // never: scale <= 56
    const Pow10Limbs& d10 = pow10_limbs(k);
    const mp_limb_t* d = d10.limbs;
    mp_size_t dn = d10.n;
    mp_limb_t q[4] = {0, 0, 0, 0}, r[3] = {0, 0, 0};
    bool up = false;
    if (pn < dn) {  // below the divisor: quotient 0
      std::memcpy(r, p, size_t(pn) * sizeof(mp_limb_t));
    } else {
      mpn_tdiv_qr(q, r, 0, p, pn, d, dn);
    }
    bool inexact = !mpn_zero_p(r, dn);
    mp_limb_t twice[4] = {0, 0, 0, 0};
    twice[dn] = mpn_lshift(twice, r, dn, 1);
    int c = twice[dn] ? 1 : mpn_cmp(twice, d, dn);
    up = rounds_up(Rounding::HalfEven, neg, q[0] & 1, c > 0 ? 1 : (c == 0 ? 0 : -1), inexact);
    if (up) mpn_add_1(q, q, 4, 1);
    if (q[3] || q[2] || (q[1] >> 32)) continue;
    return Dec{(u128(q[1]) << 64) | q[0], scale - k, neg};
  }
}

// a * 10^k into u128 when it fits.
bool scale_up_u128(u128 a, uint32_t k, u128* out) {
  if (k > kMaxPow10U128) return a == 0 ? (*out = 0, true) : false;
  return !__builtin_mul_overflow(a, p10(k), out);
}

void scaled_mpz(mpz_ptr z, u128 coef, uint32_t k) {
  mpz_from_u128(z, coef);
  if (k) {
    Mpz f;
    mpz_pow10(f, k);
    mpz_mul(z, z, f);
  }
}

std::optional<Dec> add_signed(const Dec& a, bool b_neg, const Dec& b) {
  uint32_t s = a.scale > b.scale ? a.scale : b.scale;
  u128 x, y;
  if (scale_up_u128(a.coef, s - a.scale, &x) && scale_up_u128(b.coef, s - b.scale, &y) && x < (u128(1) << 127) &&
      y < (u128(1) << 127)) {
    if (a.neg == b_neg) return fit_u128(x + y, s, a.neg, Rounding::HalfEven);
    if (x >= y) return fit_u128(x - y, s, x == y ? false : a.neg, Rounding::HalfEven);
    return fit_u128(y - x, s, b_neg, Rounding::HalfEven);
  }
  Mpz mx, my, sum;
  scaled_mpz(mx, a.coef, s - a.scale);
  scaled_mpz(my, b.coef, s - b.scale);
  if (a.neg) mpz_neg(mx, mx);
  if (b_neg) mpz_neg(my, my);
  mpz_add(sum, mx, my);
  bool neg = mpz_sgn(sum.v) < 0;
  mpz_abs(sum, sum);
  return fit_mpz(sum, s, neg, Rounding::HalfEven);
}

struct Numeral {
  bool neg = false;
  std::string_view int_digits, frac_digits;
  int64_t exponent = 0;
  bool has_exponent = false;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::optional<Numeral> read_numeral(std::string_view t, bool allow_exponent) {
  Numeral n;
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) n.neg = t[i++] == '-';
  size_t start = i;
  while (i < t.size() && is_digit(t[i])) ++i;
  n.int_digits = t.substr(start, i - start);
  if (i < t.size() && t[i] == '.') {
    size_t f = ++i;
    while (i < t.size() && is_digit(t[i])) ++i;
    n.frac_digits = t.substr(f, i - f);
  }
  if (n.int_digits.empty() && n.frac_digits.empty()) return std::nullopt;
  if (allow_exponent && i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool eneg = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) eneg = t[i++] == '-';
    size_t e = i;
    int64_t v = 0;
    while (i < t.size() && is_digit(t[i])) {
      if (v < 1000000000) v = v * 10 + (t[i] - '0');  // saturates: beyond any scale
      ++i;
    }
    if (i == e) return std::nullopt;
    n.exponent = eneg ? -v : v;
    n.has_exponent = true;
  }
  if (i != t.size()) return std::nullopt;
  return n;
}

void numeral_coef(mpz_ptr z, const Numeral& n) {
  std::string digits;
  digits.reserve(n.int_digits.size() + n.frac_digits.size());
  digits.append(n.int_digits).append(n.frac_digits);
  size_t nz = digits.find_first_not_of('0');
  if (nz == std::string::npos) {
    mpz_set_ui(z, 0);
    return;
  }
  mpz_set_str(z, digits.c_str() + nz, 10);
}

}  // namespace

Rounding rounding_from_mode(int32_t mode) { return mode >= 0 && mode <= 4 ? Rounding(mode) : Rounding::HalfEven; }

Dec96 pack(const Dec& d) {
  Dec96 p;
  p.lo = uint32_t(d.coef);
  p.mid = uint32_t(d.coef >> 32);
  p.hi = uint32_t(d.coef >> 64);
  p.flags = (d.scale << 16) | (d.neg ? 0x80000000u : 0u);
  return p;
}

Dec unpack(const Dec96& p) {
  Dec d;
  d.coef = (u128(p.hi) << 64) | (u128(p.mid) << 32) | p.lo;
  d.scale = (p.flags >> 16) & 0xFF;
  d.neg = (p.flags & 0x80000000u) != 0;
  return d;
}

Dec from_i64(int64_t v) {
  uint64_t mag = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
  return Dec{mag, 0, v < 0};
}

std::optional<Dec> parse_exact(std::string_view text) {
  auto n = read_numeral(text, false);
  if (!n || n->frac_digits.size() > kMaxScale) return std::nullopt;
  u128 coef = 0;
  for (std::string_view part : {n->int_digits, n->frac_digits}) {
    for (char c : part) {
      if (__builtin_mul_overflow(coef, u128(10), &coef)) return std::nullopt;
      coef += u128(c - '0');
      if (coef >= kCoefLimit) return std::nullopt;
    }
  }
  return Dec{coef, uint32_t(n->frac_digits.size()), n->neg};
}

std::optional<Dec> parse_rounded(std::string_view text) {
  auto n = read_numeral(text, false);
  if (!n) return std::nullopt;
  Mpz w;
  numeral_coef(w, *n);
  return fit_mpz(w, int64_t(n->frac_digits.size()), n->neg, Rounding::HalfEven);
}

std::optional<Dec> parse_scientific(std::string_view text) {
  auto n = read_numeral(text, true);
  if (!n || !n->has_exponent) return std::nullopt;
  Mpz w;
  numeral_coef(w, *n);
  return fit_mpz(w, int64_t(n->frac_digits.size()) - n->exponent, n->neg, Rounding::HalfEven);
}

std::optional<Dec> add(const Dec& a, const Dec& b) { return add_signed(a, b.neg, b); }

std::optional<Dec> sub(const Dec& a, const Dec& b) { return add_signed(a, !b.neg, b); }

std::optional<Dec> mul(const Dec& a, const Dec& b) {
  bool neg = a.neg != b.neg;
  uint32_t s = a.scale + b.scale;
  u128 p;
  if (!__builtin_mul_overflow(a.coef, b.coef, &p)) return fit_u128(p, s, neg, Rounding::HalfEven);
  return fit_product(a.coef, b.coef, s, neg);
}

std::optional<Dec> div(const Dec& a, const Dec& b, int32_t scale_req, Rounding mode) {
  bool neg = a.neg != b.neg;
  if (a.is_zero()) return Dec{0, 0, false};
  int32_t natural = int32_t(a.scale) - int32_t(b.scale);
  if (natural < 0) natural = 0;
  int32_t s = scale_req < 0 ? 0 : (scale_req > int32_t(kMaxScale) ? int32_t(kMaxScale) : scale_req);
  for (;; --s) {
    if (s < 0) return std::nullopt;
    // a.coef * 10^-sa / (b.coef * 10^-sb) at scale s: a.coef * 10^e / b.coef.
    int32_t e = s - int32_t(a.scale) + int32_t(b.scale);
    u128 q = 0;
    bool inexact = false, fits = false;
    u128 num, den;
    if (e >= 0 ? scale_up_u128(a.coef, uint32_t(e), &num) && (den = b.coef, true)
               : scale_up_u128(b.coef, uint32_t(-e), &den) && (num = a.coef, true)) {
      q = divide_rounded(num, den, mode, neg, &inexact);
      fits = q < kCoefLimit;
    } else {
      Mpz n, d, mq;
      if (e >= 0) {
        scaled_mpz(n, a.coef, uint32_t(e));
        mpz_from_u128(d, b.coef);
      } else {
        mpz_from_u128(n, a.coef);
        scaled_mpz(d, b.coef, uint32_t(-e));
      }
      divide_rounded(mq, n, d, mode, neg, &inexact);
      fits = mpz_to_coef(mq, &q);
    }
    if (!fits) continue;
    Dec r{q, uint32_t(s), neg};
    if (!inexact) {
      while (int32_t(r.scale) > natural && r.coef % 10 == 0) {
        r.coef /= 10;
        --r.scale;
      }
    }
    return r;
  }
}

namespace {

using i128 = __int128;

bool same_magnitude(const Dec& a, const Dec& b) { return a.coef == b.coef && a.scale == b.scale; }

// The longest run of steps, from magnitude x at `scale`, in which every
// product by |d| adds exactly `delta`. With 0 < |d| < 2 the amount a product
// adds is monotone in the operand, so a run is valid when its last step is.
int64_t run_length(u128 x, uint32_t scale, i128 delta, int64_t limit, const Dec& mag_d) {
  auto valid = [&](int64_t j) {
    i128 before = i128(x) + delta * (j - 1);
    i128 after = before + delta;
    if (before <= 0 || after <= 0 || after >= i128(kCoefLimit)) return false;
    std::optional<Dec> p = mul(Dec{u128(before), scale, false}, mag_d);
    return p && p->scale == scale && i128(p->coef) == after;
  };
  int64_t good = 0, step = 1;
  while (good + step <= limit && valid(good + step)) {
    good += step;
    step *= 2;
  }
  while (step > 1) {
    step /= 2;
    if (good + step <= limit && valid(good + step)) good += step;
  }
  return good;
}

// Above this exponent a power is rounded once from its exact value instead of
// multiplied out e times.
constexpr int32_t kStepwisePowLimit = 1000;

// A positive binary number m * 2^exp, m of at most the working precision in
// bits. Bounds are cut toward zero (lower) or away from it (upper), so a
// lower bound stays below the exact value and an upper one above it.
struct BinBound {
  Mpz m;
  int64_t exp = 0;
  // x < 2^top and x >= 2^(top - 1).
  int64_t top() const { return int64_t(mpz_sizeinbase(m, 2)) + exp; }
};

void cut_to(BinBound& x, size_t bits, bool upper) {
  size_t have = mpz_sizeinbase(x.m, 2);
  if (have <= bits) return;
  size_t drop = have - bits;
  if (upper) mpz_cdiv_q_2exp(x.m, x.m, drop);
  else mpz_fdiv_q_2exp(x.m, x.m, drop);
  x.exp += int64_t(drop);
}

// c / 10^k from below or above.
void bound_of(BinBound& x, u128 c, uint32_t k, size_t bits, bool upper) {
  Mpz num, den;
  mpz_from_u128(num, c);
  mpz_mul_2exp(num, num, bits);
  mpz_pow10(den, k);
  if (upper) mpz_cdiv_q(x.m, num, den);
  else mpz_fdiv_q(x.m, num, den);
  x.exp = -int64_t(bits);
  cut_to(x, bits, upper);
}

// x^e from below or above, by squaring: about 2 log2(e) products, each cut
// the same way.
void power_bound(BinBound& out, const BinBound& x, uint32_t e, size_t bits, bool upper) {
  BinBound square;
  mpz_set(square.m, x.m);
  square.exp = x.exp;
  mpz_set_ui(out.m, 1);
  out.exp = 0;
  for (;;) {
    if (e & 1) {
      mpz_mul(out.m, out.m, square.m);
      out.exp += square.exp;
      cut_to(out, bits, upper);
    }
    e >>= 1;
    if (e == 0) return;
    mpz_mul(square.m, square.m, square.m);
    square.exp *= 2;
    cut_to(square, bits, upper);
  }
}

// floor(2 x 10^s): its low bit says on which side of a half x 10^s lies.
void doubled_at_scale(mpz_ptr out, const BinBound& x, uint32_t s) {
  mpz_pow10(out, s);
  mpz_mul(out, out, x.m);
  int64_t shift = x.exp + 1;
  if (shift >= 0) mpz_mul_2exp(out, out, mp_bitcnt_t(shift));
  else mpz_fdiv_q_2exp(out, out, mp_bitcnt_t(-shift));
}

enum class Fit { Fits, TooLarge, Undecided };

// Whether both bounds round (half-even) to one coefficient below 2^96 at
// scale s. The exact power is never a tie: its last digit lies far below
// scale 28 (see pow_rounded_once).
Fit fit_at_scale(const BinBound& lo, const BinBound& hi, uint32_t s, u128* coef) {
  Mpz twice_lo, twice_hi, limit;
  doubled_at_scale(twice_lo, lo, s);
  doubled_at_scale(twice_hi, hi, s);
  mpz_add_ui(twice_lo, twice_lo, 1);
  mpz_fdiv_q_2exp(twice_lo, twice_lo, 1);
  mpz_add_ui(twice_hi, twice_hi, 1);
  mpz_fdiv_q_2exp(twice_hi, twice_hi, 1);
  u128 c_lo = 0, c_hi = 0;
  if (!mpz_to_coef(twice_lo, &c_lo)) return Fit::TooLarge;
  if (!mpz_to_coef(twice_hi, &c_hi) || c_lo != c_hi) return Fit::Undecided;
  *coef = c_lo;
  return Fit::Fits;
}

// d^e for e above kStepwisePowLimit, rounded once (half-even) to the finest
// scale <= 28 whose coefficient fits, as a product is. Without trailing zeros
// d is c / 10^k; for k = 0 the power is exact (1) or far beyond 2^96, and for
// k > 0 it has e * k > 1000 fractional digits, the last one nonzero, so it is
// neither exact nor a tie at any scale <= 28, and bounds that are close
// enough always decide it.
std::optional<Dec> pow_rounded_once(const Dec& d, uint32_t e) {
  bool neg = d.neg && (e & 1);
  uint64_t exact_scale = uint64_t(e) * d.scale;
  uint32_t finest = exact_scale > kMaxScale ? kMaxScale : uint32_t(exact_scale);
  if (d.is_zero()) return Dec{0, finest, neg};
  u128 c = d.coef;
  uint32_t k = d.scale;
  while (k > 0 && c % 10 == 0) {
    c /= 10;
    --k;
  }
  if (k == 0) {
    if (c != 1) return std::nullopt;
    return Dec{p10(finest), finest, neg};
  }
  constexpr size_t kMaxBits = size_t(1) << 16;
  for (size_t bits = 192;; bits *= 2) {
    BinBound base_lo, base_hi, lo, hi;
    bound_of(base_lo, c, k, bits, false);
    bound_of(base_hi, c, k, bits, true);
    power_bound(lo, base_lo, e, bits, false);
    power_bound(hi, base_hi, e, bits, true);
    if (lo.top() > 97) return std::nullopt;              // at least 2^97: no scale holds it
    if (hi.top() <= -96) return Dec{0, kMaxScale, neg};  // below 2^-96: 0 at scale 28
    // Past the precision cap (never reached in practice) the lower bound
    // decides alone.
    const BinBound& upper = bits < kMaxBits ? hi : lo;
    bool undecided = false;
    for (int64_t s = kMaxScale; s >= 0 && !undecided; --s) {
      u128 coef = 0;
      Fit fit = fit_at_scale(lo, upper, uint32_t(s), &coef);
      if (fit == Fit::Fits) return Dec{coef, uint32_t(s), neg};
      undecided = fit == Fit::Undecided;
    }
    if (!undecided) return std::nullopt;
  }
}

}  // namespace

std::optional<Dec> pow(const Dec& d, int32_t e, bool skip_runs) {
  if (e > kStepwisePowLimit) return pow_rounded_once(d, uint32_t(e));
  Dec mag_d{d.coef, d.scale, false};
  bool monotone = skip_runs && !d.is_zero() && cmp(mag_d, Dec{2, 0, false}) < 0;
  Dec r{1, 0, false};
  int64_t done = 0;
  while (done < e) {
    std::optional<Dec> p = mul(r, d);
    if (!p) return std::nullopt;
    ++done;
    int64_t remaining = int64_t(e) - done;
    bool flips_odd = d.neg && (remaining & 1);
    if (p->is_zero()) {  // only the scale still grows
      int64_t s = int64_t(p->scale) + remaining * int64_t(d.scale);
      p->scale = uint32_t(s > kMaxScale ? kMaxScale : s);
      p->neg = p->neg != flips_odd;
      return p;
    }
    if (remaining > 0 && same_magnitude(*p, r)) {  // only the sign may alternate
      p->neg = p->neg != flips_odd;
      return p;
    }
    if (monotone && remaining > 0 && p->scale == r.scale) {
      i128 delta = i128(p->coef) - i128(r.coef);
      int64_t run = run_length(p->coef, p->scale, delta, remaining, mag_d);
      p->coef = u128(i128(p->coef) + delta * run);
      p->neg = p->neg != (d.neg && (run & 1));
      done += run;
    }
    r = *p;
  }
  return r;
}

Dec round_to(const Dec& d, int32_t scale, Rounding mode) {
  uint32_t s = scale < 0 ? 0 : uint32_t(scale);
  if (d.scale <= s) return d;
  u128 q = divide_rounded(d.coef, p10(d.scale - s), mode, d.neg);
  return Dec{q, s, d.neg};
}

Dec set_scale(const Dec& d, int32_t scale, Rounding mode) {
  Dec r = round_to(d, scale, mode);
  uint32_t want = scale < 0 ? 0 : (scale > int32_t(kMaxScale) ? kMaxScale : uint32_t(scale));
  while (r.scale < want && r.coef * 10 < kCoefLimit) {
    r.coef *= 10;
    ++r.scale;
  }
  return r;
}

int cmp(const Dec& a, const Dec& b) {
  int sa = a.is_zero() ? 0 : (a.neg ? -1 : 1);
  int sb = b.is_zero() ? 0 : (b.neg ? -1 : 1);
  if (sa != sb) return sa < sb ? -1 : 1;
  if (sa == 0) return 0;
  uint32_t s = a.scale > b.scale ? a.scale : b.scale;
  int mag;
  u128 x, y;
  if (scale_up_u128(a.coef, s - a.scale, &x) && scale_up_u128(b.coef, s - b.scale, &y)) {
    mag = x < y ? -1 : (x > y ? 1 : 0);
  } else {
    Mpz mx, my;
    scaled_mpz(mx, a.coef, s - a.scale);
    scaled_mpz(my, b.coef, s - b.scale);
    int c = mpz_cmp(mx, my);
    mag = c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  return sa < 0 ? -mag : mag;
}

ToI64 to_i64(const Dec& d) {
  ToI64 r;
  u128 unit = p10(d.scale);
  if (d.coef % unit != 0) {
    r.fractional = true;
    return r;
  }
  u128 whole = d.coef / unit;
  u128 limit = d.neg ? (u128(1) << 63) : (u128(1) << 63) - 1;
  if (whole > limit) {
    r.out_of_range = true;
    return r;
  }
  r.value = d.neg ? int64_t(uint64_t(0) - uint64_t(whole)) : int64_t(whole);
  return r;
}

std::optional<Dec> from_double(double v) {
  if (!std::isfinite(v)) return std::nullopt;
  bool neg = std::signbit(v) && v != 0.0;
  if (v == 0.0) return Dec{0, 0, false};
  int e2 = 0;
  double frac = std::frexp(std::fabs(v), &e2);  // |v| = frac * 2^e2, frac in [0.5, 1)
  uint64_t m = uint64_t(std::ldexp(frac, 53));
  e2 -= 53;
  Mpz w;
  mpz_set_ui(w, m);
  if (e2 >= 0) {
    mpz_mul_2exp(w, w, uint64_t(e2));
    u128 coef;
    if (!mpz_to_coef(w, &coef)) return std::nullopt;
    return Dec{coef, 0, neg};
  }
  // m / 2^k == m * 5^k / 10^k exactly.
  uint64_t k = uint64_t(-e2);
  Mpz five;
  mpz_ui_pow_ui(five, 5, k);
  mpz_mul(w, w, five);
  auto d = fit_mpz(w, int64_t(k), neg, Rounding::HalfEven);
  while (d && d->scale > 0 && d->coef % 10 == 0) {
    d->coef /= 10;
    --d->scale;
  }
  return d;
}

// Correctly rounded and locale-free, through the decimal text.
double to_double(const Dec& d) {
  std::string t = to_text(d);
  double v = 0.0;
  std::from_chars(t.data(), t.data() + t.size(), v);
  return v;
}

std::string to_text(const Dec& d) {
  char buf[48];
  int n = 0;
  u128 c = d.coef;
  do {
    buf[n++] = char('0' + int(c % 10));
    c /= 10;
  } while (c);
  while (n < int(d.scale) + 1) buf[n++] = '0';
  std::string out;
  out.reserve(size_t(n) + 2);
  if (d.neg && d.coef != 0) out.push_back('-');
  for (int i = n - 1; i >= 0; --i) {
    out.push_back(buf[i]);
    if (i == int(d.scale) && i != 0) out.push_back('.');
  }
  return out;
}

}  // namespace kiv::rt::dec
