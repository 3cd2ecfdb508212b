#include <algorithm>
#include <chrono>
#include <string>

#include "stream_test_support.hpp"
#include "yaml_bench_document.hpp"

using namespace kiv::rt;
using namespace kiv::rt::test;

namespace {

using Clock = std::chrono::steady_clock;

std::string compact_json(const TaggedVal* v) {
  OwnedString s(kiv_to_json(v));
  return std::string(s.view());
}

// The duplicate check of every key once looked through the whole mapping
// built so far: 150,000 keys took 38 s against 0.1 s for the same data as
// JSON. The bound is generous for slow builds and still far below that.
TEST(YamlRead, LongMappingsReadInTimeLinearInTheirKeys) {
  constexpr std::size_t n = 150000;
  OwnedString yaml(make_string(kiv::bench::flat_mapping_yaml(n)));
  OwnedString json(make_string(kiv::bench::flat_mapping_json(n)));
  auto t0 = Clock::now();
  OwnedVal from_json(kiv_parse_json(json.get()));
  auto json_time = Clock::now() - t0;
  t0 = Clock::now();
  OwnedVal from_yaml(kiv_yaml_parse(yaml.get()));
  auto yaml_time = Clock::now() - t0;
  EXPECT_EQ(compact_json(from_yaml.get()), compact_json(from_json.get()));
  EXPECT_LT(yaml_time, std::max<Clock::duration>(std::chrono::seconds(3), 30 * json_time))
      << "YAML " << std::chrono::duration<double>(yaml_time).count() << " s, JSON "
      << std::chrono::duration<double>(json_time).count() << " s";
}

// Long mappings are ordered by their keys' first 16 bytes and then by the
// rest: keys that share a long start, or that are starts of other keys, land
// where the JSON reader puts them, and a repeat among them is still found.
TEST(YamlRead, LongMappingsOrderKeysThatShareALongStart) {
  constexpr std::size_t n = 600;
  auto key = [](std::size_t i) {
    std::string k = i % 3 == 0 ? "k" : "a key that shares its first sixteen bytes ";
    for (std::size_t j = 0; j < i % 5; ++j) k += "x";
    return k + std::to_string(i / 15);
  };
  std::string yaml, json = "{";
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t at = i * 7919 % n;
    yaml += "\"" + key(at) + std::to_string(at) + "\": " + std::to_string(i) + "\n";
    json += (i ? ",\"" : "\"") + key(at) + std::to_string(at) + "\":" + std::to_string(i);
  }
  OwnedString yaml_text(make_string(yaml));
  OwnedString json_text(make_string(json + "}"));
  OwnedVal from_yaml(kiv_yaml_parse(yaml_text.get()));
  OwnedVal from_json(kiv_parse_json(json_text.get()));
  EXPECT_EQ(compact_json(from_yaml.get()), compact_json(from_json.get()));
  OwnedString repeated(make_string(yaml + "\"" + key(7) + "7\": again\n"));
  OwnedVal v(kiv_yaml_parse(repeated.get()));
  EXPECT_EQ(error_message(v.get()), "parse: duplicate key \"" + key(7) + "7\" at line 601, column 1");
}

// The first repeated key in the text is the one reported, in short mappings
// and long ones alike.
TEST(YamlRead, TheFirstDuplicateKeyIsReportedAtItsPlace) {
  struct Case {
    std::size_t keys;  // before "k1" comes again
    std::string want;
  };
  const Case cases[] = {
      {3, "parse: duplicate key \"k1\" at line 4, column 1"},
      {16, "parse: duplicate key \"k1\" at line 17, column 1"},
      {17, "parse: duplicate key \"k1\" at line 18, column 1"},
      {500, "parse: duplicate key \"k1\" at line 501, column 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    std::string text;
    for (std::size_t i = 0; i < c.keys; ++i) text += "k" + std::to_string(i) + ": " + std::to_string(i) + "\n";
    text += "k1: again\nk0: again\n";
    OwnedString s(make_string(text));
    OwnedVal v(kiv_yaml_parse(s.get()));
    EXPECT_EQ(error_message(v.get()), c.want);
  }
  // Nested mappings keep their own keys; the same key in two of them is fine.
  OwnedString nested(make_string("a: {x: 1, y: 2}\nb: {x: 3, y: 4}\nc: [{x: 5}, {x: 6}]\n"));
  OwnedVal v(kiv_yaml_parse(nested.get()));
  EXPECT_EQ(compact_json(v.get()), "{\"a\":{\"x\":1,\"y\":2},\"b\":{\"x\":3,\"y\":4},\"c\":[{\"x\":5},{\"x\":6}]}");
}

// Keys are checked when their mapping is complete, yet the read fails as it
// did when each key was checked as it came: a repeat is reported before any
// fault after it in the text, and an outer mapping's before an inner one's.
TEST(YamlRead, ARepeatedKeyIsReportedBeforeLaterFaults) {
  struct Case {
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {"a: 1\na: 2\nb: [1, 2\n", "parse: duplicate key \"a\" at line 2, column 1"},
      {"a: 1\na: *nope\n", "parse: duplicate key \"a\" at line 2, column 1"},
      {"a: 1\na:\n  x: 1\n  x: 2\n", "parse: duplicate key \"a\" at line 2, column 1"},
      {"a:\n  x: 1\n  x: 2\na: 1\n", "parse: duplicate key \"x\" at line 3, column 3"},
      {"a:\n  x: [1, {y: 1, y: 2}]\n  x: 2\n", "parse: duplicate key \"y\" at line 2, column 17"},
      {"a: *nope\na: 1\n", "parse: unknown alias *nope at line 1, column 4"},
      {"? [k]\n: 1\nb: 1\nb: 2\n", "parse: mapping keys must be scalars at line 1, column 3"},
      {"&k a: 1\n*k : 2\n", "parse: duplicate key \"a\" at line 2, column 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    OwnedString s(make_string(c.text));
    OwnedVal v(kiv_yaml_parse(s.get()));
    EXPECT_EQ(error_message(v.get()), c.want);
  }
}

// An alias stands for a copy of what its anchor names: changing one value
// later must not change the other.
TEST(YamlRead, AliasesAreCopiesOfTheirAnchors) {
  OwnedString text(make_string("- &x [1, {k: v}]\n- *x\n- *x\n"));
  OwnedVal v(kiv_yaml_parse(text.get()));
  EXPECT_EQ(compact_json(v.get()), "[[1,{\"k\":\"v\"}],[1,{\"k\":\"v\"}],[1,{\"k\":\"v\"}]]");
  ASSERT_TRUE(v.get() != nullptr && v.get()->tag == KIV_TAG_ARRAY);
  const auto* top = static_cast<const TaggedVal*>(payload_ptr<ArrayHeader>(v.get())->data);
  EXPECT_NE(top[0].payload, top[1].payload);
  EXPECT_NE(top[1].payload, top[2].payload);
  const auto* first = static_cast<const TaggedVal*>(reinterpret_cast<const ArrayHeader*>(top[0].payload)->data);
  const auto* second = static_cast<const TaggedVal*>(reinterpret_cast<const ArrayHeader*>(top[1].payload)->data);
  EXPECT_NE(first[1].payload, second[1].payload);
}

}  // namespace
