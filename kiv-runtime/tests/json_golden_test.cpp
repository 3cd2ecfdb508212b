// JSON text read into values and written back must stay byte for byte what it
// was when these digests were taken: the benchmark's rows (a prefix of the
// benchmark document) and a fixture of awkward members, through every writer.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "../../bench/json_bench_document.hpp"
#include "json_test_support.hpp"

using namespace kiv::rt;
using namespace kiv::rt::test;

namespace {

// 64-bit FNV-1a: XOR a byte in, then multiply, wrapping modulo 2^64. The bytes are taken as
// unsigned char because a signed one from 0x80 up would sign-extend and change the digest. Empty
// text gives the starting constant itself, so an unreadable output file shows up as a mismatch.
std::uint64_t fnv1a(std::string_view s) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : s) h = (h ^ c) * 0x100000001b3ull;
  return h;
}

// A raw literal, so the backslash escapes reach the parser undecoded and the line breaks are plain
// JSON whitespace. The integers step over the int32, int64 and uint64 limits one by one, as in
// 2147483647 then 2147483648. Changing a member changes the output and so needs new digests.
const char kAwkward[] = R"({"zeta":1,"alpha":[1,-1,2147483647,2147483648,-2147483648,-2147483649,
9223372036854775807,9223372036854775808,18446744073709551615,18446744073709551616,-9223372036854775808,
-9223372036854775809,0,-0,0.0,-0.0,1e2,1E-2,1.5e+3,0.1,5e-324,1e-400,2.2250738585072011e-308,
1.7976931348623157e308,123456789012345678901234567890,3.141592653589793238462643,100000000000000000000000.0],
"esc":"q\" b\\ s\/ \b\f\n\r\t \u0001 \u001b \u007f \u00e9 \u20ac \ud83d\ude00 é € 😀 \u0000x",
"dup":1,"dup":"two","a_key_longer_than_fifteen_bytes":{"nested":{"deeper":{"x":null,"y":[{}]}}},
"":"empty key","é":true,"\u00e9\n":false,"long":"a string of more than thirty-two bytes, with é in it",
"rows":[{"b":1,"a":2},{"a":3,"b":4},{"a":"s","b":null},{"a":null,"b":"s"},{},{"a":[]},{"a":{}},
{"x":1},{"x":3000000000},{"x":1.5},{"x":true},{"x":[null,true,"s",{"y":0}]}],
"deep":[[[[[[[[[[{"k":[{"k":[]}]}]]]]]]]]]]} )";

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Written {
  std::string to_json, indented, compact;
};

// The path carries the process id so that parallel runs do not overwrite one another. Both file
// writers use the same path, so the indented text has to be read back before the compact write
// replaces it. A null return is what counts as success here.
Written write_every_way(const TaggedVal* v) {
  Written w;
  w.to_json = take_text(kiv_to_json(v));
  auto path = std::filesystem::temp_directory_path() / ("kiv-json-golden-" + std::to_string(getpid()) + ".json");
  OwnedString p(path.string());
  EXPECT_EQ(kiv_fs_write_json(p.get(), v), nullptr);
  w.indented = slurp(path);
  EXPECT_EQ(kiv_fs_write_json_compact(p.get(), v), nullptr);
  w.compact = slurp(path);
  std::filesystem::remove(path);
  return w;
}

TEST(JsonGolden, ReadAndWrittenTextIsUnchanged) {
  struct Case {
    const char* name;
    std::string text;
    std::uint64_t to_json, indented, compact;
  } cases[] = {
      {"benchmark rows", kiv::bench::json_rows_document(4u << 20), 0xef7b5f0a4fc69e50ull, 0x3e2d61e595d974aeull,
       0xe6ea07534c213d66ull},
      {"awkward members", kAwkward, 0x6425ba83aca9e6e0ull, 0xb9c44b02c4babb65ull, 0xa300eb31a0062dedull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnedVal v(kiv_parse_json(OwnedString(c.text).get()));
    // Stops here on a parse failure, since an error value is itself a map and would otherwise be
    // written out and hashed.
    ASSERT_FALSE(is_error_value(v.get())) << error_message(v.get());
    Written w = write_every_way(v.get());
    // On a mismatch the message holds the new digest in hex, ready to compare with the table.
    EXPECT_EQ(fnv1a(w.to_json), c.to_json) << std::hex << fnv1a(w.to_json) << " " << w.to_json.substr(0, 2000);
    EXPECT_EQ(fnv1a(w.indented), c.indented) << std::hex << fnv1a(w.indented);
    EXPECT_EQ(fnv1a(w.compact), c.compact) << std::hex << fnv1a(w.compact);
  }
}

// Lines and columns count from 1, and a column is a character, not a byte: in ["é", 1e999] the
// number is at column 7 although it is the eighth byte. Bad UTF-8 is reported without a position
// and wins over a syntax error that stands earlier in the text.
TEST(JsonGolden, ErrorTextsAreUnchanged) {
  // The 128th bracket is the one refused, hence column 128.
  std::string deep(128, '[');
  // One byte over the limit. The brace and quote take columns 1 and 2, the key 3 to 65538 and the
  // closing quote 65539, so the error points just past the key, at 65540.
  std::string long_key = "{\"" + std::string(65536, 'k') + "\":1}";
  struct Case {
    std::string text;
    const char* message;
  } cases[] = {
      {"", "unexpected end of input at line 1 column 1"},
      {"[1,\n  tru]", "invalid literal at line 2 column 3"},
      {"{\"a\":1,}", "expected a string key at line 1 column 8"},
      {"\"\xff\"", "invalid UTF-8"},
      {"[1,\xff]", "invalid UTF-8"},
      {"{\"a\":1,}\"\xc3\"", "invalid UTF-8"},
      {"\"\xed\xa0\x80\"", "invalid UTF-8"},
      {"\"\xc0\x80\"", "invalid UTF-8"},
      {"\"\xf4\x90\x80\x80\"", "invalid UTF-8"},
      {"\"\xe2\x82\"", "invalid UTF-8"},
      {"[\"\xc3\xa9\", 1e999]", "number out of range at line 1 column 7"},
      {"\"\\ud800x\"", "lone surrogate in \\u escape at line 1 column 8"},
      {"\"ab\x01\"", "control character in string at line 1 column 4"},
      {deep, "nesting too deep at line 1 column 128"},
      {long_key, "object key longer than 65535 bytes at line 1 column 65540"},
      {"[1] \xc3\xa9", "trailing characters at line 1 column 5"},
  };
  for (const Case& c : cases) {
    OwnedVal v(kiv_parse_json(OwnedString(c.text).get()));
    // error_message gives an empty string for a value that is no error, so a text that parses by
    // mistake fails here too.
    EXPECT_EQ(error_message(v.get()), c.message) << c.text.substr(0, 40);
  }
}

}  // namespace
