// Floating-point maths, the seeded generator and fixed-point text.
#include <atomic>
#include <charconv>
#include <cmath>
#include <ctime>
#include <limits>
#include <string>

#include "kiv/runtime/numbers.h"
#include "number/math_state.hpp"
#include "rt/fault.hpp"
#include "rt/string.hpp"

namespace {

// Zero stands for "not seeded yet", so storing 0 makes the next draw start again from the clock.
std::atomic<uint64_t> SEED{0};

constexpr uint64_t kLcgMultiplier = 6364136223846793005ull;
constexpr uint64_t kLcgIncrement = 1442695040888963407ull;
constexpr int64_t kMaxFixedDecimals = 65535;

// Nanoseconds since the epoch, or a fixed nonzero value when the clock fails or reads before 1970.
uint64_t clock_seed() {
  timespec ts{};
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0) return 12345;
  return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

// Rounds from the exact binary value: 2.675 with two decimals gives "2.67", since the nearest
// double lies just below 2.675. The caller must have bounded `decimals` already.
std::string fixed_text(double x, int64_t decimals) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  // 309 integer digits at most, a sign, a point and the decimals.
  std::string out(size_t(decimals) + 320, '\0');
  auto r = std::to_chars(out.data(), out.data() + out.size(), x, std::chars_format::fixed, int(decimals));
  out.resize(size_t(r.ptr - out.data()));
  return out;
}

}  // namespace

namespace kiv::rt {
uint64_t random_state() { return SEED.load(std::memory_order_relaxed); }
void set_random_state(uint64_t state) { SEED.store(state, std::memory_order_relaxed); }
}  // namespace kiv::rt

extern "C" {

double kiv_math_pi(void) { return 3.141592653589793; }
double kiv_math_e(void) { return 2.718281828459045; }
double kiv_math_infinity(void) { return std::numeric_limits<double>::infinity(); }
double kiv_math_nan(void) { return std::numeric_limits<double>::quiet_NaN(); }
double kiv_math_floor(double x) { return std::floor(x); }
double kiv_math_ceil(double x) { return std::ceil(x); }
double kiv_math_round(double x) { return std::round(x); }
double kiv_math_trunc(double x) { return std::trunc(x); }
double kiv_math_sqrt(double x) { return std::sqrt(x); }
double kiv_math_abs_f64(double x) { return std::fabs(x); }
// Negates in unsigned arithmetic because -x would overflow for the smallest int64; that one input
// comes back unchanged, still negative.
int64_t kiv_math_abs_i64(int64_t x) { return x < 0 ? int64_t(0 - uint64_t(x)) : x; }
bool kiv_math_is_nan(double x) { return std::isnan(x); }
bool kiv_math_is_finite(double x) { return std::isfinite(x); }
// NaN and both zeros fail both comparisons and give 0.
int64_t kiv_math_sign(double x) { return x > 0 ? 1 : (x < 0 ? -1 : 0); }

// One NaN argument yields the other argument; two give NaN. Zeros of either sign compare equal, so
// the sign bit decides: the minimum of 0.0 and -0.0 is -0.0.
double kiv_math_min_f64(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  if (a == b) return std::signbit(a) ? a : b;
  return a < b ? a : b;
}

double kiv_math_max_f64(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  // The opposite choice to the minimum: positive zero wins over negative zero.
  if (a == b) return std::signbit(a) ? b : a;
  return a > b ? a : b;
}

double kiv_math_sin(double x) { return std::sin(x); }
double kiv_math_cos(double x) { return std::cos(x); }
double kiv_math_tan(double x) { return std::tan(x); }
double kiv_math_asin(double x) { return std::asin(x); }
double kiv_math_acos(double x) { return std::acos(x); }
double kiv_math_atan(double x) { return std::atan(x); }
double kiv_math_atan2(double y, double x) { return std::atan2(y, x); }
double kiv_math_exp(double x) { return std::exp(x); }
double kiv_math_log(double x) { return std::log(x); }
double kiv_math_log2(double x) { return std::log2(x); }
double kiv_math_log10(double x) { return std::log10(x); }
double kiv_math_pow(double base, double exponent) { return std::pow(base, exponent); }

// NaN fails both tests and is returned as it is.
double kiv_math_clamp(double x, double lo, double hi) {
  if (x < lo) return lo;
  if (x > hi) return hi;
  return x;
}

double kiv_math_random(void) {
  uint64_t state = SEED.load(std::memory_order_relaxed);
  // A clock seed is used directly for its first draw; after that each draw advances the state
  // modulo 2^64.
  state = state == 0 ? clock_seed() : state * kLcgMultiplier + kLcgIncrement;
  SEED.store(state, std::memory_order_relaxed);
  // Dropping 11 bits leaves 53, which a double holds exactly; dividing by 2^53 then gives a value
  // from 0 up to but not including 1.
  return double(state >> 11) / 9007199254740992.0;
}

KivString* kiv_math_to_fixed(double x, int64_t decimals) {
  // Must come before the formatting, which sizes its buffer from `decimals` and narrows it to int.
  if (decimals < 0 || decimals > kMaxFixedDecimals)
    kiv::rt::runtime_fault("Runtime error: toFixed: decimals must be between 0 and 65535, got " +
                           std::to_string(decimals));
  return kiv::rt::make_string(fixed_text(x, decimals));
}

}  // extern "C"
