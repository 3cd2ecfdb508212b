/*
 * Checks big integer parsing, arithmetic, conversion and payload ownership through the runtime's C
 * functions. Operands are mostly built by big from decimal text, and show turns a result or an
 * error value into one string, so good and failing cases can share a table. Operands stay in
 * OwnedVal while results are passed to show, which frees them. The last test compares random
 * operations with a Python script and is skipped when Python is not available.
 */
#include "kiv/runtime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "python_ref.h"
#include "rt/map.hpp"
#include "rt/string.hpp"
#include "rt/tagged.hpp"

namespace {

using kiv::rt::OwnedString;
using kiv::rt::OwnedVal;

// Text of a BigInt result, or the message of an error value.
std::string show(TaggedVal* v) {
  // Takes over v, so a fresh result can be passed straight in. A value that something else still
  // owns must not be passed.
  OwnedVal owned(v);
  // Errors come back as maps with their text under "message", whose 7 bytes are the length given
  // below. Anything else, null included, goes to the number renderer.
  if (v && v->tag == KIV_TAG_MAP) {
    const TaggedVal* m =
        kiv_map_get_bytes(kiv::rt::payload_ptr<KivMap>(v), reinterpret_cast<const uint8_t*>("message"), 7);
    return "error: " + std::string(kiv::rt::string_view_of(kiv::rt::payload_ptr<KivString>(m)));
  }
  OwnedString s(kiv_bignum_to_string(v));
  return std::string(s.view());
}

TaggedVal* big(const std::string& text) {
  OwnedString s(text);
  TaggedVal* v = kiv_bignum_parse(s.get());
  // A non-fatal check, because the fatal form cannot be used in a function that returns a value.
  // On failure v is still returned.
  EXPECT_EQ(kiv_get_tag(v), KIV_TAG_BIGINT) << text;
  return v;
}

TEST(BigInt, ParsesSignedDecimalTextOnly) {
  struct Case {
    std::string text;
    std::string want;
  };
  // At most one sign may precede the digits, and surrounding white space is dropped, including
  // U+3000 and U+2028. Leading zeros vanish. The error quotes the text as given, so two spaces
  // stay two spaces. The byte 0xFF is not valid UTF-8 and gets a message that does not quote it.
  const std::vector<Case> cases = {
      {"  -42 ", "-42"},
      {"-0", "0"},
      {"+17", "17"},
      {"000123", "123"},
      {"\u3000"
       "99\u2028",
       "99"},
      {"123456789012345678901234567890123456789", "123456789012345678901234567890123456789"},
      {"-+5", "error: parseBigInt: not a base-10 integer: \"-+5\""},
      {"+-5", "error: parseBigInt: not a base-10 integer: \"+-5\""},
      {"--5", "error: parseBigInt: not a base-10 integer: \"--5\""},
      {"", "error: parseBigInt: not a base-10 integer: \"\""},
      {"  ", "error: parseBigInt: not a base-10 integer: \"  \""},
      {"12a", "error: parseBigInt: not a base-10 integer: \"12a\""},
      {"1 2", "error: parseBigInt: not a base-10 integer: \"1 2\""},
      {"0x10", "error: parseBigInt: not a base-10 integer: \"0x10\""},
      {"-", "error: parseBigInt: not a base-10 integer: \"-\""},
      {"1_000", "error: parseBigInt: not a base-10 integer: \"1_000\""},
      {"\xff", "error: parseBigInt: invalid string"},
  };
  for (const auto& c : cases) {
    OwnedString s(c.text);
    EXPECT_EQ(show(kiv_bignum_parse(s.get())), c.want) << c.text;
  }
  EXPECT_EQ(show(kiv_bignum_parse(nullptr)), "error: parseBigInt: invalid string");
  // The parser takes a boxed string as well as a bare one.
  OwnedVal boxed(kiv_box_str(kiv::rt::make_string("-12")));
  EXPECT_EQ(show(kiv_bignum_parse(boxed.get())), "-12");
  OwnedVal zero(kiv_bignum_parse(OwnedString("-0").get()));
  // Printing "0" is not enough: a zero parsed from "-0" must also have no sign.
  EXPECT_EQ(kiv_bignum_sign(zero.get()), 0);
}

TEST(BigInt, ArithmeticAndItsErrors) {
  using Fn = TaggedVal* (*)(const TaggedVal*, const TaggedVal*);
  struct Case {
    const char* name;
    Fn fn;
    std::string a, b, want;
  };
  // Division truncates toward zero and the remainder takes the sign of the dividend: -7 by 2 gives
  // -3 and -1, since -3 * 2 - 1 is -7, while 7 by -2 gives -3 and 1. An exact division leaves
  // plain 0, also for -6 by 3.
  const std::vector<Case> cases = {
      {"add", kiv_bignum_add, "99999999999999999999", "1", "100000000000000000000"},
      {"sub", kiv_bignum_sub, "1", "100000000000000000000", "-99999999999999999999"},
      {"mul", kiv_bignum_mul, "-12345678901234567890", "98765432109876543210",
       "-1219326311370217952237463801111263526900"},
      {"div", kiv_bignum_div, "-7", "2", "-3"},
      {"div", kiv_bignum_div, "7", "-2", "-3"},
      {"mod", kiv_bignum_mod, "-7", "2", "-1"},
      {"mod", kiv_bignum_mod, "7", "-2", "1"},
      {"mod", kiv_bignum_mod, "-6", "3", "0"},
      {"div", kiv_bignum_div, "1", "0", "error: div: division by zero"},
      {"mod", kiv_bignum_mod, "1", "0", "error: mod: division by zero"},
  };
  for (const auto& c : cases) {
    OwnedVal a(big(c.a)), b(big(c.b));
    EXPECT_EQ(show(c.fn(a.get(), b.get())), c.want) << c.name << " " << c.a << " " << c.b;
  }
  // The type test comes before every other check.
  OwnedVal f(kiv_box_float64(1.0)), one(kiv_bignum_one()), zero(kiv_bignum_zero());
  const struct {
    const char* name;
    Fn fn;
  } binaries[] = {
      {"add", kiv_bignum_add}, {"sub", kiv_bignum_sub}, {"mul", kiv_bignum_mul},
      {"div", kiv_bignum_div}, {"mod", kiv_bignum_mod},
  };
  for (const auto& op : binaries) {
    std::string want = std::string("error: ") + op.name + ": argument is not a BigInt";
    // With zero as the divisor, div and mod have two reasons to fail in one call, and the type
    // error must win.
    EXPECT_EQ(show(op.fn(f.get(), zero.get())), want);
    EXPECT_EQ(show(op.fn(one.get(), nullptr)), want);
  }
  EXPECT_EQ(show(kiv_bignum_neg(f.get())), "error: neg: argument is not a BigInt");
  EXPECT_EQ(show(kiv_bignum_abs(nullptr)), "error: abs: argument is not a BigInt");
  EXPECT_EQ(show(kiv_bignum_to_int64(f.get())), "error: toInt64: argument is not a BigInt");
}

TEST(BigInt, PowersAndModularPowers) {
  OwnedVal two(big("2")), m3(big("-3")), zero(kiv_bignum_zero()), neg1(big("-1")), five(big("5")), seven(big("7"));
  EXPECT_EQ(show(kiv_bignum_pow(two.get(), 100)), "1267650600228229401496703205376");
  EXPECT_EQ(show(kiv_bignum_pow(m3.get(), 3)), "-27");
  EXPECT_EQ(show(kiv_bignum_pow(zero.get(), 0)), "1");
  EXPECT_EQ(show(kiv_bignum_pow(two.get(), -1)), "error: pow: negative exponent");
  // A result too large to hold is an error value, decided before any work.
  OwnedVal one(kiv_bignum_from_int64(1)), m1(kiv_bignum_from_int64(-1));
  // Even the smallest of these, 2 to the power 2^40, would need about 2^40 bits, which is 128 GiB.
  for (int64_t e : {int64_t{1} << 62, int64_t{1} << 40, INT64_MAX})
    EXPECT_EQ(show(kiv_bignum_pow(two.get(), e)), "error: pow: result too large") << e;
  // Powers of 1, -1 and 0 do not grow, so the size limit must not reject them. INT64_MAX is odd,
  // which gives -1 for the base -1.
  EXPECT_EQ(show(kiv_bignum_pow(one.get(), INT64_MAX)), "1");
  EXPECT_EQ(show(kiv_bignum_pow(m1.get(), INT64_MAX)), "-1");
  EXPECT_EQ(show(kiv_bignum_pow(zero.get(), int64_t{1} << 62)), "0");
  EXPECT_EQ(show(kiv_bignum_pow(nullptr, -1)), "error: pow: argument is not a BigInt");
  // 2^5 is 32, and 32 mod 7 is 4.
  EXPECT_EQ(show(kiv_bignum_modpow(two.get(), five.get(), seven.get())), "4");
  // These three calls share a negative exponent and so pin the order of the checks: argument types
  // first, then a zero modulus, then the exponent.
  EXPECT_EQ(show(kiv_bignum_modpow(two.get(), neg1.get(), zero.get())), "error: modPow: modulus is zero");
  EXPECT_EQ(show(kiv_bignum_modpow(two.get(), neg1.get(), seven.get())), "error: modPow: negative exponent");
  EXPECT_EQ(show(kiv_bignum_modpow(two.get(), neg1.get(), nullptr)), "error: modPow: argument is not a BigInt");
}

TEST(BigInt, ConvertsAtTheInt64Boundaries) {
  struct Case {
    std::string text;
    bool ok;
    int64_t value;
  };
  // A magnitude of 2^63 fits only with a minus sign. 2^64 has 64 zero low bits, so a conversion
  // that looked at the lowest word alone would take it for 0.
  const std::vector<Case> cases = {
      {"9223372036854775807", true, INT64_MAX},
      {"-9223372036854775808", true, INT64_MIN},
      {"9223372036854775808", false, 0},
      {"-9223372036854775809", false, 0},
      {"18446744073709551616", false, 0},
      {"0", true, 0},
      {"-129", true, -129},
  };
  for (const auto& c : cases) {
    OwnedVal b(big(c.text));
    OwnedVal r(kiv_bignum_to_int64(b.get()));
    if (c.ok) {
      ASSERT_EQ(kiv_get_tag(r.get()), KIV_TAG_INT64) << c.text;
      EXPECT_EQ(kiv_unbox_int64(r.get()), c.value) << c.text;
    } else {
      // release hands the value to show, which frees it; with get it would be freed twice.
      EXPECT_EQ(show(r.release()), "error: toInt64: value out of Int64 range") << c.text;
    }
  }
  OwnedVal hundred(big("100"));
  TaggedVal* cached = kiv_bignum_to_int64(hundred.get());
  // Compares pointers: a small value such as 100 must come from the same shared box that
  // kiv_box_int64 returns.
  EXPECT_EQ(cached, kiv_box_int64(100));
}

TEST(BigInt, ConvertsToFloat64FromTheLeadingBits) {
  struct Case {
    std::string text;
    double want;
  };
  // 9007199254740993 is 2^53 + 1, halfway between two doubles, and goes to the even one, 2^53.
  // 2^64 - 1 rounds up to 2^64. 10^400 is beyond the largest double, about 1.8e308, and becomes
  // infinity with its sign, while 10^308 still fits.
  const std::vector<Case> cases = {
      {"0", 0.0},
      {"-5", -5.0},
      {"9007199254740993", 9007199254740992.0},
      {"18446744073709551615", 18446744073709551616.0},
      {"1" + std::string(400, '0'), HUGE_VAL},
      {"-1" + std::string(400, '0'), -HUGE_VAL},
      {"1" + std::string(308, '0'), 1e308},
  };
  for (const auto& c : cases) {
    OwnedVal b(big(c.text));
    EXPECT_EQ(kiv_bignum_to_float64(b.get()), c.want) << c.text;
  }
  EXPECT_EQ(kiv_bignum_to_float64(nullptr), 0.0);
}

TEST(BigInt, TotalOperationsOnInvalidArguments) {
  OwnedVal one(kiv_bignum_one()), f(kiv_box_float64(2.0));
  // An invalid argument compares as 0, so a result of 0 alone does not prove that two values are
  // equal.
  EXPECT_EQ(kiv_bignum_cmp(one.get(), nullptr), 0);
  EXPECT_EQ(kiv_bignum_cmp(f.get(), one.get()), 0);
  EXPECT_EQ(kiv_bignum_sign(f.get()), 0);
  EXPECT_EQ(OwnedString(kiv_bignum_to_string(nullptr)).view(), "0");
  EXPECT_EQ(OwnedString(bignum_render(nullptr)).view(), "0");
  // Each call must give a new box with a payload of its own, not one zero shared by all callers.
  OwnedVal a(kiv_bignum_zero()), b(kiv_bignum_zero());
  EXPECT_NE(a.get(), b.get());
  EXPECT_NE(a.get()->payload, b.get()->payload);
  OwnedVal m(big("-3")), p(big("4"));
  EXPECT_EQ(kiv_bignum_cmp(m.get(), p.get()), -1);
  EXPECT_EQ(kiv_bignum_cmp(p.get(), m.get()), 1);
  EXPECT_EQ(kiv_bignum_sign(m.get()), -1);
}

TEST(BigInt, SharedPayloadLivesUntilTheLastBox) {
  TaggedVal* a = big("123456789012345678901234567890");
  TaggedVal* copy = kiv_tagged_clone(a);
  kiv_tagged_release(a);
  EXPECT_EQ(OwnedString(kiv_bignum_to_string(copy)).view(), "123456789012345678901234567890");
  auto* payload = kiv::rt::payload_ptr<BigNumBox>(copy);
  // Takes a reference to the payload itself, so it outlives the last box, released on the next
  // line. bignum_render then reads it without a box, and kiv_bignum_release_box gives the
  // reference back.
  kiv_bignum_retain_box(payload);
  kiv_tagged_release(copy);
  EXPECT_EQ(OwnedString(bignum_render(payload)).view(), "123456789012345678901234567890");
  kiv_bignum_release_box(payload);
}

// Results are computed into the payloads of values released before them:
// whatever those held (a larger value, a negative one, limbs to spare), the
// new value is exact, on the thread that released them or on another. (The C
// test's factorial loop covers a value replaced by the next one.)
TEST(BigInt, ResultsInReleasedPayloadsAreExact) {
  // The result has 502 digits and is negative, as the exponent is odd. A sign or digits left over
  // from it would show in the small results below.
  kiv_tagged_release(kiv_bignum_pow(OwnedVal(kiv_bignum_from_int64(-10)).get(), 501));
  struct Case {
    TaggedVal* got;
    std::string want;
  };
  OwnedVal seven(kiv_bignum_from_int64(7));
  // The list is built in full before the loop, so all five results are alive together. Each is a
  // raw pointer that show frees once.
  const std::vector<Case> after_large = {
      {kiv_bignum_zero(), "0"},
      {kiv_bignum_from_int64(-7), "-7"},
      {kiv_bignum_sub(seven.get(), seven.get()), "0"},
      {kiv_bignum_mul(seven.get(), seven.get()), "49"},
      {kiv_bignum_neg(seven.get()), "-7"},
  };
  for (const auto& c : after_large) EXPECT_EQ(show(c.got), c.want);

  TaggedVal* made_here = big("-123456789012345678901234567890");
  std::string on_other;
  std::thread other([&] {
    // Releases a value made on the main thread, then computes here, so this thread may reuse that
    // payload. 9 * 9 must come out as 81 without the old sign or digits.
    kiv_tagged_release(made_here);
    OwnedVal nine(kiv_bignum_from_int64(9));
    on_other = show(kiv_bignum_mul(nine.get(), nine.get()));
  });
  other.join();
  EXPECT_EQ(on_other, "81");
}

// Gives 1 to 60 digits, with a minus sign about one time in four. The first digit is 1 to 9, so
// the result is never zero and can serve as a divisor.
std::string random_int(std::mt19937_64& rng) {
  int digits = int(rng() % 60) + 1;
  std::string s(rng() % 4 == 0 ? "-" : "");
  s.push_back(char('1' + rng() % 9));
  for (int i = 1; i < digits; ++i) s.push_back(char('0' + rng() % 10));
  return s;
}

TEST(BigInt, AgreesWithPythonInt) {
  // A fixed seed makes every run produce the same inputs.
  std::mt19937_64 rng(42);
  std::vector<std::string> input;
  for (int i = 0; i < 3000; ++i) {
    static const char* ops[] = {"add", "sub", "mul", "div", "mod", "pow", "float"};
    const char* op = ops[i % 7];
    // Exponents stay between 0 and 39, which keeps a power of a 60-digit base within 2340 digits.
    // "float" ignores its second operand, but the line still carries one so that each has three
    // fields.
    std::string b = std::string(op) == "pow" ? std::to_string(rng() % 40) : random_int(rng);
    input.push_back(std::string(op) + " " + random_int(rng) + " " + b);
  }
  // All lines go to the script in one run, and answer i belongs to input i, so the sizes must
  // match before the loop compares them.
  auto expected = kiv::test::run_python_ref("bignum/bignum_ref.py", input);
  if (!expected) GTEST_SKIP() << "python3 not available";
  ASSERT_EQ(expected->size(), input.size()) << "reference script failed";
  for (size_t i = 0; i < input.size(); ++i) {
    std::istringstream in(input[i]);
    std::string op, a, b;
    in >> op >> a >> b;
    OwnedVal x(big(a));
    std::string got;
    if (op == "pow") {
      got = show(kiv_bignum_pow(x.get(), std::stoll(b)));
    } else if (op == "float") {
      char buf[64];
      // 17 significant digits identify a double exactly, so equal text means equal values.
      std::snprintf(buf, sizeof buf, "%.17g", kiv_bignum_to_float64(x.get()));
      got = buf;
    } else {
      OwnedVal y(big(b));
      auto fn = op == "add"   ? kiv_bignum_add
                : op == "sub" ? kiv_bignum_sub
                : op == "mul" ? kiv_bignum_mul
                : op == "div" ? kiv_bignum_div
                              : kiv_bignum_mod;
      got = show(fn(x.get(), y.get()));
    }
    EXPECT_EQ(got, (*expected)[i]) << input[i];
  }
}

}  // namespace
