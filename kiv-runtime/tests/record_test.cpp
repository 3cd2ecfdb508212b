/*
 * Checks how sealed records count references, free their fields, print, convert to and from maps,
 * and freeze. The tests build persons with the fixture, pass them through the runtime's boxing and
 * conversion calls, and then read the counts in the object headers directly. Ownership drives the
 * order of steps: a reference handed to a record or map is not released again by the test, and one
 * kept for watching is released at the end. Expected display texts cover null and missing fields
 * as well as filled ones.
 */
#include <gtest/gtest.h>

#include <string>

#include "kiv/runtime.h"
#include "record_fixture.hpp"
#include "rt/counters.hpp"
#include "rt/map.hpp"
#include "rt/peers.hpp"
#include "rt/process_lifetime.hpp"
#include "rt/record.hpp"
#include "rt/string.hpp"
#include "rt/tagged.hpp"

using namespace kiv::rt;
using namespace kiv::rt::test;

namespace {

// Copies the text out before the release, as the view points into the string, and uses up the
// caller's reference.
std::string take(KivString* s) {
  std::string text(string_view_of(s));
  kiv_string_release(s);
  return text;
}

// Nothing is released after the push, so the array is left with the only reference to each string.
ArrayHeader* tags_of(std::initializer_list<const char*> items) {
  ArrayHeader* a = tagged_array_new(items.size());
  for (const char* t : items) tagged_array_push(a, TaggedVal{KIV_TAG_STRING, {}, ptr_payload(make_string(t))});
  return a;
}

TEST(Records, BoxingAddsAReferenceAndReleaseFreesFieldsByDescriptor) {
  KivString* name = make_string("Ada Lovelace, a name longer than the pool");
  ArrayHeader* tags = tags_of({"x"});
  SealedRecord* r = new_person(name, 36, tags, true);
  // new_person took over the first references, so raising the counts by hand adds one for the test
  // without a retain call. Both objects then outlive the record and their counts can still be
  // read.
  name->count = 2;  // we keep one reference to watch it
  tags->count = 2;
  TaggedVal* box = kiv_box_record(r);
  EXPECT_EQ(r->count, 2u);
  kiv_tagged_release(box);
  EXPECT_EQ(r->count, 1u);
  EXPECT_EQ(name->count, 2u);
  uint64_t before = SEALED_RELEASE_COUNT.load();
  // The count is 1 here, so this call drops it to zero and frees the record; r must not be read
  // afterwards.
  kiv_sealed_release_self(r);  // frees: both fields lose one reference
  EXPECT_EQ(name->count, 1u);
  EXPECT_EQ(tags->count, 1u);
  // The release counter is only compared in builds that have counting switched on.
  if (RC_COUNT_ENABLED != 0) {
    EXPECT_EQ(SEALED_RELEASE_COUNT.load(), before + 1);
  }
  kiv_string_release(name);
  array_release(tags);
}

TEST(Records, ImmortalAndNullRecords) {
  TaggedVal* null_box = kiv_box_record(nullptr);
  // A boxed null record keeps the record tag with a zero payload, and releasing it must cope with
  // that.
  EXPECT_EQ(null_box->tag, KIV_TAG_RECORD);
  EXPECT_EQ(null_box->payload, 0u);
  kiv_tagged_release(null_box);
  SealedRecord* r = new_person(nullptr, 1, nullptr, false);
  // Neither boxing nor releasing may move this special count, otherwise a shared constant could
  // end up freed.
  r->count = KIV_IMMORTAL_COUNT;
  TaggedVal* box = kiv_box_record(r);
  kiv_tagged_release(box);
  EXPECT_EQ(r->count, KIV_IMMORTAL_COUNT);
  r->count = 0;  // a zero count is never decremented
  kiv_sealed_release_self(r);
  EXPECT_EQ(r->count, 0u);
  // Releasing at count zero does nothing, so the memory is returned directly; the reference fields
  // are null and need no release.
  mem_free(r);
}

TEST(Records, DisplayAndFieldBoxes) {
  SealedRecord* inner = new_person(make_string("in"), 2, nullptr, false);
  // r takes over inner, so the single release at the end covers both records.
  SealedRecord* r = new_person(make_string("Bo"), -7, tags_of({"a", "b"}), true, inner);
  TaggedVal box{KIV_TAG_RECORD, {}, ptr_payload(r)};
  // A null array prints as [], while a null record prints as null.
  EXPECT_EQ(take(kiv_tagged_to_string(&box)),
            "{\"name\": \"Bo\", \"age\": -7, \"tags\": [\"a\", \"b\"], \"ok\": true, "
            "\"inner\": {\"name\": \"in\", \"age\": 2, \"tags\": [], \"ok\": false, \"inner\": null}}");
  struct Case {
    uint32_t offset, tag;
    const char* text;
  } cases[] = {{PersonShape::NAME, KIV_FIELD_STRING, "Bo"},
               {PersonShape::AGE, KIV_FIELD_INT64, "-7"},
               {PersonShape::OK, KIV_FIELD_BOOLEAN, "true"},
               {PersonShape::TAGS, KIV_FIELD_ARRAY, "[\"a\", \"b\"]"}};
  for (const auto& c : cases) {
    TaggedVal* f = box_field_value(r, c.offset, c.tag);
    EXPECT_EQ(take(kiv_tagged_to_string(f)), c.text);
    kiv_tagged_release(f);
  }
  // An empty record field is boxed with the null tag, unlike kiv_box_record(nullptr), which keeps
  // the record tag.
  TaggedVal* none = box_field_value(inner, PersonShape::INNER, KIV_FIELD_RECORD);
  EXPECT_EQ(none->tag, KIV_TAG_NULL);
  kiv_tagged_release(none);
  record_release(r);
}

TEST(Records, ToAndFromMaps) {
  KivMap* m = kiv_map_alloc(0, 0);
  map_set_text(m, "name", "Cy");
  // Stored as a 32-bit integer on purpose: the field is 64 bits wide, so the value must be widened
  // and come back below with the INT64 tag.
  map_set_owned(m, "age", TaggedVal{KIV_TAG_INT32, {}, 41});
  map_set_owned(m, "ok", TaggedVal{KIV_TAG_BOOLEAN, {}, 1});
  map_set_owned(m, "tags", TaggedVal{KIV_TAG_ARRAY, {}, ptr_payload(tags_of({"t"}))});
  KivMap* nested = kiv_map_alloc(0, 0);
  // Only the name is set, so the other fields must take their defaults: 0, [], false and null.
  map_set_text(nested, "name", "N");
  map_set_owned(m, "inner", TaggedVal{KIV_TAG_MAP, {}, ptr_payload(nested)});
  const PersonShape& shape = person_shape();
  SealedRecord* r = alloc_sealed_struct_from_map(m, shape.named, shape.heap);
  // Released before the record is printed, so a borrowed name or tag would be caught here.
  kiv_map_release(m);  // the record keeps its own references
  TaggedVal box{KIV_TAG_RECORD, {}, ptr_payload(r)};
  EXPECT_EQ(take(kiv_tagged_to_string(&box)),
            "{\"name\": \"Cy\", \"age\": 41, \"tags\": [\"t\"], \"ok\": true, "
            "\"inner\": {\"name\": \"N\", \"age\": 0, \"tags\": [], \"ok\": false, \"inner\": null}}");
  KivMap* back = dynamic_to_map(&box);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->len, 5u);
  const TaggedVal* age = kiv_map_get_bytes(back, reinterpret_cast<const uint8_t*>("age"), 3);
  EXPECT_EQ(age->tag, KIV_TAG_INT64);
  EXPECT_EQ(age->payload, 41u);
  kiv_map_release(back);
  record_release(r);
}

TEST(Records, InlineSealedElementsBecomeRecordBoxes) {
  const PersonShape& shape = person_shape();
  // An inline element has no record header, so its fields sit 24 bytes earlier: the stride is 64 -
  // 24 = 40 and NAME, at 24 in a record, moves to byte 0.
  uint64_t stride = PersonShape::SIZE - 24;
  std::vector<uint8_t> element(stride, 0);
  KivMap* m = kiv_map_alloc(0, 0);
  map_set_text(m, "name", "El");
  map_set_owned(m, "age", TaggedVal{KIV_TAG_INT64, {}, 9});
  pack_named_payload_from_map(element.data(), m, shape.named);
  kiv_map_release(m);
  TaggedVal* box = sealed_elem_payload_to_record_box(element.data(), shape.named, stride);
  EXPECT_EQ(take(kiv_tagged_to_string(box)),
            "{\"name\": \"El\", \"age\": 9, \"tags\": [], \"ok\": false, \"inner\": null}");
  // The box has references of its own; after its release the name's count must be back to the
  // element's single one.
  kiv_tagged_release(box);
  KivString* name;
  std::memcpy(&name, element.data() + PersonShape::NAME - 24, 8);
  EXPECT_EQ(name->count, 1u);  // the element still holds its own reference
  // The element is plain bytes in a vector, which releases nothing by itself.
  kiv_string_release(name);
  const HeapDesc* heap = build_heap_desc_from_named_desc(shape.named);
  // Asking twice must give the same pointer, so a descriptor is not built anew for each call.
  EXPECT_EQ(heap, build_heap_desc_from_named_desc(shape.named));
  // Three of the five fields hold references, in field order, which puts tags second.
  ASSERT_EQ(heap->n, 3u);
  EXPECT_EQ(heap->entries[1].offset, PersonShape::TAGS);
  EXPECT_EQ(heap->entries[1].kind, static_cast<uint32_t>(KIV_HEAP_ARRAY));
}

TEST(Records, FreezingMakesTheWholeValueImmortal) {
  ArrayHeader* tags = tags_of({"frozen"});
  // Fetched before freezing, to show that freezing goes through the array down to the strings in
  // it.
  KivString* tag = payload_ptr<KivString>(static_cast<TaggedVal*>(tags->data));
  SealedRecord* r = new_person(make_string("F"), 1, tags, true);
  freeze_sealed(r);
  hold_for_process(r);  // frozen values live until exit
  EXPECT_EQ(r->count, KIV_IMMORTAL_COUNT);
  EXPECT_EQ(tags->count, KIV_IMMORTAL_COUNT);
  EXPECT_EQ(tag->count, KIV_IMMORTAL_COUNT);
  // A release after freezing must leave the count alone, and the next line still reads the record.
  record_release(r);
  EXPECT_EQ(r->count, KIV_IMMORTAL_COUNT);
}

}  // namespace
