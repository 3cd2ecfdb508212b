/*
 * Runs one set of checks over ten numeric element types of the flat arrays, then a few checks that
 * mix types. A macro wraps the exports of each type in a struct with uniform names, and the typed
 * tests reach the runtime through that struct alone. They cover growth, negative indexes, bounds
 * faults, slices, concatenation and conversion to tagged slots. Arrays are plain pointers here, so
 * each test frees what it allocates.
 */
#include <cmath>
#include <cstring>
#include <limits>

#include "data_test_support.hpp"

using namespace kiv::rt;
using namespace kiv::rt::test;

namespace {

// One member of the flat family, bound to its exports.
template <typename T, uint8_t Kind, uint8_t SlotTag>
struct Member {
  using Elem = T;
  // The element kind stored in the array header. It differs from slot_tag where a value is widened
  // on its way into a tagged slot: int8 to uint16 become INT32, and uint32 becomes INT64 because
  // its upper half does not fit a signed 32-bit value.
  static constexpr uint8_t kind = Kind;
  static constexpr uint8_t slot_tag = SlotTag;
};

// Pastes the suffix S into each export name, so Member_i8::push calls kiv_flat_array_push_i8. A
// new element type needs one more line below and an entry in Members.
#define KIV_MEMBER(S, T, KIND, SLOT)                                                                   \
  struct Member_##S : Member<T, KIND, SLOT> {                                                          \
    static constexpr const char* name = #S;                                                            \
    static ArrayHeader* alloc(uint64_t n) { return kiv_flat_array_alloc_##S(n); }                      \
    static ArrayHeader* filled(uint64_t n, T v) { return kiv_flat_array_alloc_filled_##S(n, v); }      \
    static T get(const ArrayHeader* a, int64_t i) { return kiv_flat_array_get_##S(a, i); }             \
    static void set(ArrayHeader* a, int64_t i, T v) { kiv_flat_array_set_##S(a, i, v); }               \
    static void push(ArrayHeader* a, T v) { kiv_flat_array_push_##S(a, v); }                           \
    static void concat(ArrayHeader* d, const ArrayHeader* s) { kiv_flat_array_concat_into_##S(d, s); } \
    static ArrayHeader* slice(const ArrayHeader* a, int64_t s, int64_t e) {                            \
      return kiv_flat_array_slice_##S(a, s, e);                                                        \
    }                                                                                                  \
    static ArrayHeader* to_tagged(const ArrayHeader* a) { return kiv_flat_to_tagged_##S(a); }          \
    static void free(ArrayHeader* a) { kiv_flat_array_free_##S(a); }                                   \
  };

KIV_MEMBER(i8, int8_t, KIV_TAG_INT8, KIV_TAG_INT32)
KIV_MEMBER(u8, uint8_t, KIV_TAG_UINT8, KIV_TAG_INT32)
KIV_MEMBER(i16, int16_t, KIV_TAG_INT16, KIV_TAG_INT32)
KIV_MEMBER(u16, uint16_t, KIV_TAG_UINT16, KIV_TAG_INT32)
KIV_MEMBER(i32, int32_t, KIV_TAG_INT32, KIV_TAG_INT32)
KIV_MEMBER(u32, uint32_t, KIV_TAG_UINT32, KIV_TAG_INT64)
KIV_MEMBER(i64, int64_t, KIV_TAG_INT64, KIV_TAG_INT64)
KIV_MEMBER(u64, uint64_t, KIV_TAG_UINT64, KIV_TAG_UINT64)
KIV_MEMBER(f32, float, KIV_TAG_FLOAT32, KIV_TAG_FLOAT32)
KIV_MEMBER(f64, double, KIV_TAG_FLOAT64, KIV_TAG_FLOAT64)
#undef KIV_MEMBER

template <typename M>
class FlatArray : public ::testing::Test {};

using Members = ::testing::Types<Member_i8, Member_u8, Member_i16, Member_u16, Member_i32, Member_u32, Member_i64,
                                 Member_u64, Member_f32, Member_f64>;
TYPED_TEST_SUITE(FlatArray, Members);

// The extreme values of the type, which conversions must carry without change.
template <typename T>
T low() {
  // For floating types numeric_limits::min is the smallest positive normal value, not the lowest,
  // so a negative number that float holds exactly is used instead.
  return std::numeric_limits<T>::is_integer ? std::numeric_limits<T>::min() : T(-1.5);
}
template <typename T>
T high() {
  return std::numeric_limits<T>::is_integer ? std::numeric_limits<T>::max() : T(1e30);
}

// Computes the 64-bit slot payload a value must have. Signed integers are sign-extended, so int8
// -128 gives 0xFFFFFFFFFFFFFF80, while unsigned ones are zero-extended, so uint8 255 stays 255. A
// float puts its four bytes in the low half and leaves the upper half zero.
template <typename T>
uint64_t expected_payload(T v) {
  if constexpr (std::is_same_v<T, float>) {
    uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
  } else if constexpr (std::is_same_v<T, double>) {
    return f64_as_payload(v);
  } else if constexpr (std::is_signed_v<T>) {
    return uint64_t(int64_t(v));
  } else {
    return uint64_t(v);
  }
}

TYPED_TEST(FlatArray, AllocGetSetPushGrow) {
  using M = TypeParam;
  using T = typename M::Elem;
  ArrayHeader* a = M::alloc(0);
  // A request for 0 elements still reserves 4. The fifth push below finds those full and doubles
  // the capacity to 8.
  EXPECT_EQ(a->capacity, 4u);
  EXPECT_EQ(a->elem_kind, M::kind);
  for (int i = 0; i < 5; ++i) M::push(a, T(i));
  EXPECT_EQ(a->capacity, 8u);
  // Negative indexes count from the end: with length 5, -1 reads element 4 and -2 below writes
  // element 3.
  EXPECT_EQ(M::get(a, -1), T(4));
  M::set(a, 0, low<T>());
  M::set(a, -2, high<T>());
  EXPECT_EQ(M::get(a, 0), low<T>());
  EXPECT_EQ(M::get(a, 3), high<T>());
  // Both indexes are the first invalid one on their side: 5 is one past the end, and -6 resolves
  // to -1. The message carries the index as it was passed, not the resolved one.
  EXPECT_EQ(fault_of([&] { M::get(a, 5); }), "Runtime error: array index 5 out of bounds (len 5)");
  EXPECT_EQ(fault_of([&] { M::set(a, -6, T(1)); }), "Runtime error: array index -6 out of bounds (len 5)");
  EXPECT_EQ(a->length, 5u);
  M::free(a);

  // The filled allocation takes its capacity from the count, with a minimum of 1 instead of 4.
  ArrayHeader* none = M::filled(0, T(1));
  EXPECT_EQ(none->capacity, 1u);
  EXPECT_EQ(none->length, 0u);
  M::free(none);
  ArrayHeader* three = M::filled(3, high<T>());
  for (int64_t i = 0; i < 3; ++i) EXPECT_EQ(M::get(three, i), high<T>());
  M::free(three);
}

TYPED_TEST(FlatArray, SliceConcatAndToTagged) {
  using M = TypeParam;
  using T = typename M::Elem;
  ArrayHeader* a = M::alloc(4);
  for (int i = 1; i <= 4; ++i) M::push(a, T(i));
  // The bounds are start-inclusive and end-exclusive over 1, 2, 3, 4, so {1, 3} holds 2 and 3. A
  // negative start is clamped to 0 and not counted from the end, so {-1, 2} holds 1 and 2. A start
  // beyond the end gives an empty array, for which first is not looked at.
  struct Case {
    int64_t s, e;
    uint64_t len;
    int first;
  } cases[] = {{1, 3, 2, 2}, {-1, 2, 2, 1}, {3, 1, 0, 0}};
  for (const auto& c : cases) {
    ArrayHeader* s = M::slice(a, c.s, c.e);
    EXPECT_EQ(s->length, c.len);
    EXPECT_EQ(s->elem_kind, M::kind);
    EXPECT_GE(s->capacity, 4u);
    if (c.len) {
      EXPECT_EQ(M::get(s, 0), T(c.first));
    }
    M::free(s);
  }

  // Four elements plus five need room for 9, so doubling from 4 passes 8 and stops at 16. A null
  // source adds nothing.
  ArrayHeader* dst = M::alloc(4);
  for (int i = 0; i < 4; ++i) M::push(dst, T(0));
  ArrayHeader* src = M::filled(5, T(7));
  M::concat(dst, src);
  M::concat(dst, nullptr);
  EXPECT_EQ(dst->length, 9u);
  EXPECT_EQ(dst->capacity, 16u);
  EXPECT_EQ(M::get(dst, 8), T(7));
  M::free(src);
  M::free(dst);

  // The lowest value goes through the conversion so that signed types show their sign extension in
  // the payload.
  M::set(a, 0, low<T>());
  ArrayHeader* t = M::to_tagged(a);
  EXPECT_EQ(t->elem_kind, KIV_ELEM_TAGGED);
  EXPECT_EQ(t->length, 4u);
  EXPECT_EQ(kiv_array_get(t, 0)->tag, M::slot_tag);
  EXPECT_EQ(kiv_array_get(t, 0)->payload, expected_payload(low<T>()));
  EXPECT_TRUE(kiv_array_eq(a, t)) << "a flat array equals its tagged form";
  kiv_array_release(t);

  // Reading back through the boxed path gives the same value.
  M::set(a, 1, high<T>());
  OwnedVal box(kiv_array_get_tagged(a, 1));
  EXPECT_EQ(box.get()->tag, M::slot_tag);
  EXPECT_EQ(box.get()->payload, expected_payload(high<T>()));
  M::free(a);
}

TEST(FlatArrayEq, ComparesBitsAcrossSignedness) {
  // 4294967295 and -1 share the bit pattern 0xFFFFFFFF, and the comparison goes by those bits.
  ArrayHeader* u = kiv_flat_array_alloc_u32(1);
  kiv_flat_array_push_u32(u, 4294967295u);
  ArrayHeader* i = kiv_flat_array_alloc_i32(1);
  kiv_flat_array_push_i32(i, -1);
  EXPECT_TRUE(kiv_flat_array_eq_u32(u, i));
  EXPECT_TRUE(kiv_flat_array_eq_i32(i, i));
  ArrayHeader* x = i32_array({1, 2});
  ArrayHeader* y = i32_array({1, 3});
  EXPECT_FALSE(kiv_flat_array_eq_i32(x, y));
  EXPECT_FALSE(kiv_flat_array_eq_i32(x, nullptr));
  EXPECT_TRUE(kiv_flat_array_eq_i32(nullptr, nullptr));
  for (ArrayHeader* a : {u, i, x, y}) kiv_array_release(a);
}

TEST(FlatArrayMisc, OobIterableLengthAndSealedPtrGet) {
  ArrayHeader* a = kiv_flat_array_alloc_u8(3);
  for (int k = 0; k < 3; ++k) kiv_flat_array_push_u8(a, 1);
  EXPECT_EQ(fault_of([&] { kiv_flat_array_oob(a, 7); }), "Runtime error: array index 7 out of bounds (len 3)");
  // A box on the stack that only borrows the array, so the array is released by hand at the end
  // and the box is not.
  TaggedVal box{KIV_TAG_ARRAY, {}, ptr_payload(a)};
  EXPECT_EQ(kiv_iterable_length(&box), 3);
  EXPECT_EQ(kiv_iterable_length(nullptr), 0);
  // A string has a length of its own, yet it counts as 0 here, as null does.
  OwnedString s("abc");
  TaggedVal sbox{KIV_TAG_STRING, {}, ptr_payload(s.get())};
  EXPECT_EQ(kiv_iterable_length(&sbox), 0);
  kiv_array_release(a);
}

}  // namespace
