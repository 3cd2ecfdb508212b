// The 96-bit decimal: an unsigned coefficient below 2^96 scaled by 10^-scale
// (scale 0..28) with a sign. Pure arithmetic, no boxes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::rt::dec {

using u128 = unsigned __int128;

inline constexpr uint32_t kMaxScale = 28;
inline constexpr u128 kCoefLimit = u128(1) << 96;  // exclusive

enum class Rounding : int { HalfUp = 0, HalfEven = 1, Floor = 2, Ceil = 3, Down = 4 };

// Out-of-range modes behave as half-even.
Rounding rounding_from_mode(int32_t mode);

struct Dec {
  u128 coef = 0;
  uint32_t scale = 0;
  bool neg = false;

  bool is_zero() const { return coef == 0; }
};

// Stored form inside a box: 16 bytes, 4-byte aligned.
struct Dec96 {
  uint32_t lo, mid, hi;
  uint32_t flags;  // bits 16..23 scale, bit 31 sign
};
static_assert(sizeof(Dec96) == 16 && alignof(Dec96) == 4);

Dec96 pack(const Dec& d);
Dec unpack(const Dec96& d);

Dec from_i64(int64_t v);

// Exact parse: keeps the written scale; fails when the digits do not fit.
std::optional<Dec> parse_exact(std::string_view text);
// As parse_exact, but rounds away excess fractional digits (half-even).
std::optional<Dec> parse_rounded(std::string_view text);
// Mantissa with an e/E exponent; may lose digits below scale 28.
std::optional<Dec> parse_scientific(std::string_view text);

// Exact where the result fits; otherwise rounded half-even to the finest
// scale that does. nullopt when even scale 0 cannot hold it.
std::optional<Dec> add(const Dec& a, const Dec& b);
std::optional<Dec> sub(const Dec& a, const Dec& b);
std::optional<Dec> mul(const Dec& a, const Dec& b);

// a / b rounded once with `mode` to `scale` fractional digits (0..28, finer
// requests clamp to 28). An exact quotient keeps no more digits than it
// needs beyond the dividend's scale less the divisor's. When the quotient is
// too large for that scale the finest scale that holds it is used. b nonzero.
std::optional<Dec> div(const Dec& a, const Dec& b, int32_t scale, Rounding mode);

// Rounds to at most `scale` fractional digits; never adds digits.
Dec round_to(const Dec& d, int32_t scale, Rounding mode);
// Rounds, then pads with trailing zeros up to `scale` (at most 28) as far as
// the coefficient holds them.
Dec set_scale(const Dec& d, int32_t scale, Rounding mode);

// d^e (e >= 0). Up to e = 1000 by repeated multiplication, each product
// rounded as mul rounds it; it stops once the result settles (zero, or a
// magnitude that no longer changes) and, with `skip_runs`, steps over runs
// where every product adds the same amount, which gives the same result in
// far fewer products. Above 1000 the exact power rounded once, as mul rounds
// a product, in O(log e) multiplications. nullopt when the result (or, up to
// 1000, a product) leaves the range.
std::optional<Dec> pow(const Dec& d, int32_t e, bool skip_runs = true);

int cmp(const Dec& a, const Dec& b);

// Whole-number value when there is no fractional part; `fractional` is set
// when there is one, `out_of_range` when the integer does not fit an int64.
struct ToI64 {
  int64_t value = 0;
  bool fractional = false;
  bool out_of_range = false;
};
ToI64 to_i64(const Dec& d);

std::optional<Dec> from_double(double v);
double to_double(const Dec& d);

std::string to_text(const Dec& d);

}  // namespace kiv::rt::dec
