#include <cstring>
#include <vector>

#include "data_test_support.hpp"
#include "rt/alloc.hpp"
#include "rt/process_lifetime.hpp"

using namespace kiv::rt;
using namespace kiv::rt::test;

namespace {

// A descriptor of two variants: 0 with no fields, 1 with a string at 24, an
// array at 32 and a nested node at 40 (and a scalar at 48 that is skipped).
struct Desc {
  KivMap* (*materialize)(const SumNode*);
  uint32_t variants;
  uint32_t v0_n;
  uint32_t v1_n;
  uint32_t v1_fields[8];
};
static_assert(offsetof(Desc, v0_n) == 12);

const Desc DESC = {nullptr, 2, 0, 4, {24, KIV_SUM_STRING, 32, KIV_SUM_ARRAY, 40, KIV_SUM_NODE, 48, 9}};
const SumDesc* desc() { return reinterpret_cast<const SumDesc*>(&DESC); }

void put(SumNode* n, uint32_t offset, const void* p) {
  uint64_t w = ptr_payload(p);
  std::memcpy(reinterpret_cast<uint8_t*>(n) + offset, &w, 8);
}

SumNode* node_with(KivString* s, ArrayHeader* a, SumNode* inner) {
  SumNode* n = kiv_sumnode_alloc(56, desc());
  n->variant = 1;
  put(n, 24, s);
  put(n, 32, a);
  put(n, 40, inner);
  return n;
}

TEST(SumNode, AllocationSizes) {
  struct Case {
    uint64_t size, expected;
  } cases[] = {{8, 24}, {24, 24}, {40, 40}};
  for (const auto& c : cases) {
    SumNode* n = kiv_sumnode_alloc(c.size, nullptr);
    EXPECT_EQ(n->size, c.expected);
    EXPECT_EQ(n->count, 1u);
    EXPECT_EQ(n->variant, 0u);
    EXPECT_EQ(kiv_sumnode_materialize(n), nullptr);
    kiv_sumnode_release(n);
  }
}

TEST(SumNode, ReleaseDropsFieldsAtZero) {
  KivString* s = make_string("field");
  ArrayHeader* a = kiv_array_alloc(0);
  a->count = 2;  // one count stays with the test
  SumNode* inner = kiv_sumnode_alloc(24, nullptr);
  inner->count = 2;
  SumNode* n = node_with(s, a, inner);
  n->count = 2;
  kiv_sumnode_release(n);
  EXPECT_EQ(n->count, 1u);
  EXPECT_EQ(a->count, 2u);
  kiv_sumnode_release(n);  // frees the string (sanitizer build checks) and drops the others
  EXPECT_EQ(a->count, 1u);
  EXPECT_EQ(inner->count, 1u);
  kiv_array_release(a);
  kiv_sumnode_release(inner);

  SumNode* empty_fields = node_with(nullptr, nullptr, nullptr);
  kiv_sumnode_release(empty_fields);  // null words are skipped
  SumNode* bad_variant = kiv_sumnode_alloc(56, desc());
  bad_variant->variant = 7;
  put(bad_variant, 24, reinterpret_cast<void*>(0x10));  // never read: the variant has no entry
  kiv_sumnode_release(bad_variant);
  kiv_sumnode_release_self(nullptr);
}

TEST(SumNode, FreezeIsOneWayAndStopsOnCycles) {
  KivString* s = make_string("kept");
  KivString* immortal = make_immortal_string("already");
  uint32_t immortal_count = immortal->count;
  SumNode* a = node_with(s, nullptr, nullptr);
  SumNode* b = node_with(immortal, nullptr, a);
  put(a, 40, b);  // a and b hold each other
  kiv_sumnode_freeze(a);
  EXPECT_EQ(a->count, KIV_IMMORTAL_COUNT);
  EXPECT_EQ(b->count, KIV_IMMORTAL_COUNT);
  EXPECT_EQ(s->count, KIV_IMMORTAL_COUNT);
  EXPECT_EQ(immortal->count, immortal_count);
  kiv_sumnode_freeze(a);
  kiv_sumnode_release(a);
  EXPECT_EQ(a->count, KIV_IMMORTAL_COUNT);
  hold_for_process(a);  // frozen values live until exit
}

TEST(SumNode, DeepChainsReleaseAndFreezeWithinBounds) {
  auto chain = [] {
    SumNode* head = nullptr;
    for (int i = 0; i < 200000; ++i) head = node_with(nullptr, nullptr, head);
    return head;
  };
  kiv_sumnode_release(chain());
  SumNode* frozen = chain();
  kiv_sumnode_freeze(frozen);
  hold_for_process(frozen);  // frozen values live until exit
  uint64_t inner;
  std::memcpy(&inner, reinterpret_cast<uint8_t*>(frozen) + 40, 8);
  EXPECT_EQ(reinterpret_cast<SumNode*>(inner)->count, KIV_IMMORTAL_COUNT);
  static SumNode* frozen_chain_for_the_process = frozen;
  (void)frozen_chain_for_the_process;
}

}  // namespace
