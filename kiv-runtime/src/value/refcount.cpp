// Payload reference counting: where each kind's count lives and what happens
// at zero.
#include <atomic>

#include "rt/alloc.hpp"
#include "rt/block_pool.hpp"
#include "rt/counters.hpp"
#include "rt/map.hpp"
#include "rt/peers.hpp"
#include "rt/record.hpp"
#include "rt/string.hpp"
#include "rt/tagged.hpp"

namespace kiv::rt {

namespace {

// Keeps the reference counts of tagged payloads and manages the boxes around them. The tag selects
// how a payload is counted: strings, arrays, maps, sum nodes and records share one plain retain,
// while other counted kinds use their own functions. The box has no count; it has a single owner
// and goes back to a pool, except for shared cache boxes, which are left alone.
void plain_retain(std::uint64_t payload) {
  // The count must be the first 32 bits of each kind that is retained this way.
  auto* count = reinterpret_cast<std::uint32_t*>(static_cast<std::uintptr_t>(payload));
  // A count with its top bit set reads as negative and is left unchanged, which keeps such objects
  // out of counting.
  if (static_cast<std::int32_t>(*count) >= 0) ++*count;
}

template <typename T>
T* as(std::uint64_t payload) {
  return reinterpret_cast<T*>(static_cast<std::uintptr_t>(payload));
}

template <typename T>
void call_on(void (*fn)(T*), std::uint64_t payload) {
  fn(as<T>(payload));
}

}  // namespace

// Kinds with no counted payload reach the default and do nothing. A new counted kind needs a case
// both here and in release_tagged_payload, or its count drifts.
void retain_tagged_payload(std::uint8_t tag, std::uint64_t payload) {
  if (payload == 0) return;
  switch (tag) {
    case KIV_TAG_STRING:
    case KIV_TAG_ARRAY:
    case KIV_TAG_MAP:
    case KIV_TAG_SUMNODE:
    case KIV_TAG_RECORD: plain_retain(payload); return;
    case KIV_TAG_FUNCTION: closure_retain(as<Closure>(payload)); return;
    case KIV_TAG_SHARED: call_on(kiv_shared_retain_box, payload); return;
    case KIV_TAG_STREAM: call_on(kiv_stream_retain_box, payload); return;
    case KIV_TAG_BIGINT: call_on(kiv_bignum_retain_box, payload); return;
    case KIV_TAG_DECIMAL: call_on(kiv_decimal_retain_box, payload); return;
    case KIV_TAG_TARENTRY: call_on(kiv_tar_entry_retain_box, payload); return;
    default: return;
  }
}

void release_tagged_payload(std::uint8_t tag, std::uint64_t payload) {
  if (payload == 0) return;
  switch (tag) {
    case KIV_TAG_STRING: kiv_string_release(as<KivString>(payload)); return;
    case KIV_TAG_ARRAY: array_release(as<ArrayHeader>(payload)); return;
    case KIV_TAG_FUNCTION: kiv_closure_release(as<Closure>(payload)); return;
    case KIV_TAG_MAP: kiv_map_release(as<KivMap>(payload)); return;
    case KIV_TAG_SUMNODE: call_on(kiv_sumnode_release, payload); return;
    case KIV_TAG_RECORD: record_release(as<SealedRecord>(payload)); return;
    case KIV_TAG_SHARED: call_on(kiv_shared_release_box, payload); return;
    case KIV_TAG_STREAM: call_on(kiv_stream_release_box, payload); return;
    case KIV_TAG_BIGINT: call_on(kiv_bignum_release_box, payload); return;
    case KIV_TAG_DECIMAL: call_on(kiv_decimal_release_box, payload); return;
    case KIV_TAG_TARENTRY: call_on(kiv_tar_entry_release_box, payload); return;
    default: return;
  }
}

// Requires a non-null pointer, unlike kiv_tagged_retain.
void retain_tagged_payload_pub(const TaggedVal* v) { retain_tagged_payload(v->tag, v->payload); }
void release_tagged_payload_pub(const TaggedVal* v) { release_tagged_payload(v->tag, v->payload); }

}  // namespace kiv::rt

using namespace kiv::rt;

extern "C" {

void kiv_tagged_retain(const TaggedVal* v) {
  if (v != nullptr) retain_tagged_payload(v->tag, v->payload);
}

// Ends ownership of both the payload reference and the box. The payload goes first because its tag
// and address are read from the box.
void kiv_tagged_release(TaggedVal* v) {
  if (v == nullptr || is_cache_box(v)) return;
  release_tagged_payload(v->tag, v->payload);
  pooled_block_give(v, sizeof(TaggedVal));
}

// For a result that may be the same box as an input: when a and b are one pointer, b is still in
// use and nothing is released.
void kiv_tagged_release_if_distinct(TaggedVal* a, const TaggedVal* b) {
  if (a != b) kiv_tagged_release(a);
}

// Gives back the box but keeps the payload's count, for callers that have moved that reference
// elsewhere.
void kiv_tagged_free_box(TaggedVal* v) {
  if (v == nullptr || is_cache_box(v)) return;
  pooled_block_give(v, sizeof(TaggedVal));
}

void kiv_tagged_free_box_if_distinct(TaggedVal* a, const TaggedVal* b) {
  if (a != b) kiv_tagged_free_box(a);
}

// The copy is shallow: a new box with one more reference to the same payload. Cache boxes come
// back as they are, which balances because kiv_tagged_release ignores them.
TaggedVal* kiv_tagged_clone(const TaggedVal* v) {
  if (v == nullptr || is_cache_box(v)) return const_cast<TaggedVal*>(v);
  retain_tagged_payload(v->tag, v->payload);
  return alloc_tagged(v->tag, v->payload);
}

}  // extern "C"
