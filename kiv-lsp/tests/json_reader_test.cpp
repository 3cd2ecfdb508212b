/*
 * Checks read_json against nlohmann's parser, which serves as the reference: a text must be
 * refused by both or give the same value in both. Fixed tables of edge cases and texts from a
 * seeded generator, along with damaged copies of those texts, go through one comparison,
 * expect_as_nlohmann. Very deep nesting has a test of its own that walks down the value in a loop.
 * The generator's random state carries over from one text to the next, so a change to how one text
 * is drawn also changes the texts after it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/lsp/jsonrpc/json_reader.hpp"

namespace kiv::lsp::jsonrpc {
namespace {

// The text with bytes outside printable ASCII as \xNN, for failure messages.
std::string shown(std::string_view text) {
  std::string out;
  // Read as unsigned because plain char may be signed: 0xC3 would then be negative, and %02X would
  // print it widened to FFFFFFC3.
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(char(c));
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

// Equal values whose numbers are also of the same type at every level: `==`
// alone takes 1, 1u and 1.0 for one another.
bool same_typed(const Json& a, const Json& b) {
  // nlohmann keeps signed, unsigned and floating numbers as separate types, so 1 against 1.0 ends
  // here, before `==` could call them equal.
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!same_typed(a[i], b[i])) return false;
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    // Only i is checked against its end; the size test above guarantees that j has as many members
    // left.
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
      if (i.key() != j.key() || !same_typed(i.value(), j.value())) return false;
    return true;
  }
  // Only scalars get here, already known to share a type, so `==` has no numeric conversion to
  // hide.
  return a == b;
}

// Both refuse the text, or both read the same value: equal, typed alike, and
// dumped alike (which tells -0.0 from 0.0).
void expect_as_nlohmann(std::string_view text) {
  // With no callback and exceptions turned off, a malformed text comes back as a discarded value
  // instead of a throw.
  Json expected = Json::parse(text, nullptr, false);
  std::optional<Json> got = read_json(text);
  if (expected.is_discarded()) {
    EXPECT_FALSE(got.has_value()) << "accepted: " << shown(text);
    return;
  }
  // This has to be an ASSERT: it returns from the helper on failure, before the lines below
  // dereference an empty optional.
  ASSERT_TRUE(got.has_value()) << "refused: " << shown(text);
  EXPECT_TRUE(*got == expected && same_typed(*got, expected)) << shown(text) << " read as " << got->dump();
  EXPECT_EQ(got->dump(), expected.dump()) << shown(text);
}

using namespace std::string_literals;

// The tables read better packed than one case a line.
// clang-format off

// Whitespace, literals, the byte-order mark, and what may follow the value:
// nlohmann's lexer takes a NUL byte for the end of its input.
const std::vector<std::string> around_the_value = {
    "", " ", " \t\r\n[ 1 ,\n2 ]\r\n", "\f1", "\v1", "1\x00"s, "1 \x00 x"s, "[1\x00]"s, "\x00"s, " \x00"s,
    "1 2", "[1]]", "\xEF\xBB\xBF{}", "\xEF\xBB\xBF", " \xEF\xBB\xBF{}", "\xEF\xBB{}", "\xEF\xBB\xBF\xEF\xBB\xBF{}",
    "true", "false", "null", "tru", "truex", "nul", "NULL", "True", "[true,false,null]", "[truefalse]"};

// The long integers sit on either side of the type limits. 9223372036854775807 is the largest
// signed 64-bit value and 18446744073709551615 the largest unsigned one; one more than the latter
// can only be held as a double. 1e400 is too large for a double and is refused, while 1e-400 is
// read as zero. The s suffix matters in the last entry, since a plain literal would end at its NUL
// byte.
const std::vector<std::string> numbers = {
    "0", "-0", "-0.0", "0.0", "01", "-01", "00", "1.", ".5", "+1", "-", "--1", "1-", "0x10", "1e", "1e+", "1E+2",
    "1e-2", "1E2", "0e0", "0.1", "1.5e3", "-1.5E-3", "1e400", "-1e400", "1e-400", "4.9e-324",
    "2.2250738585072011e-308", "1.7976931348623157e308", "1.7976931348623159e308", "9223372036854775807",
    "9223372036854775808", "-9223372036854775808", "-9223372036854775809", "18446744073709551615",
    "18446744073709551616", "-18446744073709551616", "123456789012345678901234567890", "0.30000000000000004441",
    "1" + std::string(400, '0'), "1" + std::string(300, '0') + ".5", "0." + std::string(400, '0') + "1",
    "[1,-2,3.5,4e1]", "[-]", "[1.]", "[1e]", "5e-32\x00"s};

const std::vector<std::string> strings = {
    "\"\"", "\"abc", "\"", "\"a\\\"b\"", "\"\\/\\\\\\b\\f\\n\\r\\t\"", "\"\\a\"", "\"\\x41\"", "\"\\'\"",
    "\"\\\"", "\"\\", "\"\\u0041\"", "\"\\u00e9\\u00E9\"", "\"\\u0000\"", "\"\\u12\"", "\"\\u12g4\"",
    "\"\\U0041\"", "\"\\uFFFF\"", "\"\\uD83D\\uDE00\"", "\"\\ud83d\\ude00\"", "\"\\uD83D\"", "\"\\uD83Dx\"",
    "\"\\uD83D\\u0041\"", "\"\\uD83D\\uD83D\"", "\"\\uD83D\\n\"", "\"\\uD83D\\uDE0\"", "\"\\uDE00\"",
    "\"\\uDE00\\uD83D\"", "\"tab\there\"", "\"line\nbreak\"", "\"\x1F\"", "\"\x7F\"", "\"a\x00b\""s,
    "\"0123456789abcdef\\\"0123456789abcdef\"", "\"0123456\x01\"", "[\"\\uD83D\"]", "{\"\xFF\":1}"};

// Well-formed UTF-8 only: no overlong forms, surrogates, or code points past
// U+10FFFF; and none outside strings.
const std::vector<std::string> utf8 = {
    "\"\xC3\xA9\"", "\"\xC3\"", "\"\xC3\x28\"", "\"\xC0\x80\"", "\"\xC1\xBF\"", "\"\xC2\x80\"", "\"\xDF\xBF\"",
    "\"\xE0\x80\x80\"", "\"\xE0\x9F\xBF\"", "\"\xE0\xA0\x80\"", "\"\xED\x9F\xBF\"", "\"\xED\xA0\x80\"",
    "\"\xEE\x80\x80\"", "\"\xEF\xBF\xBF\"", "\"\xE2\x82\"", "\"\xF0\x8F\xBF\xBF\"", "\"\xF0\x90\x80\x80\"",
    "\"\xF4\x8F\xBF\xBF\"", "\"\xF4\x90\x80\x80\"", "\"\xF5\x80\x80\x80\"", "\"\xF0\x90\x80\"", "\"\xFF\"",
    "\"\x80\"", "\"\xBF\"", "\"abcdefg\xC3\xA9hijklmn\xE2\x82\xAC\"", "\"abcdefgh\xF0\x9F\x98\"", "\xC3\xA9"};

// Objects list their members sorted, the last of duplicate keys winning.
const std::vector<std::string> containers = {
    "[]", "{}", "[", "]", "{", "}", "[1,]", "[,1]", "[,]", "[1,,2]", "{\"a\":1,}", "{,}", "{\"a\" 1}", "{\"a\":}",
    "{\"a\"}", "{1:2}", "{a:1}", "{\"a\":1 \"b\":2}", "[1 2]", "[}", "{]", "[[[]]]", "[{}]", "[{},[],\"\",0]",
    "{\"\":0}", "{\"b\":1,\"a\":2,\"c\":{\"z\":[],\"y\":null}}", "{\"a\":1,\"a\":2}", "{\"a\":[1],\"a\":{}}",
    "{\"a\":{\"x\":1},\"b\":2,\"a\":3}", "{\"\\u0061\":1,\"a\":2}", " [ ] ", " { } ",
    "{ \"a\" : [ 1 , { \"b\" : null } ] }"};

// clang-format on

TEST(ReadJson, AgreesWithNlohmannOnEdgeCases) {
  for (const auto* group : {&around_the_value, &numbers, &strings, &utf8, &containers})
    for (const std::string& text : *group) expect_as_nlohmann(text);
}

// A depth far past what a recursive reader's stack holds.
TEST(ReadJson, DeepNestingIsReadWithoutRecursion) {
  constexpr std::size_t depth = 100000;
  std::string open(depth, '[');
  std::string closed = open + std::string(depth, ']');
  // Unclosed input has to be refused at the full depth too, so the failing path is exercised as
  // well as the succeeding one.
  EXPECT_FALSE(read_json(open).has_value());
  EXPECT_TRUE(Json::parse(open, nullptr, false).is_discarded());
  // One closing bracket short: the innermost array is closed properly, and only the outermost is
  // left open.
  EXPECT_FALSE(read_json(open + "1" + std::string(depth - 1, ']')).has_value());
  ASSERT_FALSE(Json::parse(closed, nullptr, false).is_discarded());
  std::optional<Json> got = read_json(closed);
  ASSERT_TRUE(got.has_value());
  // Compared level by level: the library's own comparison and dump recurse.
  const Json* level = &*got;
  // Starting at 1 gives depth - 1 descents. The outermost array is level 1, so the loop stops on
  // the innermost, which is empty and can be compared without going deeper.
  for (std::size_t n = 1; n < depth; ++n) {
    ASSERT_TRUE(level->is_array() && level->size() == 1) << "at depth " << n;
    level = &(*level)[0];
  }
  EXPECT_EQ(*level, Json::array());

  std::string objects;
  for (std::size_t n = 0; n < depth; ++n) objects += "{\"k\":";
  objects += "0" + std::string(depth, '}');
  got = read_json(objects);
  ASSERT_TRUE(got.has_value());
  // The assignment to got replaced the array tree that level pointed into, so level must be set
  // again before it is used.
  level = &*got;
  // One descent more than for the arrays, because the innermost object is not empty: it holds the
  // 0 checked after the loop.
  for (std::size_t n = 0; n < depth; ++n) {
    ASSERT_TRUE(level->is_object() && level->size() == 1 && level->contains("k")) << "at depth " << n;
    // On a const value, operator[] requires the key to exist; the contains check above makes sure
    // of it.
    level = &(*level)["k"];
  }
  EXPECT_TRUE(level->is_number_unsigned());
}

// Random JSON texts written with varied spacing, escapes, raw multi-byte
// characters and numbers of every kind, long enough that strings cross the
// reader's eight-byte steps at every offset.
class TextGenerator {
 public:
  // A fixed seed repeats the same texts from run to run with one standard library. Another library
  // may map the engine's output to ranges differently and so give other texts.
  explicit TextGenerator(std::uint32_t seed) : rng_(seed) {}

  // Mostly an array or object, as messages are.
  std::string text() {
    std::string out;
    // One text in five is a value of whatever kind, one an array and three an object.
    switch (pick(5)) {
      case 0: write_value(out, 0); break;
      case 1: write_container(out, 0, '[', ']'); break;
      default: write_container(out, 0, '{', '}');
    }
    return out;
  }

  // The text with one random change: a byte replaced, inserted or removed, or
  // the text cut short.
  std::string mutated(std::string text) {
    // A list of single characters, not a string literal, so sizeof counts exactly the entries, the
    // NUL byte among them, with no terminator added.
    static constexpr char interesting[] = {'"',    '\\',   '[',    ']',    '{',    '}',    ',',    ':',
                                           '-',    '.',    'e',    '0',    'u',    ' ',    '\x00', '\x1F',
                                           '\x7F', '\x80', '\xBF', '\xC3', '\xED', '\xF0', '\xFF'};
    auto byte = [&] { return pick(2) ? interesting[pick(sizeof interesting)] : static_cast<char>(pick(256)); };
    // An empty text has no position to pick, and pick(0) would wrap around to a huge range.
    if (text.empty()) return std::string(1, byte());
    std::size_t at = pick(text.size());
    switch (pick(4)) {
      // The new byte may equal the old one or leave valid JSON behind, so a mutated text is not
      // assumed to be malformed; the reference parser decides.
      case 0: text[at] = byte(); break;
      case 1: text.insert(text.begin() + std::ptrdiff_t(at), byte()); break;
      case 2: text.erase(at, 1); break;
      default: text.resize(at);
    }
    return text;
  }

 private:
  // Gives 0 to n - 1, both included. n must be at least 1, since n - 1 is unsigned and wraps at
  // zero.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

  void space(std::string& out) {
    static constexpr const char* spaces[] = {"", "", "", " ", "\n", "\t", "\r\n  "};
    out += spaces[pick(std::size(spaces))];
  }

  void write_value(std::string& out, int depth) {
    space(out);
    // From depth 4 on only the scalar cases can be drawn, which ends the recursion: containers
    // nest at most four deep, at depths 0 to 3.
    switch (depth >= 4 ? pick(4) : pick(6)) {
      case 0: write_string(out); break;
      case 1: write_number(out); break;
      case 2: {
        static constexpr const char* literals[] = {"true", "false", "null"};
        out += literals[pick(3)];
        break;
      }
      case 3: write_string(out); break;
      case 4: write_container(out, depth, '[', ']'); break;
      default: write_container(out, depth, '{', '}');
    }
    space(out);
  }

  void write_container(std::string& out, int depth, char open, char close) {
    out.push_back(open);
    std::size_t count = pick(5);
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) out.push_back(',');
      if (open == '{') {
        space(out);
        // Up to four pieces, some of them single letters, and the empty key is possible too.
        write_string(out, 4);  // short keys, so that duplicates happen
        space(out);
        out.push_back(':');
      }
      write_value(out, depth + 1);
    }
    // Values bring their own spacing, so only an empty container needs some here, to give texts
    // such as "[ ]".
    if (count == 0) space(out);
    out.push_back(close);
  }

  void write_string(std::string& out, std::size_t max_pieces = 40) {
    // Each piece is complete in itself, a whole escape, surrogate pair or UTF-8 character, so
    // joining them in whatever order gives a valid string. Broken ones come from mutated.
    static constexpr const char* pieces[] = {"a",
                                             "b",
                                             "z",
                                             " ",
                                             "0",
                                             "~",
                                             "\x7F",
                                             "\\\"",
                                             "\\\\",
                                             "\\/",
                                             "\\b",
                                             "\\f",
                                             "\\n",
                                             "\\r",
                                             "\\t",
                                             "\\u0041",
                                             "\\u00e9",
                                             "\\u20AC",
                                             "\\u0000",
                                             "\\u001f",
                                             "\\uFFFF",
                                             "\\uD83D\\uDE00",
                                             "\\udbff\\udfff",
                                             "\xC3\xA9",
                                             "\xE2\x82\xAC",
                                             "\xF0\x9F\x98\x80",
                                             "\xF4\x8F\xBF\xBF",
                                             "\xED\x9F\xBF",
                                             "abcdefghijklmnop"};
    out.push_back('"');
    std::size_t count = pick(max_pieces + 1);
    for (std::size_t i = 0; i < count; ++i) out += pieces[pick(std::size(pieces))];
    out.push_back('"');
  }

  void write_number(std::string& out) {
    static constexpr const char* fixed[] = {"0",
                                            "-0",
                                            "-0.0",
                                            "9223372036854775807",
                                            "9223372036854775808",
                                            "-9223372036854775808",
                                            "-9223372036854775809",
                                            "18446744073709551615",
                                            "18446744073709551616",
                                            "1e308",
                                            "1e309",
                                            "-1e309",
                                            "5e-324",
                                            "1e-400"};
    if (pick(4) == 0) {
      out += fixed[pick(std::size(fixed))];
      return;
    }
    if (pick(2)) out.push_back('-');
    // Usually 1 to 6 digits, but one time in four 1 to 25, enough to pass the 20 digits of the
    // largest unsigned 64-bit integer.
    std::size_t digits = 1 + pick(pick(4) == 0 ? 25 : 6);
    // The first digit is never 0, because JSON allows no leading zeros.
    out.push_back(char('1' + pick(9)));
    for (std::size_t i = 1; i < digits; ++i) out.push_back(char('0' + pick(10)));
    if (pick(3) == 0) {
      out.push_back('.');
      for (std::size_t i = 0, n = 1 + pick(17); i < n; ++i) out.push_back(char('0' + pick(10)));
    }
    if (pick(3) == 0) {
      out.push_back(pick(2) ? 'e' : 'E');
      static constexpr const char* signs[] = {"", "+", "-"};
      out += signs[pick(3)];
      // One exponent in five is drawn from 0 to 399, which can leave the range of a double, so
      // even an unmutated text may have to be refused.
      out += std::to_string(pick(pick(5) == 0 ? 400 : 30));
    }
  }

  std::mt19937 rng_;
};

TEST(ReadJson, AgreesWithNlohmannOnRandomTextsAndTheirMutations) {
  TextGenerator gen(20261217);
  // Each round compares four texts, the original and three separate mutations of it, so a full run
  // makes 8000 comparisons.
  for (int n = 0; n < 2000; ++n) {
    std::string text = gen.text();
    expect_as_nlohmann(text);
    for (int m = 0; m < 3; ++m) expect_as_nlohmann(gen.mutated(text));
    // A failed ASSERT inside expect_as_nlohmann only returns from that helper, so the loop has to
    // look for failures itself.
    if (HasFailure()) break;  // one text's report is enough
  }
}

}  // namespace
}  // namespace kiv::lsp::jsonrpc
