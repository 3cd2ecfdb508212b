/*
 * Checks the key, value and entry arrays made from boxed objects, and the call that finds or
 * creates an array under a map key. Results are compared as printed text, which fixes both content
 * and order. The boxes are built on the stack around a raw map or record pointer, so the tests
 * release the underlying object by hand, and reference counts show who holds an array.
 */
#include "data_test_support.hpp"
#include "record_fixture.hpp"

using namespace kiv::rt;
using namespace kiv::rt::test;

namespace {

// The box takes no reference of its own: the map must outlive it, and the test releases the map,
// not the box.
TaggedVal map_box(KivMap* m) { return {KIV_TAG_MAP, {}, ptr_payload(m)}; }

struct Views {
  std::string keys, values, entries;
};

Views views_of(const TaggedVal* v) {
  // The three arrays are freed on return; the printed texts are what remains.
  OwnedArray k(kiv_object_keys(v)), vs(kiv_object_values(v)), e(kiv_object_entries(v));
  return {shown(k.get()), shown(vs.get()), shown(e.get())};
}

TEST(ObjectViews, MapsRecordsAndOtherValues) {
  KivMap* m = kiv_map_alloc(0, 0);
  map_set_text(m, "b", "1");
  map_set_text(m, "a", "2");
  TaggedVal strings = map_box(m);

  KivMap* numbered = kiv_map_alloc(0, 0);
  TaggedVal seven{KIV_TAG_INT32, {}, 7};
  // This map is keyed by integers, and its views must give the key -3 as the text "-3".
  kiv_map_set_int(numbered, -3, &seven);
  TaggedVal ints = map_box(numbered);

  SealedRecord* person = new_person(make_string("Ada"), 36, nullptr, true);
  TaggedVal record{KIV_TAG_RECORD, {}, ptr_payload(person)};
  TaggedVal number{KIV_TAG_INT32, {}, 3};

  struct Case {
    const char* what;
    const TaggedVal* value;
    Views expected;
  } cases[] = {
      {"map in insertion order", &strings, {R"(["b","a"])", R"(["1","2"])", R"([["b","1"],["a","2"]])"}},
      {"integer keys as text", &ints, {R"(["-3"])", "[7]", R"([["-3",7]])"}},
      {"record in field order",
       &record,
       {R"(["name","age","tags","ok","inner"])", R"(["Ada",36,null,true,null])",
        R"([["name","Ada"],["age",36],["tags",null],["ok",true],["inner",null]])"}},
      {"a number has none", &number, {"[]", "[]", "[]"}},
      {"null has none", nullptr, {"[]", "[]", "[]"}},
  };
  for (const auto& c : cases) {
    Views got = views_of(c.value);
    EXPECT_EQ(got.keys, c.expected.keys) << c.what;
    EXPECT_EQ(got.values, c.expected.values) << c.what;
    EXPECT_EQ(got.entries, c.expected.entries) << c.what;
  }
  kiv_map_release(m);
  kiv_map_release(numbered);
  kiv_sealed_release_self(person);
}

TEST(ObjectViews, ResultsOwnTheirKeysAndValues) {
  KivMap* m = kiv_map_alloc(0, 0);
  map_set_text(m, "k", "value");
  TaggedVal box = map_box(m);
  ArrayHeader* values = kiv_object_values(&box);
  ArrayHeader* entries = kiv_object_entries(&box);
  // The map goes first on purpose. The arrays can still be printed only if they hold their own
  // references to the keys and values.
  kiv_map_release(m);
  EXPECT_EQ(shown(values), R"(["value"])");
  EXPECT_EQ(shown(entries), R"([["k","value"]])");
  kiv_array_release(values);
  kiv_array_release(entries);
}

TEST(MapArraySlots, InsertOnceThenFindTheSameArray) {
  KivMap* m = kiv_map_alloc(0, 0);
  TaggedVal box = map_box(m);
  OwnedString key("group");
  ArrayHeader* first = kiv_map_get_or_insert_array(&box, key.get());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->count, 2u);  // the map's and the caller's
  TaggedVal one{KIV_TAG_INT32, {}, 1};
  // Pushing through the caller's pointer changes the array inside the map, since both are the same
  // object.
  kiv_push_dyn(first, &one);
  ArrayHeader* again = kiv_map_get_or_insert_array(&box, key.get());
  EXPECT_EQ(again, first);
  // The map, first and again each hold one reference, so both pointers need a release.
  EXPECT_EQ(again->count, 3u);
  kiv_array_release(first);
  kiv_array_release(again);
  // After the caller's two releases the map's own reference keeps the array and its element alive.
  EXPECT_EQ(shown(&box), R"({"group":[1]})");
  kiv_map_release(m);
}

TEST(MapArraySlots, NonArrayValueIsReplacedAndOtherValuesRefused) {
  KivMap* m = kiv_map_alloc(0, 0);
  map_set_text(m, "k", "text");
  TaggedVal box = map_box(m);
  OwnedString key("k");
  ArrayHeader* slot = kiv_map_get_or_insert_array(&box, key.get());
  // The text under "k" is gone: a value that is not an array is overwritten with a new empty one.
  EXPECT_EQ(shown(&box), R"({"k":[]})");
  kiv_array_release(slot);
  EXPECT_EQ(kiv_map_get_or_insert_array(&box, nullptr), nullptr);
  kiv_map_release(m);

  KivMap* numbered = kiv_map_alloc(0, 0);
  TaggedVal seven{KIV_TAG_INT32, {}, 7};
  kiv_map_set_int(numbered, 1, &seven);
  TaggedVal ints = map_box(numbered);
  TaggedVal number{KIV_TAG_INT32, {}, 3};
  // A text key cannot go into a map with integer keys, so the call gives null, as it does for a
  // number or a null box.
  EXPECT_EQ(kiv_map_get_or_insert_array(&ints, key.get()), nullptr);
  EXPECT_EQ(kiv_map_get_or_insert_array(&number, key.get()), nullptr);
  EXPECT_EQ(kiv_map_get_or_insert_array(nullptr, key.get()), nullptr);
  kiv_map_release(numbered);
}

}  // namespace
