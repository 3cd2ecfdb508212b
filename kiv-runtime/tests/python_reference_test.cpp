// The runtime's case mapping, float texts, fixed-point text and JSON string
// escaping against Python's own, over generated inputs. Skipped without python3.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "data_test_support.hpp"
#include "json/json_text.hpp"

using namespace kiv::rt;
using namespace kiv::rt::test;

namespace {

// The script receives op and arg; ours is the runtime's answer, held back until the script's line
// with the same index arrives.
struct Input {
  std::string op, arg, ours;
};

// Arguments may contain newlines and spaces, which would break the one-line-per-input format, so
// they travel as two lowercase digits per byte: "a\n" becomes "610a".
std::string hex(std::string_view s) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Reverses hex() pair by pair; a lone last digit is ignored, and a pair that starts with no hex
// digit makes stoi throw.
std::string unhex(const std::string& h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out += char(std::stoi(h.substr(i, 2), nullptr, 16));
  return out;
}

// The fixed seed makes each run produce the same inputs. The state wraps modulo 2^64, and the
// shift keeps its top 31 bits, because the low bits of such a generator repeat after short
// periods.
struct Lcg {
  uint64_t s = 0x9E3779B97F4A7C15ull;
  uint64_t next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return s >> 33;
  }
};

// Code points from blocks whose case data is the same in every recent Unicode
// version, plus spaces, combining marks and the special cases.
std::vector<char32_t> case_pool() {
  std::vector<char32_t> pool;
  // Both ends of a range are included.
  auto add = [&](char32_t a, char32_t b) {
    for (char32_t c = a; c <= b; ++c) pool.push_back(c);
  };
  add(0x20, 0x7E);
  add(0xC0, 0x24F);
  add(0x300, 0x36F);
  add(0x370, 0x377);
  add(0x37B, 0x37F);
  add(0x384, 0x38A);
  add(0x391, 0x3CE);
  add(0x400, 0x52F);
  add(0x531, 0x556);
  add(0x561, 0x587);
  add(0x1E00, 0x1EFF);
  add(0x1F00, 0x1F15);
  add(0x1F50, 0x1F57);
  add(0x1F80, 0x1FB4);
  add(0xFB00, 0xFB06);
  for (int i = 0; i < 40; ++i) pool.push_back(0x3A3);  // capital sigma, often
  return pool;
}

// Encodes at most three bytes per code point, so values must stay below 0x10000; the pool ends at
// 0xFB06. For example 0xE9 gives 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9.
std::string utf8_of(const std::vector<char32_t>& cps) {
  std::string out;
  for (char32_t c : cps) {
    if (c < 0x80) out += char(c);
    else if (c < 0x800) out += {char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))};
    else out += {char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
  }
  return out;
}

double random_double(Lcg& g) {
  switch (g.next() % 4) {
    case 0: {
      // Each draw has 31 bits, so bit 63 stays clear and this case gives no negative numbers;
      // those come from the eighths below. Infinities and NaNs are replaced by 1.0.
      uint64_t bits = (g.next() << 32) ^ g.next();
      double d;
      std::memcpy(&d, &bits, 8);
      return std::isfinite(d) ? d : 1.0;
    }
    // Eighths are exact in binary, so 0.125 at two places lies truly halfway between 0.12 and 0.13
    // and tests the rounding rule itself.
    case 1: return double(int64_t(g.next() % 2000000) - 1000000) / 8.0;  // exact ties
    case 2: return double(g.next() % 100000) / 1000.0;
    // Scales 1 to 1000000 by a power of two from -100 to 99, which reaches both very small and
    // very large magnitudes.
    default: return std::ldexp(double(g.next() % 1000000 + 1), int(g.next() % 200) - 100);
  }
}

std::vector<Input> generate() {
  std::vector<Input> inputs;
  Lcg g;
  auto pool = case_pool();
  for (int i = 0; i < 3000; ++i) {
    std::vector<char32_t> cps;
    size_t n = 1 + g.next() % 12;
    for (size_t k = 0; k < n; ++k) cps.push_back(pool[g.next() % pool.size()]);
    std::string text = utf8_of(cps);
    OwnedString s(text);
    inputs.push_back({"upper", text, take_text(kiv_string_to_upper(s.get()))});
    inputs.push_back({"lower", text, take_text(kiv_string_to_lower(s.get()))});
  }
  for (int i = 0; i < 3000; ++i) {
    double d = random_double(g);
    TaggedVal v{KIV_TAG_FLOAT64, {}, f64_as_payload(d)};
    // The key text has two characters in front of the number, which are cut off before the
    // comparison with Python's repr.
    std::string key = take_text(kiv_value_key(&v)).substr(2);
    // The double travels as its payload printed as an integer, so no decimal conversion can change
    // it on the way to the script.
    inputs.push_back({"repr", std::to_string(f64_as_payload(d)), key});
    int places = int(g.next() % 25);
    inputs.push_back({"fixed", std::to_string(f64_as_payload(d)) + " " + std::to_string(places),
                      take_text(kiv_math_to_fixed(d, places))});
  }
  for (int i = 0; i < 2000; ++i) {
    std::vector<char32_t> cps;
    // Unlike the case inputs, these texts may be empty.
    size_t n = g.next() % 10;
    for (size_t k = 0; k < n; ++k) {
      uint64_t r = g.next() % 10;
      // Four in ten draws are ASCII, control characters and NUL included, two in ten are a quote,
      // backslash or slash, and the rest come from the case pool.
      cps.push_back(r < 4 ? char32_t(g.next() % 0x80)
                          : (r < 6 ? char32_t("\"\\/"[g.next() % 3]) : pool[g.next() % pool.size()]));
    }
    std::string text = utf8_of(cps);
    OwnedString s(text);
    inputs.push_back({"json", text, take_text(kiv_json_escape(s.get()))});
  }
  return inputs;
}

// Inputs and answers are matched by position alone, so the script has to print exactly one line
// for each input, in order.
TEST(PythonReference, TextConversionsAgree) {
  if (std::system("python3 -c '' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 not available";
  std::vector<Input> inputs = generate();
  std::string in_path = ::testing::TempDir() + "kiv_python_reference_in.txt";
  {
    std::ofstream in(in_path);
    for (const auto& i : inputs) in << i.op << ' ' << hex(i.arg) << '\n';
  }
  std::string cmd = std::string("python3 ") + KIV_TEST_DATA_DIR + "/python_reference/reference.py " + in_path;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::vector<std::string> answers;
  std::string line;
  for (int c; (c = std::fgetc(p)) != EOF;) {
    if (c == '\n') {
      answers.push_back(unhex(line));
      line.clear();
    } else {
      line += char(c);
    }
  }
  // Checked before the count, so a script that stops with an error is reported as such and not as
  // missing lines.
  ASSERT_EQ(pclose(p), 0);
  ASSERT_EQ(answers.size(), inputs.size());
  int failures = 0;
  // Stops after 20 differences, since one wrong rule could fail thousands of inputs.
  for (size_t i = 0; i < inputs.size() && failures < 20; ++i) {
    if (inputs[i].ours == answers[i]) continue;
    ++failures;
    ADD_FAILURE() << inputs[i].op << " of '" << inputs[i].arg << "': runtime '" << inputs[i].ours << "', python '"
                  << answers[i] << "'";
  }
  std::remove(in_path.c_str());
}

}  // namespace
