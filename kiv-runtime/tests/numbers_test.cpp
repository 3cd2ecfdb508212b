/*
 * Checks the runtime's number functions: parsing text to integers and floats, narrowing and bit
 * casts, rounding, fixed-decimal printing and the seeded random generator. Parsing is table
 * driven, with each integer text sent through the parsers of all widths so that their differing
 * ranges stand side by side. Where equality would hide a difference, as with NaN and the two
 * zeros, the tests look at the sign bit, the raw bits or isnan. The generator keeps its state
 * between calls, so its test sets that state before it draws.
 */
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include <ctime>

#include "data_test_support.hpp"
#include "number/math_state.hpp"

using namespace kiv::rt;
using namespace kiv::rt::test;

namespace {

// Each integer parser's verdict on one text: nullopt when invalid.
struct IntVerdicts {
  // The field order is the column order of the table below. The narrower types fit in int64_t,
  // while UInt64 needs a type of its own, because 18446744073709551615 does not.
  std::optional<int64_t> i32, i64, u8, u16, u32;
  std::optional<uint64_t> u64;
};

IntVerdicts parse_all(const KivString* s) {
  // Takes over the returned box and frees it on return; null is the parser's way of saying the
  // text is invalid.
  auto opt = [](TaggedVal* v) -> std::optional<int64_t> {
    if (v == nullptr) return std::nullopt;
    OwnedVal owned(v);
    // An Int32 payload is read through its low 32 bits, so that -1 keeps its sign whatever the
    // upper half holds.
    return v->tag == KIV_TAG_INT32 ? int64_t(int32_t(v->payload)) : int64_t(v->payload);
  };
  IntVerdicts r;
  r.i32 = opt(kiv_try_parse_int32(s));
  r.i64 = opt(kiv_try_parse_int64(s));
  r.u8 = opt(kiv_try_parse_uint8(s));
  r.u16 = opt(kiv_try_parse_uint16(s));
  r.u32 = opt(kiv_try_parse_uint32(s));
  // Handled apart from the others, because opt would squeeze the value through int64_t. The
  // payload is read before the release, and the release also runs with null when the text is
  // invalid.
  TaggedVal* u = kiv_try_parse_uint64(s);
  if (u) r.u64 = u->payload;
  kiv_tagged_release(u);
  return r;
}

constexpr std::nullopt_t no = std::nullopt;

TEST(NumberParse, IntegerGrammarAndRanges) {
  // Whitespace is trimmed at both ends but not inside, and that includes the non-ASCII spaces
  // U+3000 and U+00A0. One sign is allowed, yet the unsigned parsers refuse any minus, even in
  // "-0". The U+3000 literal is split before the 5 because "\x805" would be read as one escape.
  struct Case {
    const char* text;
    IntVerdicts expected;
  } cases[] = {
      {" 42\n", {42, 42, 42, 42, 42, 42}},
      {"4 2", {no, no, no, no, no, no}},
      {"+7", {7, 7, 7, 7, 7, 7}},
      {"+", {no, no, no, no, no, no}},
      {"-", {no, no, no, no, no, no}},
      {"+-7", {no, no, no, no, no, no}},
      {"-0", {0, 0, no, no, no, no}},
      {"-1", {-1, -1, no, no, no, no}},
      {"007", {7, 7, 7, 7, 7, 7}},
      {"2147483647", {2147483647, 2147483647, no, no, 2147483647, 2147483647}},
      {"2147483648", {no, 2147483648, no, no, 2147483648, 2147483648}},
      {"-2147483648", {-2147483648LL, -2147483648LL, no, no, no, no}},
      {"256", {256, 256, no, 256, 256, 256}},
      {"65536", {65536, 65536, no, no, 65536, 65536}},
      {"4294967296", {no, 4294967296, no, no, no, 4294967296}},
      {"9223372036854775807", {no, 9223372036854775807LL, no, no, no, 9223372036854775807ULL}},
      {"-9223372036854775808", {no, std::numeric_limits<int64_t>::min(), no, no, no, no}},
      {"-9223372036854775809", {no, no, no, no, no, no}},
      {"18446744073709551615", {no, no, no, no, no, 18446744073709551615ULL}},
      {"18446744073709551616", {no, no, no, no, no, no}},
      {"0x10", {no, no, no, no, no, no}},
      {"1_000", {no, no, no, no, no, no}},
      {"1e3", {no, no, no, no, no, no}},
      {"1.0", {no, no, no, no, no, no}},
      {"", {no, no, no, no, no, no}},
      {"\xE3\x80\x80"
       "5\xC2\xA0",
       {5, 5, 5, 5, 5, 5}},
      {"\xEF\xBC\x95", {no, no, no, no, no, no}},  // a full-width digit is no ASCII digit
  };
  for (const auto& c : cases) {
    OwnedString s(c.text);
    IntVerdicts got = parse_all(s.get());
    EXPECT_EQ(got.i32, c.expected.i32) << "'" << c.text << "' Int32";
    EXPECT_EQ(got.i64, c.expected.i64) << "'" << c.text << "' Int64";
    EXPECT_EQ(got.u8, c.expected.u8) << "'" << c.text << "' UInt8";
    EXPECT_EQ(got.u16, c.expected.u16) << "'" << c.text << "' UInt16";
    EXPECT_EQ(got.u32, c.expected.u32) << "'" << c.text << "' UInt32";
    EXPECT_EQ(got.u64, c.expected.u64) << "'" << c.text << "' UInt64";
    EXPECT_EQ(kiv_is_int32(s.get()), c.expected.i32.has_value()) << c.text;
    // The direct parsers answer 0 for invalid text, so only the try form or kiv_is_int32 can tell
    // "0" from a bad text.
    EXPECT_EQ(kiv_parse_int32(s.get()), c.expected.i32.value_or(0)) << c.text;
    EXPECT_EQ(kiv_parse_uint64(s.get()), c.expected.u64.value_or(0)) << c.text;
  }
}

TEST(NumberParse, TryFormsBoxLikeTheBoxMakers) {
  OwnedString s200("200"), s70000("70000"), s1("1");
  // The cache starts at -128, so 200 sits at index 328. Small UInt8 results are these shared
  // boxes, not new ones.
  EXPECT_EQ(kiv_try_parse_uint8(s200.get()), &INT32_CACHE[200 + 128]);
  OwnedVal big(kiv_try_parse_uint32(s70000.get()));
  EXPECT_FALSE(is_cache_box(big.get()));
  // 70000 lies outside the cache, and a UInt32 can exceed Int32, so the box is tagged Int64.
  EXPECT_EQ(big.get()->tag, KIV_TAG_INT64);
  OwnedVal a(kiv_try_parse_uint64(s1.get())), b(kiv_try_parse_uint64(s1.get()));
  // UInt64 results are not shared: even the value 1 gets a new box on each call.
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(a.get()->tag, KIV_TAG_UINT64);
}

TEST(NumberParse, FloatGrammar) {
  const double inf = std::numeric_limits<double>::infinity();
  // The two widths have separate columns because they can differ. 1e39 fits a double but exceeds
  // the largest float, about 3.4e38, and becomes infinite, while 4.9e-324 is the smallest double
  // above zero and rounds to 0 as a float. Overflow is a valid result, not a parse failure.
  struct Case {
    const char* text;
    std::optional<double> f64;
    std::optional<float> f32;
  } cases[] = {
      {"1e3", 1000.0, 1000.0f},
      {"1.", 1.0, 1.0f},
      {".5", 0.5, 0.5f},
      {"-.5e-2", -0.005, -0.005f},
      {"+2.5E+1", 25.0, 25.0f},
      {" 3.25\t", 3.25, 3.25f},
      {".", no, no},
      {"e5", no, no},
      {"1e", no, no},
      {"1e+", no, no},
      {"", no, no},
      {"1_0", no, no},
      {"0x1p3", no, no},
      {"1,000", no, no},
      {"INF", inf, float(inf)},
      {"-Infinity", -inf, -float(inf)},
      {"1e400", inf, float(inf)},
      {"-1e400", -inf, -float(inf)},
      {"1e39", 1e39, float(inf)},
      {"1e-400", 0.0, 0.0f},
      {"4.9e-324", 4.9e-324, 0.0f},
      {"infinit", no, no},
      {"+-1", no, no},
  };
  for (const auto& c : cases) {
    OwnedString s(c.text);
    OwnedVal v64(kiv_try_parse_float64(s.get()));
    EXPECT_EQ(v64.get() != nullptr, c.f64.has_value()) << c.text;
    if (c.f64) {
      EXPECT_EQ(payload_as_f64(v64.get()->payload), *c.f64) << c.text;
    }
    EXPECT_EQ(kiv_is_float64(s.get()), c.f64.has_value()) << c.text;
    EXPECT_EQ(kiv_parse_float32(s.get()), c.f32.value_or(0.0f)) << c.text;
  }
  // NaN stays out of the table because it compares unequal to itself.
  OwnedString nan("nan"), pi("3.14");
  EXPECT_TRUE(std::isnan(kiv_parse_float64(nan.get())));
  EXPECT_TRUE(std::isnan(kiv_parse_float32(nan.get())));
  OwnedVal p32(kiv_try_parse_float32(pi.get())), p64(kiv_try_parse_float64(pi.get()));
  // A Float32 result is boxed as a Float64. The parsed value is rounded to float first and then
  // widened, so 3.14 reads back as 3.140000104904175.
  EXPECT_EQ(p32.get()->tag, KIV_TAG_FLOAT64);
  EXPECT_EQ(payload_as_f64(p32.get()->payload), 3.140000104904175);
  EXPECT_EQ(payload_as_f64(p64.get()->payload), 3.14);
}

TEST(NumberParse, Float32RoundsDirectly) {
  // Rounding through Float64 first would give 1.0000000596...: the text lies
  // just above the midpoint between two floats only in its later digits.
  OwnedString s("1.000000059604644775390625000001");
  // The midpoint is 1 + 2^-24. A double cannot hold the extra 1e-30, so going through it would
  // land exactly on the midpoint and the tie would round to the even neighbour, 1.0.
  EXPECT_EQ(kiv_parse_float32(s.get()), std::nextafter(1.0f, 2.0f));
}

TEST(NumberConvert, ConversionsAndCasts) {
  struct ToInt {
    double x;
    int32_t expected;
  } to_int[] = {{3.9, 3}, {-3.9, -3}, {1e10, 2147483647}, {-1e10, -2147483648}, {std::nan(""), 0}};
  // Conversion cuts toward zero, holds values that are out of range at the nearest Int32 limit and
  // turns NaN into 0.
  for (const auto& c : to_int) EXPECT_EQ(kiv_to_int32(c.x), c.expected) << c.x;
  EXPECT_EQ(kiv_to_float32(1e300), std::numeric_limits<float>::infinity());
  EXPECT_EQ(kiv_to_float32(-1e300), -std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(kiv_to_float32(std::nan(""))));
  EXPECT_EQ(kiv_f64_to_bits(1.0), 4607182418800017408u);
  EXPECT_EQ(kiv_f64_from_bits(4607182418800017408u), 1.0);
  // The NaN carries an extra low bit that must survive the round trip. Bits are compared because
  // NaN never equals itself.
  EXPECT_EQ(kiv_f32_to_bits(kiv_f32_from_bits(0x7FC00001u)), 0x7FC00001u);

  // Narrowing keeps the low bits and does not saturate: 5000000000 - 4294967296 = 705032704, and
  // 300 - 256 = 44 below.
  EXPECT_EQ(kiv_narrow_int32(5000000000LL), 705032704);
  EXPECT_EQ(kiv_narrow_int32(2147483648LL), -2147483648);
  EXPECT_EQ(kiv_narrow_uint8(300), 44);
  EXPECT_EQ(kiv_narrow_uint8(-1), 255);
  // Same low 8 bits, read as signed: 255 - 256 = -1.
  EXPECT_EQ(kiv_to_int8(255), -1);
  EXPECT_EQ(kiv_to_int8(128), -128);
  EXPECT_EQ(kiv_to_int8(127), 127);
  EXPECT_EQ(kiv_to_int16(32768), -32768);
  EXPECT_EQ(kiv_narrow_uint16(-1), 65535);
  EXPECT_EQ(kiv_narrow_int16(65535), -1);
  EXPECT_EQ(kiv_to_uint32(4294967296u + 5), 5u);
  EXPECT_EQ(kiv_to_int64(18446744073709551615u), -1);
  EXPECT_EQ(kiv_narrow_uint64(-1), 18446744073709551615u);
}

TEST(Maths, RoundingSignsAndLimits) {
  // Halves round away from zero, so 2.5 gives 3 here, while kiv_math_to_fixed prints it as "2".
  EXPECT_EQ(kiv_math_round(0.5), 1);
  EXPECT_EQ(kiv_math_round(-0.5), -1);
  EXPECT_EQ(kiv_math_round(2.5), 3);
  EXPECT_EQ(kiv_math_round(2.4999999), 2);
  EXPECT_EQ(kiv_math_trunc(-3.7), -3);
  EXPECT_EQ(kiv_math_floor(-0.5), -1);
  // The result is -0.0, which equals 0.0, so only the sign bit shows it.
  EXPECT_TRUE(std::signbit(kiv_math_ceil(-0.5)));
  struct Sign {
    double x;
    int64_t expected;
  } signs[] = {{-0.0, 0}, {std::nan(""), 0}, {1e-300, 1}, {-2, -1}};
  for (const auto& c : signs) EXPECT_EQ(kiv_math_sign(c.x), c.expected) << c.x;
  // A single NaN argument is ignored in favour of the number; NaN comes back when both arguments
  // are NaN.
  EXPECT_EQ(kiv_math_min_f64(std::nan(""), 3), 3);
  EXPECT_EQ(kiv_math_max_f64(3, std::nan("")), 3);
  EXPECT_TRUE(std::isnan(kiv_math_min_f64(std::nan(""), std::nan(""))));
  // The zeros are ordered by sign, with -0.0 below 0.0, whichever comes first.
  EXPECT_FALSE(std::signbit(kiv_math_max_f64(-0.0, 0.0)));
  EXPECT_TRUE(std::signbit(kiv_math_min_f64(0.0, -0.0)));
  EXPECT_EQ(kiv_math_abs_i64(-5), 5);
  // The smallest Int64 has no positive counterpart in 64 bits, so it comes back unchanged.
  EXPECT_EQ(kiv_math_abs_i64(std::numeric_limits<int64_t>::min()), std::numeric_limits<int64_t>::min());
  EXPECT_FALSE(std::signbit(kiv_math_abs_f64(-std::nan(""))));
  EXPECT_TRUE(kiv_math_is_finite(std::numeric_limits<double>::max()));
  EXPECT_FALSE(kiv_math_is_finite(kiv_math_infinity()));
  EXPECT_FALSE(kiv_math_is_finite(kiv_math_nan()));
  EXPECT_EQ(kiv_f64_to_bits(kiv_math_nan()), 0x7FF8000000000000u);
  EXPECT_EQ(kiv_math_clamp(15, 1, 10), 10);
  EXPECT_EQ(kiv_math_clamp(-3, 1, 10), 1);
  EXPECT_TRUE(std::isnan(kiv_math_clamp(std::nan(""), 1, 10)));
  EXPECT_EQ(kiv_math_atan2(1, 0), std::atan2(1, 0));
  EXPECT_EQ(kiv_math_pow(2, 10), 1024);
}

TEST(Maths, ToFixed) {
  // Rounding works on the exact binary value, with ties going to the even digit. 0.125 and 0.375
  // are exact ties and give 0.12 and 0.38, while 1.005 is stored slightly below its decimal form
  // and gives 1.00. The minus sign stays even when the digits round to zero.
  struct Case {
    double x;
    int64_t decimals;
    const char* text;
  } cases[] = {
      {3.14159, 2, "3.14"},
      {2.5, 0, "2"},
      {3.5, 0, "4"},
      {0.125, 2, "0.12"},
      {0.375, 2, "0.38"},
      {1.005, 2, "1.00"},
      {-0.0, 1, "-0.0"},
      {-0.001, 2, "-0.00"},
      {1e21, 0, "1000000000000000000000"},
      {std::nan(""), 3, "NaN"},
      {INFINITY, 0, "inf"},
      {-INFINITY, 2, "-inf"},
      {0.1, 20, "0.10000000000000000555"},
  };
  for (const auto& c : cases) EXPECT_EQ(take_text(kiv_math_to_fixed(c.x, c.decimals)), c.text) << c.x;
  std::string wide = take_text(kiv_math_to_fixed(1.5, 65535));
  // One digit, the point and 65535 decimals make 65537 characters at the upper limit.
  EXPECT_EQ(wide.size(), 65537u);
  EXPECT_EQ(wide.substr(0, 4), "1.50");
  EXPECT_EQ(fault_of([] { kiv_math_to_fixed(1, -1); }),
            "Runtime error: toFixed: decimals must be between 0 and 65535, got -1");
}

TEST(Maths, SeededGeneratorSequence) {
  constexpr uint64_t a = 6364136223846793005ull, c = 1442695040888963407ull;
  set_random_state(42);
  uint64_t state = 42;
  for (int i = 0; i < 100; ++i) {
    // Repeats the generator's step independently, relying on uint64_t wrapping modulo 2^64.
    state = state * a + c;
    // The state steps first and the new state gives the value. Its top 53 bits divided by 2^53
    // (9007199254740992) are exact in a double and lie in [0, 1).
    EXPECT_EQ(kiv_math_random(), double(state >> 11) / 9007199254740992.0) << i;
    EXPECT_EQ(random_state(), state);
  }
  // The largest state still gives a value below one.
  set_random_state((uint64_t(-1) - c) * 0xC097EF87329E28A5ull);  // times a's inverse: steps to all ones
  // The state before the step solves s * a + c = 2^64 - 1. All ones gives (2^53 - 1) / 2^53, which
  // a double still holds without rounding up to 1.
  EXPECT_LT(kiv_math_random(), 1.0);
  EXPECT_EQ(random_state(), uint64_t(-1));

  // State 0 seeds from the wall clock without a step.
  set_random_state(0);
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // Nanoseconds since the epoch, read before the draw, so the seed cannot be smaller while the
  // clock runs forward. The check below allows five seconds between the two readings.
  uint64_t before = uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
  double v = kiv_math_random();
  uint64_t seeded = random_state();
  EXPECT_GE(seeded, before);
  EXPECT_LT(seeded - before, 5000000000ull);
  // The value comes from the seed itself, which shows that no step was taken.
  EXPECT_EQ(v, double(seeded >> 11) / 9007199254740992.0);
}

}  // namespace
