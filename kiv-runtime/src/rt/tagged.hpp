// Boxes, the immortal caches and payload counting, for the runtime's own use.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "kiv/runtime/values.h"

namespace kiv::rt {

inline constexpr std::size_t SMALL_INT_ENTRIES = 65664;  // -128 .. 65535

// Read-only data, never counted or freed; entry i holds the value i - 128.
// One object, so that telling a cache entry from a box is one comparison.
struct CacheBoxes {
  std::array<TaggedVal, SMALL_INT_ENTRIES> int32;
  std::array<TaggedVal, SMALL_INT_ENTRIES> int64;
  std::array<TaggedVal, 2> boolean;
};
extern const CacheBoxes CACHE_BOXES;
inline constexpr const std::array<TaggedVal, SMALL_INT_ENTRIES>& INT32_CACHE = CACHE_BOXES.int32;
inline constexpr const std::array<TaggedVal, SMALL_INT_ENTRIES>& INT64_CACHE = CACHE_BOXES.int64;
inline constexpr const std::array<TaggedVal, 2>& BOOL_CACHE = CACHE_BOXES.boolean;

// A new box, never a cache entry, owned by the caller.
TaggedVal* alloc_tagged(std::uint8_t tag, std::uint64_t payload);

inline bool is_cache_box(const TaggedVal* v) {
  return reinterpret_cast<std::uintptr_t>(v) - reinterpret_cast<std::uintptr_t>(&CACHE_BOXES) < sizeof(CacheBoxes);
}

// Cache entry for -128..65535, else a new box (the shared rule of every
// producer of small integer results).
TaggedVal* box_small_or_new_int32(std::int32_t v);
TaggedVal* box_small_or_new_int64(std::int64_t v);

void retain_tagged_payload(std::uint8_t tag, std::uint64_t payload);
void release_tagged_payload(std::uint8_t tag, std::uint64_t payload);
void retain_tagged_payload_pub(const TaggedVal* v);
void release_tagged_payload_pub(const TaggedVal* v);

inline double payload_as_f64(std::uint64_t payload) {
  double d;
  std::memcpy(&d, &payload, sizeof d);
  return d;
}
inline std::uint64_t f64_as_payload(double d) {
  std::uint64_t p;
  std::memcpy(&p, &d, sizeof p);
  return p;
}
inline float payload_as_f32(std::uint64_t payload) {
  std::uint32_t bits = static_cast<std::uint32_t>(payload);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

template <typename T>
T* payload_ptr(const TaggedVal* v) {
  return reinterpret_cast<T*>(static_cast<std::uintptr_t>(v->payload));
}
inline std::uint64_t ptr_payload(const void* p) {
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
}

// Owns one box and releases it at scope exit (also while a fault unwinds).
class OwnedVal {
 public:
  OwnedVal() = default;
  explicit OwnedVal(TaggedVal* v) : v_(v) {}
  ~OwnedVal() { kiv_tagged_release(v_); }
  OwnedVal(OwnedVal&& o) noexcept : v_(o.release()) {}
  OwnedVal& operator=(OwnedVal&& o) noexcept {
    if (this != &o) {
      kiv_tagged_release(v_);
      v_ = o.release();
    }
    return *this;
  }
  OwnedVal(const OwnedVal&) = delete;
  OwnedVal& operator=(const OwnedVal&) = delete;
  TaggedVal* get() const { return v_; }
  TaggedVal* release() {
    TaggedVal* v = v_;
    v_ = nullptr;
    return v;
  }

 private:
  TaggedVal* v_ = nullptr;
};

}  // namespace kiv::rt
