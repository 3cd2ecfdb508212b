// The value box and the immortal caches of small integers and Booleans.
#include "rt/tagged.hpp"

#include "rt/alloc.hpp"
#include "rt/block_pool.hpp"
#include "rt/counters.hpp"

namespace kiv::rt {

namespace {

// Entry i holds the integer i - 128, so lookups must add 128 to the value to get the index.
template <std::uint8_t Tag>
constexpr std::array<TaggedVal, SMALL_INT_ENTRIES> make_int_cache() {
  std::array<TaggedVal, SMALL_INT_ENTRIES> cache{};
  for (std::size_t i = 0; i < SMALL_INT_ENTRIES; ++i) {
    cache[i].tag = Tag;
    // Negative numbers are sign-extended to the full 64 bits, matching what box_small_or_new_int32
    // stores for uncached values.
    cache[i].payload = static_cast<std::uint64_t>(static_cast<std::int64_t>(i) - 128);
  }
  return cache;
}

}  // namespace

constexpr CacheBoxes CACHE_BOXES = {make_int_cache<KIV_TAG_INT32>(),
                                    make_int_cache<KIV_TAG_INT64>(),
                                    {TaggedVal{KIV_TAG_BOOLEAN, {}, 0}, TaggedVal{KIV_TAG_BOOLEAN, {}, 1}}};

// Boxes are made and freed once per value handed out (a stream's items, say):
// the thread's pooled blocks spare the allocator's round trip. Every byte is
// written here, the zero ones included, so the block needs no clearing first.
TaggedVal* alloc_tagged(std::uint8_t tag, std::uint64_t payload) {
  auto* v = static_cast<TaggedVal*>(pooled_block_take(sizeof(TaggedVal)));
  *v = TaggedVal{tag, {}, payload};
  return v;
}

TaggedVal* box_small_or_new_int32(std::int32_t v) {
  std::uint32_t biased = static_cast<std::uint32_t>(v) + 128u;
  // The test holds for biased below 513 * 128 = 65664, that is for v from -128 to 65535. A smaller
  // v wraps to a huge unsigned number, -129 becoming 4294967295, so one comparison covers both
  // ends. The cached box is a constant, so nobody may write through the returned pointer.
  if ((biased >> 7) < 513u) return const_cast<TaggedVal*>(&INT32_CACHE[biased]);
  return alloc_tagged(KIV_TAG_INT32, static_cast<std::uint64_t>(static_cast<std::int64_t>(v)));
}

TaggedVal* box_small_or_new_int64(std::int64_t v) {
  std::uint64_t biased = static_cast<std::uint64_t>(v) + 128u;
  // The same range as for int32; here -129 wraps to 2^64 - 1.
  if ((biased >> 7) < 513u) return const_cast<TaggedVal*>(&INT64_CACHE[biased]);
  return alloc_tagged(KIV_TAG_INT64, static_cast<std::uint64_t>(v));
}

}  // namespace kiv::rt

using namespace kiv::rt;

extern "C" {

// Null has no box: it is the null pointer, which kiv_get_tag reports as tag 0.
TaggedVal* kiv_box_null(void) { return nullptr; }
// Any nonzero byte selects the shared true box, so Booleans never allocate.
TaggedVal* kiv_box_bool(uint8_t b) { return const_cast<TaggedVal*>(&BOOL_CACHE[b != 0 ? 1 : 0]); }
TaggedVal* kiv_box_int32(int32_t v) { return box_small_or_new_int32(v); }
TaggedVal* kiv_box_int64(int64_t v) { return box_small_or_new_int64(v); }
TaggedVal* kiv_box_uint64(uint64_t v) { return alloc_tagged(KIV_TAG_UINT64, v); }
TaggedVal* kiv_box_float64(double v) { return alloc_tagged(KIV_TAG_FLOAT64, f64_as_payload(v)); }
// This box and the array, function, map and sum node ones store the pointer without raising its
// count, unlike kiv_box_record.
TaggedVal* kiv_box_str(KivString* s) { return alloc_tagged(KIV_TAG_STRING, ptr_payload(s)); }
TaggedVal* kiv_box_array(ArrayHeader* a) { return alloc_tagged(KIV_TAG_ARRAY, ptr_payload(a)); }
TaggedVal* kiv_box_function(Closure* c) { return alloc_tagged(KIV_TAG_FUNCTION, ptr_payload(c)); }
TaggedVal* kiv_box_map(KivMap* m) { return alloc_tagged(KIV_TAG_MAP, ptr_payload(m)); }
TaggedVal* kiv_box_sumnode(SumNode* n) { return alloc_tagged(KIV_TAG_SUMNODE, ptr_payload(n)); }

// The box takes a reference of its own and the caller keeps the one it had. Immortal records, with
// a negative count, are left untouched.
TaggedVal* kiv_box_record(SealedRecord* r) {
  if (r != nullptr) {
    rc_check_once();
    if (static_cast<std::int32_t>(r->count) >= 0) {
      ++r->count;
      rc_count(RC_RETAIN_COUNT);
    }
  }
  return alloc_tagged(KIV_TAG_RECORD, ptr_payload(r));
}

bool kiv_unbox_bool(const TaggedVal* v) { return (v->payload & 0xFF) != 0; }
// Only the low 32 bits are used, so the sign extension done when boxing drops out.
int32_t kiv_unbox_int32(const TaggedVal* v) { return static_cast<int32_t>(static_cast<uint32_t>(v->payload)); }
int64_t kiv_unbox_int64(const TaggedVal* v) { return static_cast<int64_t>(v->payload); }
uint64_t kiv_unbox_uint64(const TaggedVal* v) { return v->payload; }
double kiv_unbox_float64(const TaggedVal* v) { return payload_as_f64(v->payload); }
void* kiv_unbox_ptr(const TaggedVal* v) { return v == nullptr ? nullptr : payload_ptr<void>(v); }
uint8_t kiv_get_tag(const TaggedVal* v) { return v == nullptr ? 0 : v->tag; }

// A box with a null array pointer fails even for n = 0. With length 3 and n = 2, the check passes
// for at_least and fails for an exact match.
bool kiv_value_array_len_check(const TaggedVal* v, uint64_t n, bool at_least) {
  if (v == nullptr || v->tag != KIV_TAG_ARRAY || v->payload == 0) return false;
  uint64_t len = payload_ptr<ArrayHeader>(v)->length;
  return at_least ? len >= n : len == n;
}

}  // extern "C"
