// Sum nodes: allocation, release and freezing by their static descriptor.
#include <algorithm>
#include <cstring>

#include "value/bounded_depth.hpp"
#include "kiv/runtime/arrays.h"
#include "kiv/runtime/dynamic.h"
#include "kiv/runtime/strings.h"
#include "rt/alloc.hpp"
#include "rt/counters.hpp"
#include "rt/record.hpp"
#include "rt/tagged.hpp"

namespace kiv::rt {
namespace {

// Room for the node header: count, size, descriptor pointer and variant number. The transfer code
// applies the same minimum.
constexpr size_t kMinNodeSize = 24;

struct FieldRef {
  uint32_t offset;
  uint32_t kind;
};

// Calls fn(offset, kind) for each field of the node's variant; a node without
// descriptor or with an out-of-range variant has none.
template <typename Fn>
void for_each_field(const SumNode* node, Fn&& fn) {
  const SumDesc* d = node->desc;
  if (d == nullptr || node->variant >= d->variants) return;
  const uint8_t* p = d->entries;
  auto read_u32 = [](const uint8_t* q) {
    uint32_t v;
    std::memcpy(&v, q, 4);
    return v;
  };
  // Variant entries differ in length, a u32 field count and then 8 bytes per field, so earlier
  // ones must be stepped over. If variant 0 has two fields, variant 1 starts at byte 20.
  for (uint32_t v = 0; v < node->variant; ++v) p += 4 + 8 * read_u32(p);
  uint32_t n = read_u32(p);
  for (uint32_t k = 0; k < n; ++k) fn(read_u32(p + 4 + 8 * k), read_u32(p + 8 + 8 * k));
}

uint64_t field_word(const SumNode* node, uint32_t offset) {
  uint64_t w;
  std::memcpy(&w, reinterpret_cast<const uint8_t*>(node) + offset, 8);
  return w;
}

void release_field_word(uint64_t word, uint32_t kind) {
  switch (kind) {
    case KIV_SUM_STRING: kiv_string_release(reinterpret_cast<KivString*>(uintptr_t(word))); break;
    case KIV_SUM_ARRAY: kiv_array_release(reinterpret_cast<ArrayHeader*>(uintptr_t(word))); break;
    case KIV_SUM_RECORD: kiv_sealed_release_self(reinterpret_cast<SealedRecord*>(uintptr_t(word))); break;
    case KIV_SUM_NODE: kiv_sumnode_release(reinterpret_cast<SumNode*>(uintptr_t(word))); break;
    default: break;
  }
}

// A negative count marks an immortal object. Strings have no children, so setting the count is
// enough; the other kinds must pass the freeze on to what they hold.
void freeze_field_word(uint64_t word, uint32_t kind) {
  switch (kind) {
    case KIV_SUM_STRING: {
      auto* s = reinterpret_cast<KivString*>(uintptr_t(word));
      if (int32_t(s->count) >= 0) s->count = KIV_IMMORTAL_COUNT;
      break;
    }
    case KIV_SUM_ARRAY: freeze_array(reinterpret_cast<ArrayHeader*>(uintptr_t(word))); break;
    case KIV_SUM_RECORD: freeze_sealed(reinterpret_cast<SealedRecord*>(uintptr_t(word))); break;
    case KIV_SUM_NODE: kiv_sumnode_freeze(reinterpret_cast<SumNode*>(uintptr_t(word))); break;
    default: break;
  }
}

// The fields go first, since both their words and the descriptor are reached through the node's
// memory. Zero words are unset fields and are skipped.
void destroy_node(SumNode* node) {
  for_each_field(node, [&](uint32_t offset, uint32_t kind) {
    uint64_t w = field_word(node, offset);
    if (w != 0) release_field_word(w, kind);
  });
  mem_free(node);
}

void freeze_fields(SumNode* node) {
  for_each_field(node, [&](uint32_t offset, uint32_t kind) {
    uint64_t w = field_word(node, offset);
    if (w != 0) freeze_field_word(w, kind);
  });
}

}  // namespace
}  // namespace kiv::rt

using namespace kiv::rt;

extern "C" {

// Zeroed memory matters: a field not yet filled in reads as 0, which release and freeze skip. The
// caller receives the single reference.
SumNode* kiv_sumnode_alloc(uint64_t size, const SumDesc* desc) {
  size_t bytes = std::max<size_t>(size, kMinNodeSize);
  auto* node = static_cast<SumNode*>(mem_alloc_zeroed(bytes));
  node->count = 1;
  node->size = uint32_t(bytes);
  node->desc = desc;
  return node;
}

// Returns null when the node, its descriptor or the descriptor's materialize function is absent.
KivMap* kiv_sumnode_materialize(const SumNode* node) {
  if (node == nullptr || node->desc == nullptr || node->desc->materialize == nullptr) return nullptr;
  return node->desc->materialize(node);
}

void kiv_sumnode_release(SumNode* node) {
  // Immortal nodes have a negative count and are never decremented, so they are never destroyed.
  if (node == nullptr || int32_t(node->count) <= 0) return;
  if (--node->count != 0) return;
  // Child nodes come back into this function through release_field_word, so a long chain would
  // nest one destroy inside another; run_bounded stands between the two.
  run_bounded<SumNode, destroy_node>(node);
}

void kiv_sumnode_release_self(SumNode* node) { kiv_sumnode_release(node); }

void kiv_sumnode_freeze(SumNode* node) {
  if (node == nullptr || int32_t(node->count) < 0) return;
  node->count = KIV_IMMORTAL_COUNT;  // first, so a cycle back to this node stops
  run_bounded<SumNode, freeze_fields>(node);
}

}  // extern "C"
