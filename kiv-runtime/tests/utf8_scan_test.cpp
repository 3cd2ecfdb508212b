#include "text/utf8_scan.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "text/utf8.hpp"

namespace {

using kiv::rt::utf8::scan;

kiv::rt::utf8::Scan scan_of(const std::string& s) { return scan(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

TEST(Utf8Scan, TellsWellFormedAndAsciiTexts) {
  struct Case {
    std::string text;
    bool valid;
    bool ascii;
  };
  const std::string ascii_run(40, 'a');
  const Case cases[] = {
      {"", true, true},
      {ascii_run, true, true},
      {ascii_run + "\xC3\xA9", true, false},              // non-ASCII after a skipped run
      {"\x7F\xC2\x80\xDF\xBF", true, false},              // ends of the two-byte range
      {"\xE0\xA0\x80\xEF\xBF\xBF", true, false},          // ends of the three-byte range
      {"\xED\x9F\xBF\xEE\x80\x80", true, false},          // either side of the surrogates
      {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", true, false},  // first and last scalar above U+FFFF
      {"\xC0\xAF", false, false},                         // overlong two-byte form
      {"\xC1\xBF", false, false},
      {"\xE0\x9F\xBF", false, false},      // overlong three-byte form
      {"\xED\xA0\x80", false, false},      // surrogate
      {"\xF0\x8F\xBF\xBF", false, false},  // overlong four-byte form
      {"\xF4\x90\x80\x80", false, false},  // above U+10FFFF
      {"\xF5\x80\x80\x80", false, false},
      {"\x80", false, false},                  // stray continuation
      {ascii_run + "\xE2\x82", false, false},  // cut short at the end
      {"\xE2\x82" + ascii_run, false, false},  // cut short by ASCII
      {"\xC3\xA9\xFF" + ascii_run, false, false},
  };
  for (const Case& c : cases) {
    kiv::rt::utf8::Scan s = scan_of(c.text);
    EXPECT_EQ(s.valid, c.valid) << testing::PrintToString(c.text);
    if (c.valid) {
      EXPECT_EQ(s.ascii, c.ascii) << testing::PrintToString(c.text);
    }
  }
}

// Random texts built from well-formed pieces, some bytes then damaged, must
// be judged exactly as the byte-by-byte validator judges them.
TEST(Utf8Scan, AgreesWithTheSteppingValidator) {
  const char* pieces[] = {"a",           "Z ", "0123456789abcdef", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                          "\xED\x9F\xBF"};
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    std::string s;
    int n = int(rng() % 24);
    for (int i = 0; i < n; ++i) s += pieces[rng() % std::size(pieces)];
    if (!s.empty() && rng() % 2) s[rng() % s.size()] = char(rng() % 256);
    bool expected = kiv::rt::utf8::is_valid(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    bool expected_ascii = true;
    for (unsigned char c : s) expected_ascii = expected_ascii && c < 0x80;
    kiv::rt::utf8::Scan got = scan_of(s);
    ASSERT_EQ(got.valid, expected) << testing::PrintToString(s);
    if (expected) {
      ASSERT_EQ(got.ascii, expected_ascii) << testing::PrintToString(s);
    }
  }
}

}  // namespace
