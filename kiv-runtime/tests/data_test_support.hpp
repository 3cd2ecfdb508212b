// Helpers shared by the data-area tests: strings from text, fault capture
// through an async boundary, and small array builders.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "kiv/runtime.h"
#include "collection/array_ops.hpp"
#include "rt/fault.hpp"
#include "rt/map.hpp"
#include "rt/string.hpp"
#include "rt/tagged.hpp"

namespace kiv::rt::test {
// Own namespace: the stream helpers' str() differs from the data helpers',
// and two inline functions of one name would silently merge at link time.
inline namespace data_support {

inline OwnedString str(std::string_view text) { return OwnedString(text); }

inline std::string text_of(const KivString* s) { return std::string(string_view_of(s)); }

// Takes over a returned string and gives its text.
inline std::string take_text(KivString* s) {
  OwnedString owned(s);
  return std::string(owned.view());
}

// The message of the fault the body raises, or "" when it returns normally.
template <typename Body>
std::string fault_of(Body&& body) {
  BoundaryResult r = with_async_boundary([&]() -> TaggedVal* {
    body();
    return nullptr;
  });
  return r.faulted ? r.message : std::string();
}

inline ArrayHeader* tagged_ints(std::initializer_list<int32_t> values) {
  ArrayHeader* a = kiv_array_alloc(values.size());
  for (int32_t v : values) {
    uint64_t p = uint64_t(int64_t(v));
    kiv_array_push(a, &p, KIV_TAG_INT32);
  }
  return a;
}

inline ArrayHeader* i32_array(std::initializer_list<int32_t> values) {
  ArrayHeader* a = kiv_flat_array_alloc_i32(values.size());
  for (int32_t v : values) kiv_flat_array_push_i32(a, v);
  return a;
}

inline void push_string(ArrayHeader* a, std::string_view text) {
  uint64_t p = ptr_payload(make_string(text));
  kiv_array_push(a, &p, KIV_TAG_STRING);
}

// Owns one array reference.
struct OwnedArray {
  ArrayHeader* a;
  explicit OwnedArray(ArrayHeader* arr) : a(arr) {}
  ~OwnedArray() { kiv_array_release(a); }
  OwnedArray(const OwnedArray&) = delete;
  OwnedArray& operator=(const OwnedArray&) = delete;
  ArrayHeader* operator->() const { return a; }
  ArrayHeader* get() const { return a; }
};

inline const ArrayHeader* array_of_box(const TaggedVal* v) { return payload_ptr<const ArrayHeader>(v); }

// Display text of a value, for compact expectations.
inline std::string shown(const TaggedVal* v) { return take_text(kiv_to_json(v)); }
inline std::string shown(const ArrayHeader* a) {
  TaggedVal box{KIV_TAG_ARRAY, {}, ptr_payload(a)};
  return shown(&box);
}

}  // namespace data_support
}  // namespace kiv::rt::test
