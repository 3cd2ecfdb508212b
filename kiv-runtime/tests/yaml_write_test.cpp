// YAML text as other readers read it: every value the writer gives reads back
// equal through PyYAML's safe loader (YAML 1.1, libyaml's reading) and through
// the runtime's own reader; and what kiv_yaml_stringify_all takes for an array.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

#include "json_test_support.hpp"
#include "python_ref.h"

using namespace kiv::rt;
using namespace kiv::rt::test;

namespace {

// Plain texts that some YAML reader takes for another kind, and neighbours
// that every reader keeps as strings.
const char* const kTrickyStrings[] = {
    "yes",
    "Yes",
    "YES",
    "no",
    "No",
    "on",
    "On",
    "OFF",
    "off",
    "y",
    "Y",
    "n",
    "N",
    "yEs",
    "nO",
    "true",
    "False",
    "null",
    "NULL",
    "nUlL",
    "~",
    "",
    "<<",
    "=",
    "2001-01-23",
    "2001-12-14t21:59:43.10-05:00",
    "2001-12-14 21:59:43.10 -5",
    "20:03:20",
    "-1:30",
    "190:20:30.15",
    "1_000",
    "0b1010",
    "-0b1",
    "0x1F",
    "0x_1F",
    "0o17",
    "017",
    "+12",
    "-0",
    "1e+300",
    "1e3",
    "1E-3",
    "6.8523015e+5",
    "685.230_15e+03",
    ".5",
    "-.5",
    "+.inf",
    "-.Inf",
    ".NaN",
    ".nan",
    "3.",
    "1.",
    "12abc",
    "plain",
    "a b",
    "- x",
    "#c",
    " lead",
    "trail ",
    "a: b",
    "multi\nline\n",
    "\xC3\xA9t\xC3\xA9",
    "tab\there",
    "ctl\x01",
    ".",
    "..",
    ".git",
    "-",
    "+",
    "_1",
    "y2k",
    "no way",
    "1 apple",
};

// Random short texts over an alphabet dense in the characters that make
// numbers, dates, times and booleans.
std::string random_text(std::mt19937_64& rng) {
  static const char alphabet[] = "0123456789.:-+_eExXoObB yYnNtTfF~i";
  std::string out;
  // Lengths run from 0 to 8, so the empty text comes up too; the index below leaves out the
  // terminating NUL.
  std::size_t n = rng() % 9;
  for (std::size_t i = 0; i < n; ++i) out += alphabet[rng() % (sizeof alphabet - 1)];
  return out;
}

// Half the draws are raw bit patterns, which reach every exponent; the others are short decimals
// between about 1e-30 and 1e36 in size. Infinities and NaNs are drawn again, since JSON, the form
// used for comparison, has no number for them.
double random_double(std::mt19937_64& rng) {
  for (;;) {
    double d;
    if (rng() % 2 == 0) {
      std::uint64_t bits = rng();
      std::memcpy(&d, &bits, sizeof d);
    } else {
      // The remainder is unsigned, so it is cast before the subtraction: 5 becomes -999995 and
      // does not wrap to a huge number. The exponent is cast for the same reason.
      d = static_cast<double>(static_cast<std::int64_t>(rng() % 2000001) - 1000000) *
          std::pow(10.0, static_cast<double>(static_cast<int>(rng() % 61) - 30));
    }
    if (std::isfinite(d)) return d;
  }
}

json::Doc random_scalar(std::mt19937_64& rng) {
  switch (rng() % 8) {
    case 0: return json::Doc();
    case 1: return json::Doc::make_bool(rng() % 2 == 0);
    // Shifting by 0 to 63 bits spreads the values over all magnitudes; unshifted draws would
    // nearly all have 18 to 20 digits.
    case 2: return json::Doc::make_uint(rng() >> (rng() % 64));
    // A shift of at least 1 keeps the number within INT64_MAX, so both the cast and the negation
    // are in range. INT64_MIN cannot come out of this, which is why reference_values adds it.
    case 3: return json::Doc::make_int(-static_cast<std::int64_t>(rng() >> (1 + rng() % 63)));
    case 4:
    case 5: return json::Doc::make_double(random_double(rng));
    case 6: return json::Doc::make_string(kTrickyStrings[rng() % std::size(kTrickyStrings)]);
    default: return json::Doc::make_string(random_text(rng));
  }
}

json::Doc random_doc(std::mt19937_64& rng, int depth) {
  // Depth 0 forces a scalar, which ends the recursion; above that, scalar, array and object are
  // equally likely.
  std::uint64_t pick = depth == 0 ? 0 : rng() % 3;
  if (pick == 0) return random_scalar(rng);
  json::Doc d = pick == 1 ? json::Doc::make_array() : json::Doc::make_object();
  // Zero children is a wanted outcome: empty arrays and objects need testing as well.
  std::size_t n = rng() % 5;
  for (std::size_t i = 0; i < n; ++i) {
    if (pick == 1) d.items.push_back(random_doc(rng, depth - 1));
    else
      d.set(rng() % 2 ? std::string(kTrickyStrings[rng() % std::size(kTrickyStrings)]) : random_text(rng),
            random_doc(rng, depth - 1));
  }
  return d;
}

std::vector<json::Doc> reference_values() {
  std::vector<json::Doc> docs;
  for (const char* s : kTrickyStrings) docs.push_back(json::Doc::make_string(s));
  for (double d : {1e300, -1e-7, 5e-324, 3.0, -0.0, 1e21, 123456789012345680.0, 0.1, 1.5e-300})
    docs.push_back(json::Doc::make_double(d));
  docs.push_back(json::Doc::make_uint(UINT64_MAX));
  docs.push_back(json::Doc::make_int(INT64_MIN));
  // The fixed seed gives the same documents on each run, so a failure can be repeated.
  std::mt19937_64 rng(46);
  for (int i = 0; i < 600; ++i) docs.push_back(random_doc(rng, 3));
  return docs;
}

std::string yaml_of(const TaggedVal* v) { return take_text(kiv_yaml_stringify(v)); }

TEST(YamlWrite, OtherReadersReadTheSameData) {
  if (std::system("python3 -c 'import yaml' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 with yaml not available";
  std::vector<OwnedVal> values;
  std::vector<std::string> yaml_texts, lines;
  for (const json::Doc& d : reference_values()) {
    values.emplace_back(json::json_to_tagged(d));
    yaml_texts.push_back(yaml_of(values.back().get()));
    std::string line;
    // YAML texts contain line breaks, so each is packed into a JSON string that stays on one line.
    // Line i of the answer then belongs to value i.
    json::write_compact(json::Doc::make_string(yaml_texts.back()), line);
    lines.push_back(line);
  }
  auto theirs = kiv::test::run_python_ref("yaml/reference.py", lines);
  ASSERT_TRUE(theirs.has_value());
  // The loop below indexes both lists together, so a missing or extra answer has to stop the test
  // here.
  ASSERT_EQ(theirs->size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::string want = compact(values[i].get());
    OwnedVal back(kiv_yaml_parse(str(yaml_texts[i]).get()));
    EXPECT_EQ(compact(back.get()), want) << "the runtime reads\n" << yaml_texts[i];
    OwnedVal python(kiv_parse_json(str((*theirs)[i]).get()));
    // The Python side answers with an array of the documents it read, hence the brackets. The
    // string "yes" must come back as ["yes"]; written without quotes, PyYAML would read it as a
    // boolean and give [true].
    EXPECT_EQ(compact(python.get()), "[" + want + "]") << "PyYAML reads\n" << yaml_texts[i] << "as " << (*theirs)[i];
  }
}

// YAML 1.1 readers such as PyYAML take 1e300 for a string: a float needs a point, and its exponent
// a sign. Hence 1.0e+300.
TEST(YamlWrite, FloatsKeepAPointAndASignedExponent) {
  struct Case {
    double value;
    const char* yaml;
  } cases[] = {{1e300, "1.0e+300\n"}, {-1e-7, "-1.0e-07\n"}, {2.5e-300, "2.5e-300\n"}, {3.0, "3.0\n"}, {0.1, "0.1\n"}};
  for (const Case& c : cases) {
    TaggedVal v{KIV_TAG_FLOAT64, {}, f64_as_payload(c.value)};
    EXPECT_EQ(yaml_of(&v), c.yaml) << c.value;
  }
}

// Only an Array box or a bare array is read as documents; every other value,
// whatever its payload looks like, is one document, as a one-element array
// holding it would write.
TEST(YamlWrite, StringifyAllTakesOnlyArraysAsDocumentLists) {
  // Gives the expected text by sending v down the array path. Without the extra count, releasing
  // the array would take away the one that record or error still holds.
  auto as_one_document = [](const TaggedVal* v) {
    OwnedArray one(kiv_array_alloc(1));
    kiv_tagged_retain(v);  // the array takes over a count of its own
    kiv_array_push_tagged(one.get(), v);
    return take_text(kiv_yaml_stringify_all(one.get()));
  };
  OwnedVal record(kiv_parse_json(str("{\"a\":[1,2]}").get()));
  OwnedVal error(make_error_tagged("boom"));
  // 1 << 40 could pass for an address, so code that followed the payload before looking at the tag
  // would read wild memory.
  TaggedVal five{KIV_TAG_INT32, {}, 5}, huge{KIV_TAG_INT64, {}, 1ull << 40};
  for (const TaggedVal* v : {&five, &huge, record.get(), error.get()}) {
    std::string got = take_text(kiv_yaml_stringify_all(v));
    EXPECT_EQ(got, as_one_document(v));
    // With start position 0, rfind matches only at the beginning, so this is a prefix test.
    EXPECT_EQ(got.rfind("---", 0), 0u) << got;
  }
  // An Array box with a zero payload must write the same as an array of no elements.
  TaggedVal no_array{KIV_TAG_ARRAY, {}, 0};
  OwnedArray empty(kiv_array_alloc(0));
  EXPECT_EQ(take_text(kiv_yaml_stringify_all(&no_array)), take_text(kiv_yaml_stringify_all(empty.get())));
  OwnedArray bare(tagged_ints({1, 2}));
  // The box borrows the pointer and bare stays the owner. Passing the array itself and passing its
  // box must both give one document per element.
  TaggedVal boxed{KIV_TAG_ARRAY, {}, ptr_payload(bare.get())};
  EXPECT_EQ(take_text(kiv_yaml_stringify_all(bare.get())), "--- 1\n--- 2\n");
  EXPECT_EQ(take_text(kiv_yaml_stringify_all(&boxed)), "--- 1\n--- 2\n");
}

}  // namespace
