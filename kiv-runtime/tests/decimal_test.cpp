#include "decimal_num.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace dec = kiv::rt::dec;

namespace {

dec::Dec D(const char* text) {
    auto d = dec::parse_exact(text);
    if (!d) d = dec::parse_rounded(text);
    if (!d) d = dec::parse_scientific(text);
    EXPECT_TRUE(d.has_value()) << text;
    return d.value_or(dec::Dec{});
}

std::string T(const std::optional<dec::Dec>& d) { return d ? dec::to_text(*d) : "overflow"; }

TEST(DecimalNum, ParsesKeepingWrittenScale) {
    struct Case { const char* text; const char* exact; const char* rounded; const char* sci; };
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
    struct Case { char op; const char* a; const char* b; const char* want; };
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
        {'*', "3.9614081257132168796771975168", "2", "7.922816251426433759354395034"},  // 2^96 itself needs one digit less,
    };
    for (const auto& c : cases) {
        auto a = D(c.a), b = D(c.b);
        auto got = c.op == '+' ? dec::add(a, b) : c.op == '-' ? dec::sub(a, b) : dec::mul(a, b);
        EXPECT_EQ(T(got), c.want) << c.a << " " << c.op << " " << c.b;
    }
}

TEST(DecimalNum, DivisionRoundsOnceToTheRequestedScale) {
    struct Case { const char* a; const char* b; int scale; int mode; const char* want; };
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
    struct Case { const char* d; int scale; const char* want[6]; };  // modes 0..4, then 9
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
    struct Case { const char* d; int scale; const char* want; };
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
    struct Case { const char* a; const char* b; int want; };
    const Case cases[] = {
        {"1.5", "1.50", 0}, {"-0.00", "0", 0}, {"-1", "0.5", -1}, {"-1", "-2", 1},
        {"79228162514264337593543950335", "0.0000000000000000000000000001", 1},
        {"7.9228162514264337593543950335", "7.9228162514264337593543950334", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dec::cmp(D(c.a), D(c.b)), c.want) << c.a << " vs " << c.b;
        EXPECT_EQ(dec::cmp(D(c.b), D(c.a)), -c.want) << c.b << " vs " << c.a;
    }
}

TEST(DecimalNum, ConvertsAtTheInt64Boundaries) {
    struct Case { const char* d; int64_t value; bool fractional; bool out_of_range; };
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
        if (!r.fractional && !r.out_of_range) { EXPECT_EQ(r.value, c.value) << c.d; }
    }
    EXPECT_EQ(dec::to_text(dec::from_i64(INT64_MIN)), "-9223372036854775808");
    EXPECT_EQ(dec::to_text(dec::from_i64(INT64_MAX)), "9223372036854775807");
}

TEST(DecimalNum, DoublesConvertKeepingTheBinaryValue) {
    struct Case { double v; const char* want; };
    const Case cases[] = {
        {0.1, "0.1000000000000000055511151231"},
        {-2.5, "-2.5"},
        {0.0, "0"},
        {1e-30, "0"},
        {4294967296.0, "4294967296"},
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

#include <random>

namespace {

std::string random_decimal(std::mt19937_64& rng) {
    int digits = int(rng() % 29) + 1;
    std::string s;
    for (int i = 0; i < digits; ++i) s.push_back(char('0' + rng() % 10));
    size_t nz = s.find_first_not_of('0');
    s = nz == std::string::npos ? "0" : s.substr(nz);
    if (s.size() == 29 && s > "79228162514264337593543950335") s.erase(0, 1);
    int scale = int(rng() % (s.size() + 3));
    if (scale > 28) scale = 28;
    while (int(s.size()) <= scale) s.insert(0, "0");
    if (scale) s.insert(s.size() - size_t(scale), ".");
    return rng() % 2 ? "-" + s : s;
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
            if (D(b.c_str()).is_zero()) b = "7";
            input.push_back("div " + a + " " + b + " " + std::to_string(int(rng() % 34) - 2) + " " +
                            std::to_string(rng() % 5));
            break;
        default:
            input.push_back("round " + a + " " + std::to_string(rng() % 30) + " " + std::to_string(rng() % 5));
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
        EXPECT_EQ(got, (*expected)[i]) << input[i];
    }
}

}  // namespace
