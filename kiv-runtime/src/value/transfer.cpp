// Deep copies across threads (kiv_transfer_clone).
#include "rt/transfer.hpp"

#include <cstring>

#include "rt/alloc.hpp"
#include "rt/fault.hpp"
#include "rt/map.hpp"
#include "rt/peers.hpp"
#include "rt/record.hpp"
#include "rt/string.hpp"
#include "rt/tagged.hpp"

namespace kiv::rt {

namespace {

constexpr int TRANSFER_DEPTH_LIMIT = 10000;

template <typename T>
T* as(std::uint64_t payload) {
  return reinterpret_cast<T*>(static_cast<std::uintptr_t>(payload));
}

// Works for every kind because each object copied here starts with its 32-bit reference count. A
// negative count means immortal, and such objects are handed over as they are instead of being
// copied.
bool immortal(const void* obj) { return static_cast<std::int32_t>(*static_cast<const std::uint32_t*>(obj)) < 0; }

// A copy made earlier in this transfer gains one more reference.
std::uint64_t reuse(TransferMemo& memo, const void* original) {
  auto it = memo.copies.find(original);
  // Zero can stand for "not copied yet" because the address of a copy is never zero.
  if (it == memo.copies.end()) return 0;
  auto* count = static_cast<std::uint32_t*>(it->second);
  ++*count;
  return ptr_payload(it->second);
}

// Counts the nesting of transfer_payload calls for the lifetime of a scope.
class DepthStep {
 public:
  explicit DepthStep(TransferMemo& memo) : memo_(memo) {
    if (++memo_.depth > TRANSFER_DEPTH_LIMIT) {
      // The destructor does not run for an object whose constructor did not finish, so the step is
      // undone here before the fault is raised.
      --memo_.depth;
      runtime_fault("Runtime error: value nested too deeply to copy");
    }
  }
  ~DepthStep() { --memo_.depth; }

 private:
  TransferMemo& memo_;
};

constexpr std::uint8_t TAG_OF_HEAP_KIND[4] = {0, KIV_TAG_STRING, KIV_TAG_ARRAY, KIV_TAG_RECORD};

// Expects a block already copied byte for byte, whose heap words still point at the originals, and
// replaces each with its transferred counterpart. Offsets are measured from the start of the
// record, header included.
void transfer_heap_fields(std::uint8_t* record_start, const HeapDesc* heap, TransferMemo& memo) {
  if (heap == nullptr) return;
  for (std::uint32_t i = 0; i < heap->n; ++i) {
    std::uint32_t kind = heap->entries[i].kind;
    if (kind < 1 || kind > 3) continue;
    std::uint8_t* p = record_start + heap->entries[i].offset;
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    word = transfer_payload(TAG_OF_HEAP_KIND[kind], word, memo);
    std::memcpy(p, &word, 8);
  }
}

std::uint64_t copy_string(KivString* s, TransferMemo& memo) {
  if (immortal(s)) return ptr_payload(s);
  if (std::uint64_t done = reuse(memo, s)) return done;
  KivString* copy = make_string(string_view_of(s));
  // The bytes are identical, so a hash already computed for the original holds for the copy too.
  copy->hash = s->hash;
  memo.copies.emplace(s, copy);
  return ptr_payload(copy);
}

std::size_t flat_width(std::uint8_t kind) {
  switch (kind) {
    case KIV_TAG_BOOLEAN:
    case KIV_TAG_UINT8:
    case KIV_TAG_INT8: return 1;
    case KIV_TAG_UINT16:
    case KIV_TAG_INT16: return 2;
    case KIV_TAG_INT32:
    case KIV_TAG_FLOAT32:
    case KIV_TAG_UINT32: return 4;
    default: return 8;
  }
}

std::uint64_t copy_array(ArrayHeader* a, TransferMemo& memo) {
  if (immortal(a)) return ptr_payload(a);
  if (std::uint64_t done = reuse(memo, a)) return done;
  auto* copy = mem_new_zeroed<ArrayHeader>();
  *copy = *a;
  copy->count = 1;
  // Registered before any element is visited, so an array that contains itself finds this copy
  // instead of recursing forever. The struct copy above also took over the original's data
  // pointer, which each case below replaces.
  memo.copies.emplace(a, copy);
  switch (a->elem_kind) {
    case KIV_ELEM_TAGGED: {
      copy->data = mem_alloc(sizeof(TaggedVal) * (a->capacity == 0 ? 1 : a->capacity));
      // The length grows with each finished element because the new slots are not zeroed; the copy
      // never claims a slot that has not been written.
      copy->length = 0;
      auto* from = static_cast<TaggedVal*>(a->data);
      auto* to = static_cast<TaggedVal*>(copy->data);
      for (std::uint64_t i = 0; i < a->length; ++i) {
        to[i] = TaggedVal{from[i].tag, {}, transfer_payload(from[i].tag, from[i].payload, memo)};
        copy->length = i + 1;
      }
      return ptr_payload(copy);
    }
    case KIV_ELEM_SEALED_PTR: {
      // Here the copy has its full length from the start, so the slots are zeroed and unfilled
      // ones read as null.
      copy->data = mem_alloc_zeroed(8 * (a->capacity == 0 ? 1 : a->capacity));
      auto* from = static_cast<SealedRecord**>(a->data);
      auto* to = static_cast<std::uint64_t*>(copy->data);
      for (std::uint64_t i = 0; i < a->length; ++i)
        to[i] = transfer_payload(KIV_TAG_RECORD, ptr_payload(from[i]), memo);
      return ptr_payload(copy);
    }
    case KIV_ELEM_SEALED: {
      std::size_t bytes = a->stride * (a->capacity == 0 ? 1 : a->capacity);
      copy->data = mem_alloc(bytes == 0 ? 1 : bytes);
      std::memcpy(copy->data, a->data, a->stride * a->length);
      // Elements are stored inline without a record header, while the descriptor's offsets include
      // it. Stepping back by the header size makes them line up: an offset of sizeof(SealedRecord)
      // + 8 lands on byte 8 of the element.
      for (std::uint64_t i = 0; i < a->length; ++i)
        transfer_heap_fields(static_cast<std::uint8_t*>(copy->data) + i * a->stride - sizeof(SealedRecord),
                             a->heap_desc, memo);
      return ptr_payload(copy);
    }
    case KIV_ELEM_COLUMNAR:
      // Columns have their own layout; the copy carries no elements.
      copy->elem_kind = KIV_ELEM_TAGGED;
      copy->length = 0;
      copy->capacity = 4;
      copy->data = mem_alloc(sizeof(TaggedVal) * 4);
      return ptr_payload(copy);
    default: {
      // The remaining element kinds are copied as plain bytes with no reference handling. A
      // capacity of 0 still gets room for one element.
      std::size_t bytes = flat_width(a->elem_kind) * (a->capacity == 0 ? 1 : a->capacity);
      copy->data = mem_alloc(bytes);
      std::memcpy(copy->data, a->data, flat_width(a->elem_kind) * a->length);
      return ptr_payload(copy);
    }
  }
}

std::uint64_t copy_map(KivMap* m, TransferMemo& memo) {
  if (immortal(m)) return ptr_payload(m);
  if (std::uint64_t done = reuse(memo, m)) return done;
  KivMap* copy = kiv_map_alloc_mixed(m->len, 0);
  copy->key_kind = m->key_kind;
  // As with arrays, the map is registered before its entries are copied, so a map reachable from
  // its own values resolves to this copy.
  memo.copies.emplace(m, copy);
  bool int_keys = map_has_int_keys(m);
  map_for_each_slot(m, [&](std::uint64_t key, const TaggedVal& slot) {
    TaggedVal value{slot.tag, {}, transfer_payload(slot.tag, slot.payload, memo)};
    if (int_keys) {
      kiv_map_set_int(copy, static_cast<std::int64_t>(key), &value);
    } else {
      auto* k = as<KivString>(key);
      if (k == nullptr) return;
      auto* kc = as<KivString>(copy_string(k, memo));
      // The new map has to hold its own references to key and value, since the ones obtained here
      // are released straight afterwards.
      kiv_map_set(copy, kc, &value);
      kiv_string_release(kc);
    }
    release_tagged_payload(value.tag, value.payload);
  });
  return ptr_payload(copy);
}

std::uint64_t copy_record(SealedRecord* r, TransferMemo& memo) {
  if (immortal(r)) return ptr_payload(r);
  if (std::uint64_t done = reuse(memo, r)) return done;
  // A recorded size smaller than the header is raised to it, and the copy stores the corrected
  // size.
  std::uint32_t size = r->size < sizeof(SealedRecord) ? sizeof(SealedRecord) : r->size;
  auto* copy = static_cast<SealedRecord*>(mem_alloc(size, 8));
  std::memcpy(copy, r, size);
  copy->count = 1;
  copy->size = size;
  memo.copies.emplace(r, copy);
  transfer_heap_fields(reinterpret_cast<std::uint8_t*>(copy), copy->heap_desc, memo);
  return ptr_payload(copy);
}

std::uint64_t copy_closure(Closure* c, TransferMemo& memo) {
  if (immortal(c)) return ptr_payload(c);
  if (std::uint64_t done = reuse(memo, c)) return done;
  auto* copy = mem_new_zeroed<Closure>();
  *copy = *c;
  copy->count = 1;
  memo.copies.emplace(c, copy);
  // Replaces the environment pointer that the struct copy took from the original, so the two
  // closures do not share captured state.
  copy->env = transfer_clone_env(c->env, c->env_desc);
  return ptr_payload(copy);
}

// Sum node fields: the variant's (offset, kind) pairs in its descriptor.
std::uint64_t copy_sumnode(void* node, TransferMemo& memo) {
  if (immortal(node)) return ptr_payload(node);
  if (std::uint64_t done = reuse(memo, node)) return done;
  auto* base = static_cast<std::uint8_t*>(node);
  std::uint32_t size;
  // The node is read by raw offsets: count at 0, size at 4, descriptor pointer at 8, variant at
  // 16. These must stay in step with the layout of SumNode.
  std::memcpy(&size, base + 4, 4);
  if (size < 24) size = 24;
  auto* copy = static_cast<std::uint8_t*>(mem_alloc(size, 8));
  std::memcpy(copy, base, size);
  std::uint32_t one = 1;
  std::memcpy(copy, &one, 4);
  memo.copies.emplace(node, copy);
  const std::uint8_t* desc;
  std::memcpy(&desc, base + 8, 8);
  std::uint32_t variant;
  std::memcpy(&variant, base + 16, 4);
  if (desc == nullptr) return ptr_payload(copy);
  std::uint32_t variants;
  // In the descriptor, the number of variants is at byte 8 and the variant entries begin at 12.
  std::memcpy(&variants, desc + 8, 4);
  if (variant >= variants) return ptr_payload(copy);
  const std::uint8_t* entry = desc + 12;
  // The loop needs no end condition: variant is known to be below variants, so the matching entry
  // is always reached.
  for (std::uint32_t v = 0;; ++v) {
    std::uint32_t n;
    std::memcpy(&n, entry, 4);
    if (v == variant) {
      static constexpr std::uint8_t TAG_OF_FIELD_KIND[5] = {0, KIV_TAG_STRING, KIV_TAG_ARRAY, KIV_TAG_RECORD,
                                                            KIV_TAG_SUMNODE};
      for (std::uint32_t i = 0; i < n; ++i) {
        std::uint32_t offset, kind;
        std::memcpy(&offset, entry + 4 + 8 * i, 4);
        std::memcpy(&kind, entry + 8 + 8 * i, 4);
        // Unknown kinds and fields that do not fit in the block stay as copied. With size 24,
        // offset 16 is the last that fits.
        if (kind < 1 || kind > 4 || offset + 8 > size) continue;
        std::uint64_t word;
        std::memcpy(&word, copy + offset, 8);
        word = transfer_payload(TAG_OF_FIELD_KIND[kind], word, memo);
        std::memcpy(copy + offset, &word, 8);
      }
      return ptr_payload(copy);
    }
    entry += 4 + 8 * static_cast<std::size_t>(n);
  }
}

}  // namespace

// Returns a payload for the receiver's box: a copy or an extra reference for the heap kinds
// listed, the same bits for everything else.
std::uint64_t transfer_payload(std::uint8_t tag, std::uint64_t payload, TransferMemo& memo) {
  if (payload == 0) return 0;
  DepthStep step(memo);
  switch (tag) {
    case KIV_TAG_STRING: return copy_string(as<KivString>(payload), memo);
    case KIV_TAG_ARRAY: return copy_array(as<ArrayHeader>(payload), memo);
    case KIV_TAG_MAP: return copy_map(as<KivMap>(payload), memo);
    case KIV_TAG_RECORD: return copy_record(as<SealedRecord>(payload), memo);
    case KIV_TAG_FUNCTION: return copy_closure(as<Closure>(payload), memo);
    case KIV_TAG_SUMNODE: return copy_sumnode(as<void>(payload), memo);
    case KIV_TAG_SHARED:
    case KIV_TAG_STREAM:
    case KIV_TAG_BIGINT:
    case KIV_TAG_DECIMAL:
    // These kinds are shared rather than copied: both sides keep the same object, with one more
    // reference.
    case KIV_TAG_TARENTRY: retain_tagged_payload(tag, payload); return payload;
    default: return payload;
  }
}

}  // namespace kiv::rt

extern "C" TaggedVal* kiv_transfer_clone(const TaggedVal* v) {
  using namespace kiv::rt;
  // Null and the cached boxes are constant and can be used from several threads, so they come back
  // unchanged.
  if (v == nullptr || is_cache_box(v)) return const_cast<TaggedVal*>(v);
  // The memo lasts for one call, so sharing survives within a value: two elements pointing at one
  // string end up pointing at one copied string.
  TransferMemo memo;
  return alloc_tagged(v->tag, transfer_payload(v->tag, v->payload, memo));
}
