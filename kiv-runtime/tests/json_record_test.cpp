// JSON objects decoded into sealed records: layout, descriptors and the shape
// cache.
#include <thread>

#include "data_test_support.hpp"
#include "json_test_support.hpp"
#include "json/json_doc.hpp"
#include "json/json_record.hpp"
#include "rt/record.hpp"

using namespace kiv::rt;
using namespace kiv::rt::test;

namespace {

// One descriptor entry copied out for comparison. The name is a copy, while nested still points at
// the runtime's own descriptor, so it can be compared by address.
struct Field {
  std::string name;
  uint32_t offset, tag;
  const NamedDesc* nested;
};

std::vector<Field> fields_of(const NamedDesc* d) {
  std::vector<Field> out;
  named_desc_for_each(d, [&](const NamedField& f) { out.push_back({std::string(f.name), f.offset, f.tag, f.nested}); });
  return out;
}

OwnedVal parse(std::string_view text) { return OwnedVal(kiv_parse_json(str(text).get())); }

// The record is borrowed from v, so v has to stay alive while its fields are read.
const SealedRecord* record_of(const OwnedVal& v) {
  EXPECT_NE(v.get(), nullptr);
  EXPECT_EQ(v.get()->tag, KIV_TAG_RECORD);
  return payload_ptr<const SealedRecord>(v.get());
}

// Copies the bytes out instead of casting the address, which avoids alignment and aliasing
// trouble. T must have the width the field's tag calls for: four bytes for an int32, one for a
// boolean, eight for int64, double and pointers.
template <typename T>
T field_at(const SealedRecord* r, uint32_t offset) {
  T v;
  std::memcpy(&v, record_field_addr(r, offset), sizeof v);
  return v;
}

// Fields start at 24 and each is aligned to its own width; the total is rounded up to 8. For tags
// 5, 1, 6 the one-byte field takes 24, the four-byte one moves from 25 to 28, the pointer goes to
// 32, and the size is 40. A lone tag 1 ends at 28 and rounds to 32.
TEST(JsonRecord, ComputeLayoutAlignsEachField) {
  struct Case {
    std::vector<uint32_t> tags;
    std::vector<uint32_t> offsets;
    uint32_t size;
  } cases[] = {
      {{}, {}, 24},
      {{5, 1, 6}, {24, 28, 32}, 40},
      {{1}, {24}, 32},
      {{5, 5, 2}, {24, 25, 32}, 40},
      {{1, 1, 5}, {24, 28, 32}, 40},
      {{4, 7, 8}, {24, 32, 40}, 48},
  };
  for (const Case& c : cases) {
    json::Layout l = json::compute_layout(c.tags);
    EXPECT_EQ(l.offsets, c.offsets);
    EXPECT_EQ(l.size, c.size);
  }
}

// Fields are laid out by key, not in source order: in {"b":"s","a":true} the boolean a gets 24 and
// the string b gets 32. A null shares tag 6 and heap kind 1 with strings. Integers widen from tag
// 1 to tag 2 beyond int32, and 9223372036854775808, one past int64, becomes a double with tag 4.
TEST(JsonRecord, ShapesOfSmallObjects) {
  struct Case {
    const char* text;
    uint32_t size;
    std::vector<std::pair<uint32_t, uint32_t>> offset_tag;
    // Pairs of offset and kind for the fields that hold pointers: kind 1 for strings and nulls, 2
    // for arrays, 3 for nested records.
    std::vector<std::pair<uint32_t, uint32_t>> heap;
  } cases[] = {
      {"{}", 24, {}, {}},
      {"{\"b\":\"s\",\"a\":true}", 40, {{24, 5}, {32, 6}}, {{32, 1}}},
      {"{\"x\":1.5}", 32, {{24, 4}}, {}},
      {"{\"x\":1}", 32, {{24, 1}}, {}},
      {"{\"x\":3000000000}", 32, {{24, 2}}, {}},
      {"{\"x\":9223372036854775808}", 32, {{24, 4}}, {}},
      {"{\"x\":null}", 32, {{24, 6}}, {{24, 1}}},
      {"{\"a\":[],\"b\":{},\"c\":-1}", 48, {{24, 7}, {32, 8}, {40, 1}}, {{24, 2}, {32, 3}}},
  };
  for (const Case& c : cases) {
    OwnedVal v = parse(c.text);
    const SealedRecord* r = record_of(v);
    EXPECT_EQ(r->count, 1u) << c.text;
    EXPECT_EQ(r->size, c.size) << c.text;
    std::vector<std::pair<uint32_t, uint32_t>> got;
    for (const Field& f : fields_of(r->named_desc)) got.push_back({f.offset, f.tag});
    EXPECT_EQ(got, c.offset_tag) << c.text;
    std::vector<std::pair<uint32_t, uint32_t>> heap;
    if (r->heap_desc != nullptr)
      for (uint32_t i = 0; i < r->heap_desc->n; ++i)
        heap.push_back({r->heap_desc->entries[i].offset, r->heap_desc->entries[i].kind});
    EXPECT_EQ(heap, c.heap) << c.text;
    // A record without pointer fields has a null heap descriptor, not one with zero entries, so
    // readers must test the pointer first.
    EXPECT_EQ(r->heap_desc == nullptr, c.heap.empty()) << c.text;
  }
}

// The keys are already in sorted order, so f[0] to f[6] match a to g.
TEST(JsonRecord, FieldValuesAreStoredAtTheirOffsets) {
  OwnedVal v = parse("{\"a\":-5,\"b\":true,\"c\":3000000000,\"d\":0.25,\"e\":\"hi\",\"f\":null,\"g\":[1,{\"h\":2}]}");
  const SealedRecord* r = record_of(v);
  auto f = fields_of(r->named_desc);
  ASSERT_EQ(f.size(), 7u);
  EXPECT_EQ(field_at<int32_t>(r, f[0].offset), -5);
  EXPECT_EQ(field_at<uint8_t>(r, f[1].offset), 1);
  EXPECT_EQ(field_at<int64_t>(r, f[2].offset), 3000000000LL);
  EXPECT_EQ(field_at<double>(r, f[3].offset), 0.25);
  EXPECT_EQ(text_of(field_at<KivString*>(r, f[4].offset)), "hi");
  // A null field is stored as a null string pointer, in line with the tag it shares with strings.
  EXPECT_EQ(field_at<KivString*>(r, f[5].offset), nullptr);
  const ArrayHeader* g = field_at<ArrayHeader*>(r, f[6].offset);
  // An integer next to an object cannot share a flat element type, so the array holds tagged
  // slots.
  ASSERT_EQ(g->elem_kind, KIV_ELEM_TAGGED);
  ASSERT_EQ(g->length, 2u);
  EXPECT_EQ(static_cast<const TaggedVal*>(g->data)[1].tag, KIV_TAG_RECORD);
}

TEST(JsonRecord, NamedDescEntrySizesFollowNameLength) {
  struct Case {
    const char* text;
    size_t entry_bytes;
  } cases[] = {{"{\"abcdef\":1}", 24}, {"{\"abcdefg\":1}", 32}, {"{\"\":1}", 24}};
  for (const Case& c : cases) {
    OwnedVal v = parse(c.text);
    const NamedDesc* d = record_of(v)->named_desc;
    ASSERT_EQ(d->n, 1u);
    auto* e = reinterpret_cast<const NamedDescEntry*>(d->entries);
    // An entry is 18 bytes plus the name, rounded up to 8. Six letters make exactly 24, a seventh
    // pushes it to 32, and the empty name rounds 18 up to 24.
    EXPECT_EQ(8 + ((18 + e->name_len + 7) & ~7u), 8 + c.entry_bytes) << c.text;
  }
  OwnedVal empty = parse("{}");
  // Unlike the heap descriptor, the named one exists even for an object with no members.
  EXPECT_EQ(record_of(empty)->named_desc->n, 0u);
}

// Equal shapes are compared by pointer. Key order does not matter, nor does null against a string,
// so a and b share both descriptors. In c the value 3000000000 needs an int64, which makes another
// shape.
TEST(JsonRecord, DescriptorsAreSharedPerShape) {
  OwnedVal a = parse("{\"x\":1,\"y\":\"s\"}"), b = parse("{\"y\":null,\"x\":7}");
  OwnedVal c = parse("{\"x\":3000000000,\"y\":\"s\"}");
  EXPECT_EQ(record_of(a)->named_desc, record_of(b)->named_desc);
  EXPECT_EQ(record_of(a)->heap_desc, record_of(b)->heap_desc);
  EXPECT_NE(record_of(a)->named_desc, record_of(c)->named_desc);
}

// Objects of one document whose shapes differ only in a kind or a nested
// shape, in turns: each gets the descriptors its shape gets alone.
TEST(JsonRecord, ShapesTakingTurnsKeepTheirOwn) {
  // The last row is the first with its keys swapped, so those two must end up with the same
  // descriptor.
  const char* rows[] = {"{\"a\":1,\"g\":{\"x\":1}}", "{\"a\":\"s\",\"g\":{\"x\":1}}", "{\"a\":1,\"g\":{\"x\":\"y\"}}",
                        "{\"g\":{\"x\":1},\"a\":1}"};
  std::string doc = "[";
  for (const char* r : rows) doc += std::string(doc.size() > 1 ? "," : "") + r;
  OwnedVal all = parse(doc + "]");
  const auto* slots = static_cast<const TaggedVal*>(payload_ptr<ArrayHeader>(all.get())->data);
  for (size_t i = 0; i < std::size(rows); ++i) {
    OwnedVal alone = parse(rows[i]);
    EXPECT_EQ(payload_ptr<const SealedRecord>(&slots[i])->named_desc, record_of(alone)->named_desc) << rows[i];
  }
  EXPECT_NE(payload_ptr<const SealedRecord>(&slots[0])->named_desc,
            payload_ptr<const SealedRecord>(&slots[1])->named_desc);
  EXPECT_NE(payload_ptr<const SealedRecord>(&slots[0])->named_desc,
            payload_ptr<const SealedRecord>(&slots[2])->named_desc);
  EXPECT_EQ(payload_ptr<const SealedRecord>(&slots[0])->named_desc,
            payload_ptr<const SealedRecord>(&slots[3])->named_desc);
}

// An object read right after two like objects whose keys came in an order it
// shares or nearly shares: the record is the one it makes first in a thread
// of its own, where no order is known yet.
TEST(JsonRecord, ObjectsAfterALikeOrderReadAsAlone) {
  struct Case {
    const char* first;
    const char* then;
  } cases[] = {
      {"{\"i\":1,\"s\":\"x\",\"d\":1.5,\"b\":true,\"n\":null,\"a\":[1],\"o\":{\"k\":1},\"l\":3000000000}",
       "{\"i\":-2,\"s\":\"yz\",\"d\":-0.5,\"b\":false,\"n\":null,\"a\":[],\"o\":{\"k\":2},\"l\":-3000000000}"},
      {"{\"a\":1,\"b\":2,\"c\":3}", "{\"a\":1,\"x\":2,\"c\":3}"},
      {"{\"ab\":1,\"c\":2}", "{\"ax\":5,\"c\":6}"},
      {"{\"a\":1,\"b\":2}", "{\"b\":3,\"a\":4}"},
      {"{\"a\":1,\"a\":2}", "{\"a\":3,\"a\":4}"},
      {"{\"a\":1,\"b\":2}", "{\"a\":3,\"b\":4,\"a\":5}"},
      {"{\"b\":\"s\",\"a\":true}", "{\"b\":null,\"a\":false}"},
      {"{\"a\":1}", "{\"a\":3000000000}"},
      {"{\"k\":1,\"g\":{\"x\":1}}", "{\"k\":2,\"g\":{\"y\":1}}"},
      {"{\"\\u0061\":1,\"b\":2}", "{\"a\":3,\"b\":4}"},
      {"{\"a\":1,\"b\":2}", "{\"a\":3,\"\\u0062\":4}"},
  };
  for (const Case& c : cases) {
    // Giving the first object twice establishes its key order before the third is read; slot 2 is
    // the one examined.
    OwnedVal all = parse(std::string("[") + c.first + "," + c.first + "," + c.then + "]");
    const auto* slots = static_cast<const TaggedVal*>(payload_ptr<ArrayHeader>(all.get())->data);
    const NamedDesc* alone_desc = nullptr;
    std::string alone_text;
    // The value is released inside the thread, so its text is taken there. The descriptor pointer
    // is kept and compared afterwards, which works only if descriptors are shared between threads
    // and outlive the records that use them. Joining at once makes both results visible here.
    std::thread([&] {
      OwnedVal alone = parse(c.then);
      alone_desc = record_of(alone)->named_desc;
      alone_text = compact(alone.get());
    }).join();
    EXPECT_EQ(payload_ptr<const SealedRecord>(&slots[2])->named_desc, alone_desc) << c.then;
    EXPECT_EQ(compact(&slots[2]), alone_text) << c.then;
  }
}

TEST(JsonRecord, NestedObjectsNestRecords) {
  OwnedVal v = parse("{\"m\":{\"i\":{\"z\":1}}}");
  const SealedRecord* outer = record_of(v);
  auto of = fields_of(outer->named_desc);
  ASSERT_EQ(of.size(), 1u);
  ASSERT_EQ(of[0].tag, uint32_t(KIV_FIELD_RECORD));
  const SealedRecord* middle = field_at<SealedRecord*>(outer, of[0].offset);
  // The outer descriptor points at the very descriptor the nested record carries, not at a copy.
  EXPECT_EQ(of[0].nested, middle->named_desc);
  auto mf = fields_of(middle->named_desc);
  ASSERT_EQ(mf.size(), 1u);
  const SealedRecord* inner = field_at<SealedRecord*>(middle, mf[0].offset);
  EXPECT_EQ(fields_of(inner->named_desc)[0].name, "z");
  // Same inner shape under a different outer key: the nested descriptor is shared.
  OwnedVal w = parse("{\"q\":{\"i\":{\"z\":5}}}");
  EXPECT_EQ(fields_of(record_of(w)->named_desc)[0].nested, middle->named_desc);
}

TEST(JsonRecord, ConcurrentDecodesAgree) {
  std::vector<std::thread> threads;
  std::vector<const NamedDesc*> descs(4);
  // t is captured by value because the loop goes on changing it. Every thread writes only its own
  // element of descs, so no lock is needed.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &descs] {
      for (int i = 0; i < 200; ++i) {
        OwnedVal v(kiv_parse_json(OwnedString("{\"race_key\":" + std::to_string(i) + ",\"other\":[]}").get()));
        descs[t] = payload_ptr<const SealedRecord>(v.get())->named_desc;
      }
    });
  for (auto& th : threads) th.join();
  // By now the parsed values are released and the threads have ended; reading the descriptors
  // relies on their outliving both.
  for (int t = 0; t < 4; ++t) EXPECT_EQ(fields_of(descs[t]).size(), 2u);
}

}  // namespace
