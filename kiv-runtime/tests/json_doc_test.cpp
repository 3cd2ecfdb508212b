// JSON text to values and back: the number model, member order, nesting limit,
// writers and the file exports.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "json_test_support.hpp"

using namespace kiv::rt;
using namespace kiv::rt::test;

namespace {

// Checks the way from JSON text to runtime values and back, in memory and through files. Text goes
// in through kiv_parse_json, and the result is checked by its tag and payload bits where the kind
// matters, or written again and compared as text where structure matters. Values the parser cannot
// produce are put together from a tag and raw payload bits and given straight to the writer. The
// file tests send the same values through the read and write exports, where a null result from a
// write means success. Temporary files carry the process id in their names and are removed by the
// test that made them.
OwnedVal parse(std::string_view text) { return OwnedVal(kiv_parse_json(str(text).get())); }

// Without a fraction or exponent a number takes INT32 if it fits, then INT64, then a double:
// 2147483648 is one past INT32, and 9223372036854775808 is one past INT64. Negative INT32 payloads
// are sign-extended to 64 bits. "-0" is the integer 0 and loses its sign, while "-0.0" keeps it.
// 1e-400 is too small for a double and becomes 0.0, not an error.
TEST(JsonParse, NumbersTakeTheNarrowestExactKind) {
  struct Case {
    const char* text;
    uint8_t tag;
    uint64_t payload;
  } cases[] = {
      {"2147483647", KIV_TAG_INT32, 2147483647},
      {"2147483648", KIV_TAG_INT64, 2147483648},
      {"-2147483648", KIV_TAG_INT32, uint64_t(int64_t(-2147483648LL))},
      {"-2147483649", KIV_TAG_INT64, uint64_t(int64_t(-2147483649LL))},
      {"9223372036854775807", KIV_TAG_INT64, 9223372036854775807ull},
      {"-9223372036854775808", KIV_TAG_INT64, 1ull << 63},
      {"9223372036854775808", KIV_TAG_FLOAT64, f64_as_payload(9223372036854775808.0)},
      {"18446744073709551616", KIV_TAG_FLOAT64, f64_as_payload(18446744073709551616.0)},
      {"-0", KIV_TAG_INT32, 0},
      {"1.0", KIV_TAG_FLOAT64, f64_as_payload(1.0)},
      {"1e2", KIV_TAG_FLOAT64, f64_as_payload(100.0)},
      {"-0.0", KIV_TAG_FLOAT64, f64_as_payload(-0.0)},
      {"1e-400", KIV_TAG_FLOAT64, f64_as_payload(0.0)},
      {"true", KIV_TAG_BOOLEAN, 1},
  };
  for (const Case& c : cases) {
    OwnedVal v = parse(c.text);
    ASSERT_NE(v.get(), nullptr) << c.text;
    EXPECT_EQ(v.get()->tag, c.tag) << c.text;
    // Comparing payload bits tells -0.0 from 0.0, which == on doubles would not.
    EXPECT_EQ(v.get()->payload, c.payload) << c.text;
    EXPECT_FALSE(is_cache_box(v.get())) << c.text;
  }
}

// Short numbers take a quicker path than long ones; at and past the edges
// of that path the value is still the correctly rounded one.
TEST(JsonParse, DoublesAreCorrectlyRoundedOnEitherSideOfTheShortPath) {
  // 1e22 is the largest power of ten that a double holds exactly, so 1e23 needs more than one
  // multiplication by an exact power. 9007199254740993.0 is 2^53 + 1, halfway between two doubles,
  // and must round to the even one. Every text here has a fraction or an exponent, since a plain
  // integer would not give FLOAT64.
  for (const char* text : {"123.456000",
                           "-12.34",
                           "0.1",
                           "0.3",
                           "4.35",
                           "0.000001",
                           "1.5e-22",
                           "1.5e-23",
                           "1e22",
                           "1e23",
                           "7e22",
                           "9007199254740992.5",
                           "9007199254740993.0",
                           "900719925474099.3",
                           "0.9007199254740993",
                           "1234567890123456789.5",
                           "12345678901234567890.5",
                           "1E+2",
                           "25e-1",
                           "1e-0",
                           "2.2250738585072011e-308",
                           "1.7976931348623157e308",
                           "-0.0e5",
                           "0.00000000000000000000000000000000000000001"}) {
    OwnedVal v = parse(text);
    ASSERT_NE(v.get(), nullptr) << text;
    EXPECT_EQ(v.get()->tag, KIV_TAG_FLOAT64) << text;
    // strtod serves as the reference for correct rounding, and the comparison is bit for bit.
    EXPECT_EQ(v.get()->payload, f64_as_payload(std::strtod(text, nullptr))) << text;
  }
}

TEST(JsonParse, BadTextGivesAnErrorValue) {
  struct Case {
    const char* text;
    const char* message_part;
  } cases[] = {
      {"", "unexpected end of input"},
      {"   ", "unexpected end of input"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"[1,]", "expected a value"},
      {"{\"a\" 1}", "expected ':'"},
      {"01", "trailing characters"},
      {"1.", "invalid number"},
      {"1e999", "number out of range"},
      {"-1e400", "number out of range"},
      {"\"a\tb\"", "control character"},
      {"\"\\ud800\"", "lone surrogate"},
      {"\"\\x\"", "invalid escape"},
      {"[1,\n tru]", "invalid literal at line 2 column 2"},
      {"\"abc", "unterminated string"},
      {"{\"a\":\"s\",\"b\":[{\"c\":\"d\"}],x}", "expected a string key"},
      {"[\"s\",{\"k\":[\"t\"]}] x", "trailing characters"},
  };
  for (const Case& c : cases) {
    OwnedVal v = parse(c.text);
    EXPECT_NE(error_message(v.get()).find(c.message_part), std::string::npos)
        << c.text << " gave " << error_message(v.get());
  }
  // A null pointer and bytes that are not UTF-8 give the same message, without a line or column.
  EXPECT_EQ(error_message(OwnedVal(kiv_parse_json(nullptr)).get()), "invalid UTF-8");
  EXPECT_EQ(error_message(parse("\"\xff\"").get()), "invalid UTF-8");
}

TEST(JsonParse, NullTextAndTrailingWhitespace) {
  // A null document is a null pointer and not a box, so callers must not take a null result for a
  // failure.
  EXPECT_EQ(parse("null").get(), nullptr);
  OwnedVal v = parse(" [1, null, \"s\"]\n  \t\r");
  ASSERT_NE(v.get(), nullptr);
  ASSERT_EQ(v.get()->tag, KIV_TAG_ARRAY);
  const ArrayHeader* a = array_of_box(v.get());
  ASSERT_EQ(a->length, 3u);
  const auto* slots = static_cast<const TaggedVal*>(a->data);
  // Inside an array there is no pointer to leave null, so the element is a slot with the NULL tag
  // and a zero payload.
  EXPECT_EQ(slots[1].tag, KIV_TAG_NULL);
  EXPECT_EQ(slots[1].payload, 0u);
  EXPECT_EQ(compact(v.get()), "[1,null,\"s\"]");
}

std::string repeat(std::string_view unit, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += unit;
  return out;
}

TEST(JsonParse, NestingLimitIs127) {
  // Opens and closes n arrays with nothing inside, so n is exactly the depth.
  auto nested = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
  EXPECT_FALSE(is_error_value(parse(nested(127)).get()));
  EXPECT_NE(error_message(parse(nested(128)).get()).find("nesting too deep"), std::string::npos);
  // Each unit opens two levels and nothing is ever closed. The depth error shows that reading
  // stopped at the limit; otherwise the parser would go 200,000 levels down and report the end of
  // input.
  EXPECT_NE(error_message(parse(repeat("{\"a\":[", 100000)).get()).find("nesting too deep"), std::string::npos);
}

TEST(JsonParse, ObjectsAreSortedAndLastDuplicateWins) {
  struct Case {
    const char* text;
    const char* written;
  } cases[] = {
      {"{\"b\":1,\"a\":2}", "{\"a\":2,\"b\":1}"},
      {"{\"ab\":1,\"b\":4,\"abc\":3,\"a\":2}", "{\"a\":2,\"ab\":1,\"abc\":3,\"b\":4}"},
      {"{\"a\":1,\"a\":2}", "{\"a\":2}"},
      {"{\"a\":1,\"b\":0,\"a\":{\"x\":1},\"a\":[3]}", "{\"a\":[3],\"b\":0}"},
      {"{\"\xc3\xa9\":1,\"z\":2,\"\":3}", "{\"\":3,\"z\":2,\"\xc3\xa9\":1}"},
      {"{\"s\":\"\\u00e9\\ud83d\\ude00\\n\\\"\"}", "{\"s\":\"\xc3\xa9\xf0\x9f\x98\x80\\n\\\"\"}"},
      // Decoded keys of an outer object outlive the objects nested in it.
      {"{\"\\u0062\":{\"\\u0064\":1,\"\\u0063\":[{\"\\u0065\":2}]},\"\\u0061\":\"x\"}",
       "{\"a\":\"x\",\"b\":{\"c\":[{\"e\":2}],\"d\":1}}"},
  };
  for (const Case& c : cases) EXPECT_EQ(compact(parse(c.text).get()), c.written) << c.text;
}

// A read array holds its slots right after its header; pushing past them
// moves them out, and nothing is lost either way.
TEST(JsonParse, ReadArraysGrowWhenPushedTo) {
  // The empty array starts with no slots to spare, and the other one with strings and a nested
  // array that must survive the move.
  for (const char* text : {"[]", "[\"a\",2,[3]]"}) {
    OwnedVal v = parse(text);
    ASSERT_EQ(v.get()->tag, KIV_TAG_ARRAY) << text;
    std::string want = compact(v.get());
    // Cuts the closing bracket off so that pushed numbers can be added to the expected text. For
    // "[]" this leaves "[", of length 1, and the first number then takes no comma.
    want.pop_back();
    for (int i = 0; i < 9; ++i) {
      TaggedVal* n = kiv_box_int64(i);
      kiv_array_push_tagged(payload_ptr<ArrayHeader>(v.get()), n);
      // The box is released in every round while the number has to stay readable in the array, so
      // the slot must not depend on the box.
      kiv_tagged_release(n);
      want += (want.size() > 1 ? "," : "") + std::to_string(i);
    }
    EXPECT_EQ(compact(v.get()), want + "]") << text;
  }
}

TEST(JsonParse, StringBytesNeedingCareAtEveryPositionOfAWord) {
  // Strings are scanned a word at a time: a quote, an escape, a control
  // character or a multi-byte character must be found wherever it falls.
  struct Case {
    const char* piece;    // as written in the JSON text
    const char* decoded;  // the string's bytes
    bool ok;
  } cases[] = {
      {"\\\"", "\"", true},
      {"\\n", "\n", true},
      {"\xc3\xa9", "\xc3\xa9", true},
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", true},
      {"\x7f", "\x7f", true},
      {"\x1f", "", false},
      {"\xc3", "", false},
      {"\xed\xa0\x80", "", false},
  };
  for (const Case& c : cases) {
    // 17 positions cover each offset of an eight-byte word at least twice, in the first word and
    // in a later one. At least one "b" always follows, so the piece is never the last thing before
    // the closing quote.
    for (std::size_t at = 0; at < 17; ++at) {
      std::string before(at, 'a'), after(17 - at, 'b');
      OwnedVal v = parse("\"" + before + c.piece + after + "\"");
      if (!c.ok) {
        EXPECT_TRUE(is_error_value(v.get())) << c.piece << " at " << at;
        continue;
      }
      ASSERT_NE(v.get(), nullptr);
      ASSERT_EQ(v.get()->tag, KIV_TAG_STRING) << c.piece << " at " << at << ": " << error_message(v.get());
      EXPECT_EQ(text_of(payload_ptr<const KivString>(v.get())), before + c.decoded + after) << c.piece << " at " << at;
    }
  }
}

// The payload is taken as raw bits, so a double must go through f64_as_payload first. The box owns
// nothing, and whatever it points at is released by its maker.
TaggedVal box(uint8_t tag, uint64_t payload) { return TaggedVal{tag, {}, payload}; }

TEST(JsonWrite, ValueKindsToText) {
  float f15 = 1.5f, finf = INFINITY;
  // A FLOAT32 payload holds the float's own 32 bits in its low half, not the value widened to a
  // double. memcpy takes the bits without breaking the aliasing rules.
  uint32_t b15, binf;
  std::memcpy(&b15, &f15, 4);
  std::memcpy(&binf, &finf, 4);
  struct Case {
    TaggedVal v;
    const char* text;
  } cases[] = {
      {box(KIV_TAG_UINT64, UINT64_MAX), "18446744073709551615"},
      {box(KIV_TAG_INT32, uint64_t(int64_t(-1))), "-1"},
      {box(KIV_TAG_INT32, 0xFFFFFFFFull), "-1"},  // readers take the low 32 bits
      {box(KIV_TAG_INT64, uint64_t(INT64_MIN)), "-9223372036854775808"},
      {box(KIV_TAG_FLOAT64, f64_as_payload(NAN)), "null"},
      {box(KIV_TAG_FLOAT32, binf), "null"},
      {box(KIV_TAG_FLOAT32, b15), "1.5"},
      {box(KIV_TAG_FLOAT64, f64_as_payload(3.0)), "3.0"},
      {box(KIV_TAG_FLOAT64, f64_as_payload(0.1)), "0.1"},
      {box(KIV_TAG_FLOAT64, f64_as_payload(1e300)), "1e+300"},
      {box(KIV_TAG_BIGINT, 0), "null"},
      {box(KIV_TAG_DECIMAL, 0), "null"},
      {box(KIV_TAG_FUNCTION, 0), "null"},
      {box(KIV_TAG_MAP, 0), "{}"},
      {box(KIV_TAG_RECORD, 0), "null"},
      {box(KIV_TAG_BOOLEAN, 7), "true"},
  };
  // NaN and infinity have no JSON form and become null. A whole double keeps its ".0", so 3.0 does
  // not turn into an integer when read back. With a zero payload a map is written as "{}" but a
  // record as null, and a boolean payload of 7 counts as true.
  for (const Case& c : cases) EXPECT_EQ(compact(&c.v), c.text) << int(c.v.tag);
  // The counterpart of parsing "null" to a null pointer.
  EXPECT_EQ(compact(nullptr), "null");
}

TEST(JsonWrite, WrittenDoublesReadBackAsTheSameDouble) {
  // Covers the smallest subnormal, 5e-324, both signs and large values. 1.0 and -0.0 come back as
  // FLOAT64 only because they are written with a fraction; as "1" and "-0" they would be read as
  // INT32.
  for (double d : {0.1, 1.0, -2.5e-308, 1e21, 123456789012345680.0, 5e-324, -0.0}) {
    TaggedVal v = box(KIV_TAG_FLOAT64, f64_as_payload(d));
    OwnedVal back = parse(compact(&v));
    ASSERT_NE(back.get(), nullptr);
    EXPECT_EQ(back.get()->tag, KIV_TAG_FLOAT64) << d;
    EXPECT_EQ(back.get()->payload, f64_as_payload(d)) << d;
  }
}

// The document writer and kiv_to_json share one escaper: every byte below
// 0x80 comes out the same from both (backspace and form feed as \u escapes).
TEST(JsonWrite, StringsEscapeAsTheValueWriterEscapesThem) {
  std::string all;
  // Includes the zero byte, so the string has to be handled by its length and not as a C string.
  for (int c = 0; c < 0x80; ++c) all += char(c);
  OwnedString s(all);
  TaggedVal v = box(KIV_TAG_STRING, ptr_payload(s.get()));
  std::string written = compact(&v);
  EXPECT_EQ(written, take_text(kiv_to_json(&v)));
  // Bytes 8 to 12 in a row: backspace, tab, newline, vertical tab, form feed. Only tab and newline
  // get the short escape here.
  EXPECT_NE(written.find("\\u0008\\t\\n\\u000b\\u000c"), std::string::npos) << written;
}

TEST(JsonWrite, MapKeysAreSortedWithLaterDuplicatesWinning) {
  KivMap* m = kiv_map_alloc(0, 0);
  // "b" goes in before "a", so the expected order can come only from sorting and not from
  // insertion.
  map_set_owned(m, "b", box(KIV_TAG_INT32, 1));
  map_set_text(m, "a", "x\x01y");
  TaggedVal v = box(KIV_TAG_MAP, ptr_payload(m));
  EXPECT_EQ(compact(&v), "{\"a\":\"x\\u0001y\",\"b\":1}");
  kiv_map_release(m);
}

TEST(JsonWrite, RecordsAndFlatArraysConvert) {
  OwnedVal rec = parse("{\"n\":{\"k\":[1,2.5,\"s\",true,null,{}]},\"b\":false,\"i\":-7}");
  EXPECT_EQ(compact(rec.get()), "{\"b\":false,\"i\":-7,\"n\":{\"k\":[1,2.5,\"s\",true,null,{}]}}");
  // flat keeps ownership of the array, and the box v only points at it for the write.
  OwnedArray flat(i32_array({3, -4}));
  TaggedVal v = box(KIV_TAG_ARRAY, ptr_payload(flat.get()));
  EXPECT_EQ(compact(&v), "[3,-4]");
}

TEST(JsonWrite, IndentedLayout) {
  struct Case {
    const char* text;
    const char* indented;
  } cases[] = {
      {"{}", "{}"},
      {"[]", "[]"},
      {"{\"a\":[1,2]}", "{\n  \"a\": [\n    1,\n    2\n  ]\n}"},
      {"[{},[],{\"x\":null}]", "[\n  {},\n  [],\n  {\n    \"x\": null\n  }\n]"},
  };
  for (const Case& c : cases) {
    // Works on the read document directly, with no runtime value in between. Empty objects and
    // arrays stay on one line at any depth, and no newline follows the last bracket.
    json::ReadResult r = json::read_json(c.text);
    ASSERT_TRUE(r.ok);
    std::string out;
    json::write_indented(r.doc, out);
    EXPECT_EQ(out, c.indented);
  }
}

TEST(JsonWrite, DeepProgramValuesAreBounded) {
  // Arrays nested far deeper than any text can be: written, never a crash.
  TaggedVal inner = box(KIV_TAG_INT32, 1);
  ArrayHeader* outer = nullptr;
  ArrayHeader* cur = kiv_array_alloc(1);
  kiv_array_push_tagged(cur, &inner);
  // Each round wraps the current array in a new one, which gives 200,001 arrays in the end. The
  // reference to the inner array goes along with the push, so only the outermost is released
  // below.
  for (int i = 0; i < 200000; ++i) {
    ArrayHeader* up = kiv_array_alloc(1);
    TaggedVal s = box(KIV_TAG_ARRAY, ptr_payload(cur));
    kiv_array_push_tagged(up, &s);
    cur = up;
  }
  outer = cur;
  TaggedVal v = box(KIV_TAG_ARRAY, ptr_payload(outer));
  std::string text = compact(&v);
  EXPECT_EQ(text.substr(0, 3), "[[[");
  // The input holds no null at all, so finding one shows that the writer put it in place of the
  // part that was too deep.
  EXPECT_NE(text.find("null"), std::string::npos);
  // Releasing the outermost array lets go of the whole chain, so this must cope with the same
  // depth as the writer.
  kiv_array_release(outer);
}

// The process id keeps test processes that run at the same time apart; within one process, the
// name must differ for each use.
std::string temp_path(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::string("kiv-json-") + std::to_string(getpid()) + name))
      .string();
}

// Binary mode keeps the bytes as they are on disk. A missing file gives an empty string.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(JsonFiles, WriteThenReadBack) {
  std::string path = temp_path("-a.json");
  OwnedVal v = parse("{\"b\":[1,{\"c\":\"d\"}],\"a\":0.5}");
  EXPECT_EQ(kiv_fs_write_json(str(path).get(), v.get()), nullptr);
  // The members come out sorted although "b" was given first, and the file ends at the closing
  // brace without a newline.
  EXPECT_EQ(slurp(path), "{\n  \"a\": 0.5,\n  \"b\": [\n    1,\n    {\n      \"c\": \"d\"\n    }\n  ]\n}");
  OwnedVal back(kiv_fs_read_json(str(path).get()));
  EXPECT_EQ(compact(back.get()), compact(v.get()));
  // Writes over the longer, indented file. The exact comparison below would fail if any of the old
  // text were left behind the new.
  EXPECT_EQ(kiv_fs_write_json_compact(str(path).get(), v.get()), nullptr);
  EXPECT_EQ(slurp(path), compact(v.get()));
  std::remove(path.c_str());
}

TEST(JsonFiles, FailuresAreErrorValues) {
  std::string missing_dir = temp_path("-no-such-dir") + "/x.json";
  TaggedVal one = box(KIV_TAG_INT32, 1);
  EXPECT_EQ(error_message(OwnedVal(kiv_fs_write_json(str(missing_dir).get(), &one)).get()),
            "No such file or directory (os error 2)");
  // A failed write must not leave a file, or the missing directory, behind.
  EXPECT_FALSE(std::filesystem::exists(missing_dir));
  EXPECT_EQ(error_message(OwnedVal(kiv_fs_read_json(str(missing_dir).get())).get()),
            "No such file or directory (os error 2)");
  EXPECT_EQ(error_message(OwnedVal(kiv_fs_read_json(nullptr)).get()), "invalid path");
  EXPECT_EQ(error_message(OwnedVal(kiv_fs_write_json_compact(nullptr, &one)).get()), "invalid path");
  // The length 3 is given because a string built from the bare literal would stop at the zero
  // byte. Such a path has to be refused, since the operating system would take it as just "a".
  EXPECT_EQ(error_message(OwnedVal(kiv_fs_write_json(str(std::string("a\0b", 3)).get(), &one)).get()), "invalid path");

  std::string bad = temp_path("-bad.json");
  // The temporary stream closes the file at the end of the statement, before it is read. Opening
  // it again further down empties it, so the second text stands alone.
  std::ofstream(bad, std::ios::binary) << "[1,";
  EXPECT_NE(error_message(OwnedVal(kiv_fs_read_json(str(bad).get())).get()).find("unexpected end"), std::string::npos);
  std::ofstream(bad, std::ios::binary) << "\"\xfe\"";
  EXPECT_NE(error_message(OwnedVal(kiv_fs_read_json(str(bad).get())).get()).find("UTF-8"), std::string::npos);
  std::remove(bad.c_str());
}

TEST(JsonParse, AcceptsBoxedAndBareStrings) {
  // The parse helper hands over the bare string. Here the same parameter gets a tagged box holding
  // one, and both must be accepted.
  OwnedVal boxed(alloc_tagged(KIV_TAG_STRING, ptr_payload(make_string("[7]"))));
  EXPECT_EQ(compact(OwnedVal(kiv_parse_json(boxed.get())).get()), "[7]");
}

}  // namespace
