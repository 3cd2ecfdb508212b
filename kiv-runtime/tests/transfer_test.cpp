/*
 * Checks that kiv_transfer_clone makes copies that share nothing mutable with their source, and
 * that reference counts come out right on both sides. The tests build values by hand, clone them
 * and compare contents for equality and addresses for difference. Shared parts must stay shared
 * inside the copy and cycles must end, while cached boxes and string literals are handed back as
 * they are. Because the values are assembled from raw slots, the order of retains, pushes and
 * releases matters throughout.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "kiv/runtime.h"
#include "record_fixture.hpp"
#include "rt/alloc.hpp"
#include "rt/map.hpp"
#include "rt/peers.hpp"
#include "rt/record.hpp"
#include "rt/string.hpp"
#include "rt/tagged.hpp"

using namespace kiv::rt;
using namespace kiv::rt::test;

namespace {

// Renders a value as text so that two separate structures can be compared by content. The runtime
// string is released once its bytes are copied.
std::string shown(const TaggedVal* v) {
  KivString* s = kiv_tagged_to_string(v);
  std::string text(string_view_of(s));
  kiv_string_release(s);
  return text;
}

TEST(Transfer, ScalarsCacheEntriesAndNull) {
  EXPECT_EQ(kiv_transfer_clone(nullptr), nullptr);
  TaggedVal* small = kiv_box_int64(5);
  // A small integer comes from a cache of boxes, so the clone is the very same pointer. The float
  // below gets a new box with equal payload bits.
  EXPECT_EQ(kiv_transfer_clone(small), small);
  TaggedVal* f = kiv_box_float64(1.5);
  TaggedVal* g = kiv_transfer_clone(f);
  EXPECT_NE(f, g);
  EXPECT_EQ(f->payload, g->payload);
  kiv_tagged_release(f);
  kiv_tagged_release(g);
}

TEST(Transfer, NestedValuesAreIndependentAndSharingIsKept) {
  // {"list": [s, s, {"k": s}], "rec": person} where s is one shared string.
  KivString* s = make_string("shared sub-value, long enough to be heap");
  ArrayHeader* list = tagged_array_new(3);
  for (int i = 0; i < 2; ++i) {
    // A pushed slot takes over a reference, so one is added beforehand. The count of s goes from 1
    // to 3 here, to 4 with the inner map, and back to 3 when the local reference is dropped.
    string_retain(s);
    tagged_array_push(list, TaggedVal{KIV_TAG_STRING, {}, ptr_payload(s)});
  }
  KivMap* inner = kiv_map_alloc(0, 0);
  TaggedVal sv{KIV_TAG_STRING, {}, ptr_payload(s)};
  OwnedString key("k");
  kiv_map_set(inner, key.get(), &sv);
  kiv_string_release(payload_ptr<KivString>(&sv));  // drop our own: list and map hold it
  tagged_array_push(list, TaggedVal{KIV_TAG_MAP, {}, ptr_payload(inner)});
  KivMap* top = kiv_map_alloc(0, 0);
  map_set_owned(top, "list", TaggedVal{KIV_TAG_ARRAY, {}, ptr_payload(list)});
  map_set_owned(top, "rec", TaggedVal{KIV_TAG_RECORD, {}, ptr_payload(new_person(make_string("P"), 3, nullptr, true))});
  TaggedVal* original = kiv_box_map(top);

  TaggedVal* copy = nullptr;
  // Clones on another thread while this one waits. The join makes the finished copy visible here,
  // where it is read and released.
  std::thread([&] { copy = kiv_transfer_clone(original); }).join();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(shown(copy), shown(original));
  auto* ctop = payload_ptr<KivMap>(copy);
  EXPECT_NE(ctop, top);
  const TaggedVal* clist_slot = kiv_map_get_bytes(ctop, reinterpret_cast<const uint8_t*>("list"), 4);
  auto* clist = payload_ptr<ArrayHeader>(clist_slot);
  EXPECT_NE(clist, list);
  auto* cs = static_cast<TaggedVal*>(clist->data);
  KivString* copied = payload_ptr<KivString>(&cs[0]);
  EXPECT_NE(copied, s);
  EXPECT_EQ(payload_ptr<KivString>(&cs[1]), copied);  // one copy, shared twice more
  EXPECT_EQ(copied->count, 3u);
  // Cloning must leave the counts of the source as they were: two list slots and one map entry.
  EXPECT_EQ(s->count, 3u);

  kiv_tagged_release(original);  // the copy stands alone afterwards
  EXPECT_EQ(
      shown(copy),
      "{\"list\": [\"shared sub-value, long enough to be heap\", \"shared sub-value, long enough to be heap\", "
      "{\"k\": \"shared sub-value, long enough to be heap\"}], \"rec\": {\"name\": \"P\", \"age\": 3, \"tags\": [], "
      "\"ok\": true, \"inner\": null}}");
  kiv_tagged_release(copy);
}

TEST(Transfer, CyclesEndAndImmortalsAreShared) {
  ArrayHeader* a = tagged_array_new(2);
  tagged_array_push(a, TaggedVal{KIV_TAG_ARRAY, {}, ptr_payload(a)});
  // The array now has two references, the local one and that of its own first slot.
  ++a->count;  // the slot's reference
  KivString* lit = kiv_string_literal(reinterpret_cast<const uint8_t*>("lit"), 3);
  tagged_array_push(a, TaggedVal{KIV_TAG_STRING, {}, ptr_payload(lit)});
  TaggedVal box{KIV_TAG_ARRAY, {}, ptr_payload(a)};
  TaggedVal* copy = kiv_transfer_clone(&box);
  auto* ca = payload_ptr<ArrayHeader>(copy);
  auto* slots = static_cast<TaggedVal*>(ca->data);
  EXPECT_EQ(payload_ptr<ArrayHeader>(&slots[0]), ca);
  EXPECT_EQ(payload_ptr<KivString>(&slots[1]), lit);
  // Break both cycles before releasing.
  slots[0] = TaggedVal{KIV_TAG_NULL, {}, 0};
  --ca->count;
  kiv_tagged_release(copy);
  static_cast<TaggedVal*>(a->data)[0] = TaggedVal{KIV_TAG_NULL, {}, 0};
  --a->count;
  array_release(a);
}

int64_t add_env(void* env, TaggedVal*) { return reinterpret_cast<int64_t*>(env)[1]; }

TEST(Closures, ReleaseFreesTheEnvironmentAndCopiesAreDeep) {
  // Aligned to 8 because the bytes are read as an EnvDesc. The named entries follow the order of
  // the captures below: a string, a plain word and a box.
  alignas(8) static const uint8_t desc_bytes[16] = {3, 0, 0, 0, 0, 0, 0, 0, KIV_TAG_STRING, 0, KIV_ENV_BOXED};
  const EnvDesc& desc_head = *reinterpret_cast<const EnvDesc*>(desc_bytes);
  // One leading word plus three captures, 32 bytes in all. Captures start at env[1], and the same
  // size is passed when the copied environment is released.
  auto* env = static_cast<uint64_t*>(mem_alloc_zeroed(8 + 8 * 3));
  KivString* captured = make_string("captured text that is not pooled at all");
  env[1] = ptr_payload(captured);
  env[2] = 42;
  env[3] = ptr_payload(kiv_box_float64(0.5));
  auto* c = mem_new_zeroed<Closure>();
  c->count = 1;
  c->code = reinterpret_cast<void*>(&add_env);
  c->env = env;
  c->env_desc = &desc_head;

  EXPECT_TRUE(env_is_transferable(env, &desc_head));
  TaggedVal* fbox = kiv_box_function(c);
  TaggedVal* copy = kiv_transfer_clone(fbox);
  auto* cc = payload_ptr<Closure>(copy);
  EXPECT_NE(cc, c);
  EXPECT_NE(cc->env, c->env);
  auto* cenv = static_cast<uint64_t*>(cc->env);
  EXPECT_EQ(string_view_of(reinterpret_cast<KivString*>(cenv[1])), string_view_of(captured));
  EXPECT_NE(reinterpret_cast<KivString*>(cenv[1]), captured);
  EXPECT_EQ(cenv[2], 42u);
  kiv_tagged_release(copy);

  // An environment can also be cloned without its closure, and is then released through the
  // descriptor.
  void* env_copy = transfer_clone_env(env, &desc_head);
  release_env_copy(env_copy, &desc_head, 8 + 8 * 3);

  // Unlike the transfer clone, an ordinary clone shares the closure and only raises its count.
  TaggedVal* second = kiv_tagged_clone(fbox);
  EXPECT_EQ(c->count, 2u);
  kiv_tagged_release(second);
  EXPECT_EQ(c->count, 1u);
  kiv_tagged_release(fbox);  // the last reference: closure, env and captures freed
  uint64_t unknown_env[2] = {0, 0};
  // Without a descriptor the captures cannot be interpreted, so a real environment is refused. A
  // null environment has nothing to copy and passes.
  EXPECT_FALSE(env_is_transferable(unknown_env, nullptr));
  EXPECT_TRUE(env_is_transferable(nullptr, nullptr));
}

}  // namespace
