/*
 * Checks decimal numbers on two levels: first the dec functions on plain values, then the exported
 * functions on boxed ones, where failures come back as error values. Results are compared as text,
 * so the number of decimal places counts as well as the value. The tables work around two limits:
 * a coefficient of at most 79228162514264337593543950335, which is 2^96 - 1, and at most 28
 * decimal places. Generated inputs are checked against a Python reference script or a plain loop
 * of multiplications, and several power tests also bound the running time.
 */
#include "number/decimal_num.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace dec = kiv::rt::dec;

namespace {

// Tries the three parsers in turn, so a table may write a number in any accepted form. Text that
// none accepts is recorded as a failure and replaced by a default value, which lets the remaining
// cases run.
dec::Dec D(const char* text) {
  auto d = dec::parse_exact(text);
  if (!d) d = dec::parse_rounded(text);
  if (!d) d = dec::parse_scientific(text);
  EXPECT_TRUE(d.has_value()) << text;
  return d.value_or(dec::Dec{});
}

// Naming the empty result lets a table list an overflow like any other outcome.
std::string T(const std::optional<dec::Dec>& d) { return d ? dec::to_text(*d) : "overflow"; }

TEST(DecimalNum, ParsesKeepingWrittenScale) {
  // A null entry means that this parser must reject the text.
  struct Case {
    const char* text;
    const char* exact;
    const char* rounded;
    const char* sci;
  };
  // An exponent is accepted by the scientific parser alone, which in turn refuses plain numerals.
  // The exponent shifts the written scale: -2.50e+1 goes from two places to one and gives -25.0.
  // The rounded parser brings a 29th decimal place back to 28 with ties to even, so a final 85
  // becomes 8 and a final 95 becomes 90. It does not rescue an integer that is too large.
  const Case cases[] = {
      {"1.50", "1.50", "1.50", nullptr},
      {"-0.001", "-0.001", "-0.001", nullptr},
      {"+7", "7", "7", nullptr},
      {".5", "0.5", "0.5", nullptr},
      {"5.", "5", "5", nullptr},
      {"79228162514264337593543950335", "79228162514264337593543950335", "79228162514264337593543950335", nullptr},
      {"79228162514264337593543950336", nullptr, nullptr, nullptr},
      {"0.00000000000000000000000000001", nullptr, "0.0000000000000000000000000000", nullptr},
      {"0.12345678901234567890123456785", nullptr, "0.1234567890123456789012345678", nullptr},
      {"1.23456789012345678901234567895", nullptr, "1.2345678901234567890123456790", nullptr},
      {"1e3", nullptr, nullptr, "1000"},
      {"1.5E-2", nullptr, nullptr, "0.015"},
      {"-2.50e+1", nullptr, nullptr, "-25.0"},
      {"1e-40", nullptr, nullptr, "0.0000000000000000000000000000"},
      {"1e29", nullptr, nullptr, nullptr},
      {"0e999999999999", nullptr, nullptr, "0"},
      {"abc", nullptr, nullptr, nullptr},
      {"", nullptr, nullptr, nullptr},
      {"1..2", nullptr, nullptr, nullptr},
      {"1e", nullptr, nullptr, nullptr},
      {"--1", nullptr, nullptr, nullptr},
      {"1_000", nullptr, nullptr, nullptr},
      {" 1", nullptr, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    auto check = [&](const std::optional<dec::Dec>& got, const char* want, const char* which) {
      if (want) EXPECT_EQ(T(got), want) << which << " " << c.text;
      else EXPECT_FALSE(got.has_value()) << which << " " << c.text << " gave " << T(got);
    };
    check(dec::parse_exact(c.text), c.exact, "exact");
    check(dec::parse_rounded(c.text), c.rounded, "rounded");
    check(dec::parse_scientific(c.text), c.sci, "scientific");
  }
}

TEST(DecimalNum, ArithmeticIsExactWhereItFits) {
  struct Case {
    char op;
    const char* a;
    const char* b;
    const char* want;
  };
  // A sum keeps the larger scale and a product adds the two, so 1 - 1.000 is 0.000. When the
  // coefficient would not fit, decimal places are given up, with ties to even: 10^27 + 0.15 has
  // room for one place, and .15 becomes .2. Overflow is left for values whose integer part does
  // not fit. In the last case the product at 28 places would have the coefficient 2^96, one too
  // many, so it is rounded to 27.
  const Case cases[] = {
      {'+', "0.1", "0.2", "0.3"},
      {'+', "1.50", "1", "2.50"},
      {'-', "1", "1.000", "0.000"},
      {'-', "-5.5", "-5.5", "0.0"},
      {'+', "-3", "1.25", "-1.75"},
      {'*', "1.1", "1.1", "1.21"},
      {'*', "-0.5", "4", "-2.0"},
      {'*', "0", "1.5", "0.0"},
      {'+', "79228162514264337593543950335", "1", "overflow"},
      {'-', "-79228162514264337593543950335", "1", "overflow"},
      {'+', "79228162514264337593543950335", "0.4", "79228162514264337593543950335"},
      {'+', "79228162514264337593543950334", "0.5", "79228162514264337593543950334"},  // half-even
      {'+', "10000000000000000000000000000", "0.1", "10000000000000000000000000000"},
      {'+', "1000000000000000000000000000", "0.15", "1000000000000000000000000000.2"},
      {'*', "0.0000000000000001", "0.0000000000000001", "0.0000000000000000000000000000"},
      {'*', "0.00000000000001", "0.000000000000015", "0.0000000000000000000000000002"},
      {'*', "0.00000000000001", "0.000000000000025", "0.0000000000000000000000000002"},
      {'*', "79228162514264337593543950335", "2", "overflow"},
      {'*', "7922816251426433759354395033.5", "10", "79228162514264337593543950335"},
      {'*', "3.9614081257132168796771975168", "2",
       "7.922816251426433759354395034"},  // 2^96 itself needs one digit less,
  };
  for (const auto& c : cases) {
    auto a = D(c.a), b = D(c.b);
    auto got = c.op == '+' ? dec::add(a, b) : c.op == '-' ? dec::sub(a, b) : dec::mul(a, b);
    EXPECT_EQ(T(got), c.want) << c.a << " " << c.op << " " << c.b;
  }
}

TEST(DecimalNum, DivisionRoundsOnceToTheRequestedScale) {
  struct Case {
    const char* a;
    const char* b;
    int scale;
    int mode;
    const char* want;
  };
  // The requested scale is held between 0 and 28: -5 acts as 0, and 40 gives 28 places. It is an
  // upper limit, so an exact quotient is not padded to it: 1/4 at 5 is 0.25. Places that the
  // operands already carry are kept where the limit allows, so 1.50 / 0.5 has 2 - 1 = 1 place and
  // gives 3.0, while 1.0000 / 1 at 2 is cut to 1.00.
  const Case cases[] = {
      {"1", "3", 2, 1, "0.33"},
      {"2", "3", 2, 4, "0.66"},
      {"2", "3", 2, 0, "0.67"},
      {"2", "3", -5, 0, "1"},
      {"0", "7", 2, 1, "0"},
      {"1", "4", 5, 1, "0.25"},
      {"6", "3", 2, 1, "2"},
      {"1.50", "0.5", 4, 1, "3.0"},
      {"1.0000", "1", 2, 1, "1.00"},
      {"-2", "3", 2, 2, "-0.67"},
      {"-2", "3", 2, 3, "-0.66"},
      {"-1", "8", 2, 0, "-0.13"},
      {"-1", "8", 2, 1, "-0.12"},
      {"1", "8", 2, 4, "0.12"},
      {"1", "3", 40, 1, "0.3333333333333333333333333333"},
      // Rounding straight from the exact quotient: no detour through 28 digits.
      {"0.9999999999999999999999999999", "1.0000000000000000000000000001", 2, 4, "0.99"},
      // Too large for the requested scale: the finest scale that holds it.
      {"79228162514264337593543950335", "3", 10, 1, "26409387504754779197847983445"},
      {"10000000000000000000000000000", "3", 5, 1, "3333333333333333333333333333.3"},
      {"79228162514264337593543950335", "0.1", 0, 1, "overflow"},
  };
  for (const auto& c : cases) {
    auto got = dec::div(D(c.a), D(c.b), c.scale, dec::rounding_from_mode(c.mode));
    EXPECT_EQ(T(got), c.want) << c.a << " / " << c.b << " @" << c.scale << " mode " << c.mode;
  }
}

TEST(DecimalNum, RoundsTiesInEveryMode) {
  struct Case {
    const char* d;
    int scale;
    // The columns show the modes: 0 sends ties away from zero, 1 sends them to the even digit, 2
    // rounds down, 3 rounds up and 4 cuts towards zero. The unknown mode 9 behaves like 1.
    const char* want[6];
  };  // modes 0..4, then 9
  // Negative inputs tell modes 2, 3 and 4 apart: -2.5 gives -3, -2 and -2. Rounding does not add
  // places, so 1.5 at scale 3 is unchanged, and a carry keeps the scale, so 9.99 becomes 10.0.
  const Case cases[] = {
      {"2.5", 0, {"3", "2", "2", "3", "2", "2"}},
      {"-2.5", 0, {"-3", "-2", "-3", "-2", "-2", "-2"}},
      {"3.5", 0, {"4", "4", "3", "4", "3", "4"}},
      {"1.245", 2, {"1.25", "1.24", "1.24", "1.25", "1.24", "1.24"}},
      {"-1.255", 2, {"-1.26", "-1.26", "-1.26", "-1.25", "-1.25", "-1.26"}},
      {"2.51", 0, {"3", "3", "2", "3", "2", "3"}},
      {"1.5", 3, {"1.5", "1.5", "1.5", "1.5", "1.5", "1.5"}},
      {"9.99", 1, {"10.0", "10.0", "9.9", "10.0", "9.9", "10.0"}},
  };
  const int modes[] = {0, 1, 2, 3, 4, 9};
  for (const auto& c : cases)
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(dec::to_text(dec::round_to(D(c.d), c.scale, dec::rounding_from_mode(modes[i]))), c.want[i])
          << c.d << " mode " << modes[i];
}

TEST(DecimalNum, SetScalePadsAsFarAsTheCoefficientHolds) {
  struct Case {
    const char* d;
    int scale;
    const char* want;
  };
  // Padding stops where another zero would overflow the coefficient. 10^26 takes two zeros to
  // reach 10^28, and a third would make 10^29, above the limit of about 7.9 * 10^28. Asking for
  // fewer places rounds, and a negative scale counts as 0.
  const Case cases[] = {
      {"1.5", 3, "1.500"},
      {"1.567", 1, "1.6"},
      {"2", -1, "2"},
      {"1", 40, "1.0000000000000000000000000000"},
      {"10000000000000000000000000000", 3, "10000000000000000000000000000"},
      {"100000000000000000000000000", 5, "100000000000000000000000000.00"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dec::to_text(dec::set_scale(D(c.d), c.scale, dec::Rounding::HalfEven)), c.want) << c.d;
}

TEST(DecimalNum, ComparesByValueAcrossScales) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  };
  // Bringing the large pair to a common scale takes a number near 7.9 * 10^56, far beyond 96 bits,
  // so the comparison needs wider arithmetic. Zero equals zero whatever its sign or scale.
  const Case cases[] = {
      {"1.5", "1.50", 0},
      {"-0.00", "0", 0},
      {"-1", "0.5", -1},
      {"-1", "-2", 1},
      {"79228162514264337593543950335", "0.0000000000000000000000000001", 1},
      {"7.9228162514264337593543950335", "7.9228162514264337593543950334", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dec::cmp(D(c.a), D(c.b)), c.want) << c.a << " vs " << c.b;
    // Swapping the operands must flip the sign of the result.
    EXPECT_EQ(dec::cmp(D(c.b), D(c.a)), -c.want) << c.b << " vs " << c.a;
  }
}

TEST(DecimalNum, ConvertsAtTheInt64Boundaries) {
  struct Case {
    const char* d;
    int64_t value;
    bool fractional;
    bool out_of_range;
  };
  // A fraction is reported ahead of the range, so 100000000000000000000.5 counts as fractional and
  // not as out of range. Zeros after the point are no fraction: 2.00 converts to 2. The value
  // column matters only when both flags are false.
  const Case cases[] = {
      {"9223372036854775807", INT64_MAX, false, false},
      {"-9223372036854775808", INT64_MIN, false, false},
      {"9223372036854775808", 0, false, true},
      {"-9223372036854775809", 0, false, true},
      {"2.00", 2, false, false},
      {"2.50", 0, true, false},
      {"100000000000000000000.5", 0, true, false},
      {"100000000000000000000", 0, false, true},
  };
  for (const auto& c : cases) {
    auto r = dec::to_i64(D(c.d));
    EXPECT_EQ(r.fractional, c.fractional) << c.d;
    EXPECT_EQ(r.out_of_range, c.out_of_range) << c.d;
    if (!r.fractional && !r.out_of_range) {
      EXPECT_EQ(r.value, c.value) << c.d;
    }
  }
  // The magnitude of INT64_MIN does not fit in an int64_t, so negating the input in that type
  // would overflow.
  EXPECT_EQ(dec::to_text(dec::from_i64(INT64_MIN)), "-9223372036854775808");
  EXPECT_EQ(dec::to_text(dec::from_i64(INT64_MAX)), "9223372036854775807");
}

TEST(DecimalNum, DoublesConvertKeepingTheBinaryValue) {
  struct Case {
    double v;
    const char* want;
  };
  // The double nearest to 0.1 lies slightly above it, and its binary value is carried to 28 places
  // instead of being tidied to 0.1. In the same way the double written 1e28 is really
  // 9999999999999999583119736832. A value too small for 28 places becomes a plain 0, without
  // trailing zeros.
  const Case cases[] = {
      {0.1, "0.1000000000000000055511151231"}, {-2.5, "-2.5"}, {0.0, "0"}, {1e-30, "0"}, {4294967296.0, "4294967296"},
      {1e28, "9999999999999999583119736832"},
  };
  for (const auto& c : cases) EXPECT_EQ(T(dec::from_double(c.v)), c.want) << c.v;
  EXPECT_FALSE(dec::from_double(1e29).has_value());
  EXPECT_FALSE(dec::from_double(NAN).has_value());
  EXPECT_FALSE(dec::from_double(-INFINITY).has_value());
  EXPECT_EQ(dec::to_double(D("0.1")), 0.1);
  EXPECT_EQ(dec::to_double(D("-123.456")), -123.456);
  EXPECT_EQ(dec::to_double(D("79228162514264337593543950335")), 7.922816251426434e28);
}

}  // namespace

#include "python_ref.h"

#include <chrono>
#include <random>
#include <sstream>

namespace {

// Draws a signed decimal of up to 29 digits that fits the coefficient, with a point at a random
// place. The result can be zero, also with a minus sign, so callers that divide must check for it.
std::string random_decimal(std::mt19937_64& rng) {
  int digits = int(rng() % 29) + 1;
  std::string s;
  for (int i = 0; i < digits; ++i) s.push_back(char('0' + rng() % 10));
  size_t nz = s.find_first_not_of('0');
  s = nz == std::string::npos ? "0" : s.substr(nz);
  // Both strings have 29 digits here, so comparing them as text orders them as numbers. Dropping
  // the first digit leaves 28, which always fit.
  if (s.size() == 29 && s > "79228162514264337593543950335") s.erase(0, 1);
  // The scale may exceed the digit count by up to two, which yields values with zeros after the
  // point. The digit 5 at scale 3 is padded to 0005 and becomes 0.005.
  int scale = int(rng() % (s.size() + 3));
  if (scale > 28) scale = 28;
  while (int(s.size()) <= scale) s.insert(0, "0");
  if (scale) s.insert(s.size() - size_t(scale), ".");
  return rng() % 2 ? "-" + s : s;
}

// Skipping runs of equal increments must give exactly what multiplying step
// by step gives.
TEST(DecimalNum, PowSkipsRunsWithoutChangingTheResult) {
  struct Case {
    const char* base;
    int32_t e;
  };
  const Case cases[] = {
      {"1.0000000000000000000000000001", 300000},
      {"0.9999999999999999999999999999", 300000},
      {"-1.0000000000000000000000000003", 200001},
      {"1.00000000000000000000000007", 250000},
      {"0.99999999999999999999999", 250000},
      {"1.0000000000000000001", 100000},
      {"1.999999999999999999999999999", 100},
      {"0.5000000000000000000000000001", 120},
      {"1.0001", 200000},
      {"-0.99999999999999999999999999", 150000},
      {"7.9", 30},
  };
  for (const auto& c : cases) {
    auto fast = dec::pow(D(c.base), c.e, true);
    auto slow = dec::pow(D(c.base), c.e, false);
    EXPECT_EQ(T(fast), T(slow)) << c.base << "^" << c.e;
  }
  auto t0 = std::chrono::steady_clock::now();
  // To 28 places, each factor adds one unit in the last place, so the final ten digits are the
  // exponent itself, 2147483647. The squared terms add only about 2 * 10^-38, too little to show.
  EXPECT_EQ(T(dec::pow(D("1.0000000000000000000000000001"), INT32_MAX)), "1.0000000000000000002147483647");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
}

// d^e multiplied out one product at a time, each rounded as mul rounds it.
std::optional<dec::Dec> stepwise_pow(const dec::Dec& d, int32_t e) {
  // Starts from one, so an exponent of 0 would give 1. The loop ends at the first overflow,
  // because there is no value left to multiply.
  std::optional<dec::Dec> r = dec::Dec{1, 0, false};
  for (int32_t i = 0; i < e && r; ++i) r = dec::mul(*r, d);
  return r;
}

// 1.000…xyz or 0.999…xyz with a random sign: powers of these stay in range
// for long, and their low digits keep every product rounding.
std::string base_near_one(std::mt19937_64& rng) {
  int run = int(rng() % 20) + 1;
  bool above = rng() % 2;
  std::string s = above ? "1." + std::string(size_t(run), '0') : "0." + std::string(size_t(run), '9');
  // The run and the tail together take at most 28 places, so D can read the text without rounding
  // it.
  int tail = int(rng() % (28 - run)) + 1;
  for (int i = 0; i < tail; ++i) s.push_back(char('0' + rng() % 10));
  return rng() % 4 == 0 ? "-" + s : s;
}

TEST(DecimalNum, PowUpToAThousandIsEveryProductInTurn) {
  std::mt19937_64 rng(20261217);
  for (int i = 0; i < 400; ++i) {
    std::string base = i % 4 == 0 ? random_decimal(rng) : base_near_one(rng);
    // Every tenth case uses 1000, the last exponent for which the result must equal the
    // step-by-step product. The others lie between 1 and 1000.
    int32_t e = i % 10 == 0 ? 1000 : int32_t(rng() % 1000) + 1;
    dec::Dec d = D(base.c_str());
    EXPECT_EQ(T(dec::pow(d, e)), T(stepwise_pow(d, e))) << base << "^" << e;
  }
}

// Above 1000 the power is rounded once from its exact value, in O(log e).
TEST(DecimalNum, PowAboveAThousandIsCorrectlyRoundedAtOnce) {
  // Each line serves twice: it is sent to the reference script and is parsed again below for the
  // local call, so both sides get the same operands.
  std::vector<std::string> input = {
      "pow 1.0000001 100000000",
      "pow 1.0000001 2147483647",
      "pow 0.5 2147483647",
      "pow 1.0 1001",
      "pow -1 1001",
      "pow -1.5 1001",
      "pow 2 1001",
      "pow 10.0 1001",
      "pow 0.999 5000",
      "pow -0.999 5001",
      "pow 1.0000000000000000000000000001 2147483647",
      "pow 0.9999999999999999999999999999 2147483647",
      "pow 79228162514264337593543950335 1001",
      "pow 0.0000000000000000000000000001 1001",
      "pow 1.00000000000000000000000001 1000000000",
      "pow -0.1 2000000001",
      "pow 1.001 23000",
      "pow 1.001 1001",
  };
  std::mt19937_64 rng(20261218);
  for (int i = 0; i < 300; ++i) {
    // The shift leaves between 1 and 31 random bits, which spreads the exponents over all
    // magnitudes. A shift of 63 gives 1001 or 1002, while a shift of 33 can pass INT32_MAX once
    // 1001 is added, hence the cap.
    int32_t e = int32_t(std::min<uint64_t>(1001 + (rng() >> (33 + rng() % 31)), INT32_MAX));
    input.push_back("pow " + base_near_one(rng) + " " + std::to_string(e));
  }
  auto expected = kiv::test::run_python_ref("decimal/decimal_ref.py", input);
  if (!expected) GTEST_SKIP() << "python3 not available";
  // The loop below indexes both lists together, so a shorter answer has to end the test here.
  ASSERT_EQ(expected->size(), input.size()) << "reference script failed";
  for (size_t i = 0; i < input.size(); ++i) {
    std::istringstream in(input[i]);
    std::string op, base;
    int32_t e = 0;
    in >> op >> base >> e;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(T(dec::pow(D(base.c_str()), e)), (*expected)[i]) << input[i];
    // The limit applies to each case alone. Multiplying out an exponent near two billion would
    // take far longer.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(50)) << input[i];
  }
}

TEST(DecimalNum, AgreesWithPythonDecimal) {
  std::mt19937_64 rng(20261215);
  std::vector<std::string> input;
  for (int i = 0; i < 4000; ++i) {
    std::string a = random_decimal(rng), b = random_decimal(rng);
    switch (i % 5) {
      case 0: input.push_back("add " + a + " " + b); break;
      case 1: input.push_back("sub " + a + " " + b); break;
      case 2: input.push_back("mul " + a + " " + b); break;
      case 3:
        // The reference comparison covers quotients only, so a zero divisor is replaced. The error
        // for division by zero is tested on the exported functions.
        if (D(b.c_str()).is_zero()) b = "7";
        // Scales run from -2 to 31 and so step outside the range 0 to 28 on both sides. The mode
        // is one of 0 to 4.
        input.push_back("div " + a + " " + b + " " + std::to_string(int(rng() % 34) - 2) + " " +
                        std::to_string(rng() % 5));
        break;
      default: input.push_back("round " + a + " " + std::to_string(rng() % 30) + " " + std::to_string(rng() % 5));
    }
  }
  auto expected = kiv::test::run_python_ref("decimal/decimal_ref.py", input);
  if (!expected) GTEST_SKIP() << "python3 not available";
  ASSERT_EQ(expected->size(), input.size()) << "reference script failed";
  for (size_t i = 0; i < input.size(); ++i) {
    std::istringstream in(input[i]);
    std::string op, a, b;
    int scale = 0, mode = 0;
    in >> op >> a;
    std::string got;
    // A round line has no second operand, so scale and mode follow the first number directly.
    // Reading b first would swallow the scale.
    if (op == "round") {
      in >> scale >> mode;
      got = dec::to_text(dec::round_to(D(a.c_str()), scale, dec::rounding_from_mode(mode)));
    } else {
      in >> b;
      auto x = D(a.c_str()), y = D(b.c_str());
      if (op == "add") got = T(dec::add(x, y));
      else if (op == "sub") got = T(dec::sub(x, y));
      else if (op == "mul") got = T(dec::mul(x, y));
      else {
        in >> scale >> mode;
        got = T(dec::div(x, y, scale, dec::rounding_from_mode(mode)));
      }
    }
    // The texts must match exactly: 2.5 and 2.50 count as different, and an overflow has to be
    // reported by both sides.
    EXPECT_EQ(got, (*expected)[i]) << input[i];
  }
}

}  // namespace

#include "kiv/runtime.h"
#include "rt/fault.hpp"
#include "rt/map.hpp"
#include "rt/string.hpp"
#include "rt/tagged.hpp"

#include <chrono>
#include <functional>

namespace {

using kiv::rt::OwnedString;
using kiv::rt::OwnedVal;

// Takes over a result and describes it in one string. Any map is read as an error value with a
// "message" entry, and an Int64 gets the prefix "int". Everything else goes to the decimal
// printer, which gives "0" for a value that is not a decimal.
std::string show(TaggedVal* v) {
  OwnedVal owned(v);
  if (v && v->tag == KIV_TAG_MAP) {
    const TaggedVal* m =
        kiv_map_get_bytes(kiv::rt::payload_ptr<KivMap>(v), reinterpret_cast<const uint8_t*>("message"), 7);
    return "error: " + std::string(kiv::rt::string_view_of(kiv::rt::payload_ptr<KivString>(m)));
  }
  if (v && v->tag == KIV_TAG_INT64) return "int " + std::to_string(kiv_unbox_int64(v));
  OwnedString s(kiv_decimal_to_string(v));
  return std::string(s.view());
}

// Returns a box that the caller must release, mostly by wrapping it in OwnedVal or passing it to
// show. The temporary string lives until the parse call has returned.
TaggedVal* num(const std::string& text) {
  TaggedVal* v = kiv_decimal_parse(OwnedString(text).get());
  EXPECT_EQ(kiv_get_tag(v), KIV_TAG_DECIMAL) << text;
  return v;
}

TEST(DecimalExports, ParseTrimsAndTriesEachForm) {
  struct Case {
    std::string text;
    std::string want;
    int scale;
  };
  // Trimming also removes a no-break space and a tab, but the error message quotes the text as it
  // was given, spaces included. A number too small for 28 places is accepted and becomes zero with
  // scale 28. Bytes that are not valid UTF-8 get their own message.
  const std::vector<Case> cases = {
      {"1.50", "1.50", 2},
      {" 0.1 ", "0.1", 1},
      {"1e3", "1000", 0},
      {"\u00a0-2.5E-1\t", "-0.25", 2},
      {"0.000000000000000000000000000015", "0.0000000000000000000000000000", 28},
      {"abc", "error: decimal: not a base-10 numeral: \"abc\"", 0},
      {"  ", "error: decimal: not a base-10 numeral: \"  \"", 0},
      {" 1.2.3 ", "error: decimal: not a base-10 numeral: \" 1.2.3 \"", 0},
      {"79228162514264337593543950336", "error: decimal: not a base-10 numeral: \"79228162514264337593543950336\"", 0},
      {"\xc3\x28", "error: decimal: invalid string", 0},
  };
  for (const auto& c : cases) {
    TaggedVal* v = kiv_decimal_parse(OwnedString(c.text).get());
    // The scale is read first, because show releases v. For an error value it is 0.
    EXPECT_EQ(kiv_decimal_scale(v), c.scale) << c.text;
    EXPECT_EQ(show(v), c.want) << c.text;
  }
  EXPECT_EQ(show(kiv_decimal_parse(nullptr)), "error: decimal: invalid string");
  // The cases above pass a bare string; the same function must also read one inside a box.
  OwnedVal boxed(kiv_box_str(kiv::rt::make_string("2.25")));
  EXPECT_EQ(show(kiv_decimal_parse(boxed.get())), "2.25");
}

TEST(DecimalExports, ArithmeticThroughBoxes) {
  OwnedVal a(num("0.1")), b(num("0.2")), x(num("1.5")), y(num("1.50")), three(num("3")), zero(kiv_decimal_zero());
  EXPECT_EQ(show(kiv_decimal_add(a.get(), b.get())), "0.3");
  EXPECT_EQ(show(kiv_decimal_sub(a.get(), b.get())), "-0.1");
  // The scales add up, 1 + 2 = 3, which is why the product ends in a zero.
  EXPECT_EQ(show(kiv_decimal_mul(x.get(), y.get())), "2.250");
  EXPECT_EQ(kiv_decimal_cmp(x.get(), y.get()), 0);
  EXPECT_EQ(kiv_decimal_cmp(a.get(), b.get()), -1);
  EXPECT_EQ(show(kiv_decimal_div(a.get(), zero.get(), 2, 1)), "error: div: division by zero");
  EXPECT_EQ(show(kiv_decimal_div(zero.get(), zero.get(), 2, 1)), "error: div: division by zero");
  EXPECT_EQ(show(kiv_decimal_div(x.get(), three.get(), 5, 1)), "0.5");
  EXPECT_EQ(show(kiv_decimal_neg(y.get())), "-1.50");
  EXPECT_EQ(show(kiv_decimal_abs(OwnedVal(num("-1.50")).get())), "1.50");
  EXPECT_EQ(show(kiv_decimal_round(OwnedVal(num("2.5")).get(), 0, 9)), "2");
  EXPECT_EQ(show(kiv_decimal_set_scale(x.get(), 3, 1)), "1.500");
  EXPECT_EQ(show(kiv_decimal_from_int64(INT64_MIN)), "-9223372036854775808");
  EXPECT_EQ(show(kiv_decimal_from_float64(0.5)), "0.5");
  EXPECT_EQ(show(kiv_decimal_from_float64(NAN)), "error: fromFloat: value not representable as Decimal");
  EXPECT_EQ(show(kiv_decimal_from_float64(INFINITY)), "error: fromFloat: value not representable as Decimal");
  EXPECT_EQ(kiv_decimal_to_float64(x.get()), 1.5);
  OwnedVal d1(kiv_decimal_one()), d2(kiv_decimal_one());
  // Two calls must not hand out the same payload, even though the values are equal.
  EXPECT_NE(d1.get()->payload, d2.get()->payload);
}

TEST(DecimalExports, ArgumentsThatAreNotDecimals) {
  OwnedVal f(kiv_box_float64(1.0)), one(kiv_decimal_one());
  using Bin = TaggedVal* (*)(const TaggedVal*, const TaggedVal*);
  const struct {
    const char* name;
    Bin fn;
  } bins[] = {{"add", kiv_decimal_add}, {"sub", kiv_decimal_sub}, {"mul", kiv_decimal_mul}};
  for (const auto& op : bins) {
    EXPECT_EQ(show(op.fn(one.get(), f.get())), std::string("error: ") + op.name + ": argument is not a Decimal");
  }
  // The type test wins over the zero divisor.
  EXPECT_EQ(show(kiv_decimal_div(f.get(), OwnedVal(kiv_decimal_zero()).get(), 2, 1)),
            "error: div: argument is not a Decimal");
  // The exponent is invalid as well, so this shows that the type is tested before the sign of the
  // exponent.
  EXPECT_EQ(show(kiv_decimal_pow(f.get(), -1)), "error: pow: argument is not a Decimal");
  EXPECT_EQ(show(kiv_decimal_neg(nullptr)), "error: neg: argument is not a Decimal");
  EXPECT_EQ(show(kiv_decimal_abs(f.get())), "error: abs: argument is not a Decimal");
  EXPECT_EQ(show(kiv_decimal_round(f.get(), 1, 1)), "error: round: argument is not a Decimal");
  EXPECT_EQ(show(kiv_decimal_set_scale(f.get(), 1, 1)), "error: setScale: argument is not a Decimal");
  EXPECT_EQ(show(kiv_decimal_to_int64(f.get())), "error: toInt64: argument is not a Decimal");
  // These functions have no way to return an error, so a value that is not a decimal yields zero
  // or "0". A comparison result of 0 therefore does not prove that both arguments were decimals.
  EXPECT_EQ(kiv_decimal_scale(f.get()), 0);
  EXPECT_EQ(kiv_decimal_cmp(one.get(), f.get()), 0);
  EXPECT_EQ(kiv_decimal_to_float64(f.get()), 0.0);
  EXPECT_EQ(OwnedString(kiv_decimal_to_string(f.get())).view(), "0");
  EXPECT_EQ(OwnedString(decimal_render(nullptr)).view(), "0");
}

TEST(DecimalExports, ToInt64ChecksTheFractionFirst) {
  struct Case {
    std::string text;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"2.50", "error: toInt64: value has a fractional part"},
      {"2.00", "int 2"},
      {"100000000000000000000", "error: toInt64: value out of Int64 range"},
      {"100000000000000000000.5", "error: toInt64: value has a fractional part"},
      {"-9223372036854775808", "int -9223372036854775808"},
      {"9223372036854775808", "error: toInt64: value out of Int64 range"},
  };
  for (const auto& c : cases) EXPECT_EQ(show(kiv_decimal_to_int64(OwnedVal(num(c.text)).get())), c.want) << c.text;
  // This compares the addresses of the boxes, not the numbers: both calls must return the same box
  // for 100.
  EXPECT_EQ(kiv_decimal_to_int64(OwnedVal(num("100.0")).get()), kiv_box_int64(100));
}

TEST(DecimalExports, PowMultipliesAndStopsOnceSettled) {
  struct Case {
    std::string base;
    int32_t e;
    std::string want;
  };
  // An exponent of 0 gives 1 even for base 0, and 0.00 to a positive power prints as a plain 0.
  // The powers of 1.0 gain a decimal place with each factor until they reach 28. For -1 the parity
  // of the exponent decides the sign: INT32_MAX is odd, and the number before it is even. The last
  // result is close to e^10, since (1 + 10^-7)^(10^8) nearly equals it.
  const std::vector<Case> cases = {
      {"1.1", 2, "1.21"},
      {"7.5", 0, "1"},
      {"0", 0, "1"},
      {"0.00", 5, "0"},
      {"2", -1, "error: pow: negative exponent"},
      {"10", 30, "error: pow: result overflows Decimal precision"},
      {"-2", 3, "-8"},
      // Huge exponents settle early: at zero, or at a fixed magnitude.
      {"1.0", INT32_MAX, "1.0000000000000000000000000000"},
      {"-1", INT32_MAX, "-1"},
      {"-1", INT32_MAX - 1, "1"},
      {"0.5", INT32_MAX, "0.0000000000000000000000000000"},
      {"-0.1", 2000000001, "0.0000000000000000000000000000"},
      {"1.5", INT32_MAX, "error: pow: result overflows Decimal precision"},
      // Large exponents are rounded at once rather than multiplied out.
      {"1.0000001", INT32_MAX, "error: pow: result overflows Decimal precision"},
      {"1.0000001", 100000000, "22026.454781577306636469428125"},
  };
  for (const auto& c : cases) {
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(show(kiv_decimal_pow(OwnedVal(num(c.base)).get(), c.e)), c.want) << c.base << "^" << c.e;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2)) << c.base << "^" << c.e;
  }
}

// Leaving the range is an error value for every operation, as for pow: no
// fault, so a program can handle it.
TEST(DecimalExports, ResultsBeyondTheRangeAreErrorValues) {
  // The calls below capture these by reference, so they have to stay alive until the loop has run.
  OwnedVal max(num("79228162514264337593543950335")), one(kiv_decimal_one()), tenth(num("0.1"));
  struct Case {
    const char* op;
    std::function<TaggedVal*()> call;
  };
  // Each pair leaves the range: the largest value plus one, its negation minus one, its square,
  // and its quotient by 0.1, which is ten times too large.
  const Case cases[] = {
      {"add", [&] { return kiv_decimal_add(max.get(), one.get()); }},
      {"sub", [&] { return kiv_decimal_sub(OwnedVal(kiv_decimal_neg(max.get())).get(), one.get()); }},
      {"mul", [&] { return kiv_decimal_mul(max.get(), max.get()); }},
      {"div", [&] { return kiv_decimal_div(max.get(), tenth.get(), 0, 1); }},
  };
  for (const auto& c : cases) {
    auto r = kiv::rt::with_async_boundary(c.call);
    // Ends the test on a fault, so that r.value is read only after a normal return. show then
    // releases it.
    ASSERT_FALSE(r.faulted) << c.op << ": " << r.message;
    EXPECT_EQ(show(r.value), std::string("error: ") + c.op + ": result overflows Decimal precision") << c.op;
  }
}

}  // namespace
