/*
 * Checks what the runtime does with values whose type is known only at run time: arithmetic,
 * ordering, equality, and key, length and field queries. Small builders make tagged values, and
 * tables pair operands with the expected result, using pointers where an operand may be null.
 * Tagged values borrow the strings and arrays held by the owning wrappers, so the wrappers must
 * outlive the comparisons, while maps are released by hand at the end. Ordering and equality
 * follow separate rules: a comparison result of 0 does not mean that two values are equal.
 */
#include <cmath>
#include <limits>

#include "data_test_support.hpp"

using namespace kiv::rt;
using namespace kiv::rt::test;

namespace {

// Sign-extends into the 64-bit payload, so -1 sets all 64 bits. The arithmetic table spells
// negative results the same way because payloads are compared whole.
TaggedVal i32(int32_t v) { return {KIV_TAG_INT32, {}, uint64_t(int64_t(v))}; }
TaggedVal i64(int64_t v) { return {KIV_TAG_INT64, {}, uint64_t(v)}; }
TaggedVal u64(uint64_t v) { return {KIV_TAG_UINT64, {}, v}; }
TaggedVal f64(double v) { return {KIV_TAG_FLOAT64, {}, f64_as_payload(v)}; }
// Stores the 32-bit pattern in the low half of the payload and leaves the high half zero. The
// value is not widened to a double here.
TaggedVal f32(float v) {
  uint32_t b;
  std::memcpy(&b, &v, 4);
  return {KIV_TAG_FLOAT32, {}, b};
}

constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();

// Two Int32 operands stay Int32 and wrap: 65536 * 65536 is 2^32, whose low 32 bits are 0. An Int64
// operand widens the result to Int64, and a UInt64 operand makes it UInt64. An unknown operator on
// numbers yields 0 and no fault.
TEST(DynamicArith, IntegerMatrix) {
  // The -1 divisor rows matter because INT64_MIN / -1 overflows, which C++ leaves undefined, so it
  // needs its own path. That path must not catch an unsigned all-ones divisor: 7 %
  // 18446744073709551615 is 7, whereas treating the divisor as -1 would give 0.
  struct Case {
    const char* what;
    TaggedVal a, b;
    int32_t op;
    uint8_t tag;
    uint64_t payload;
  } cases[] = {
      {"Int32 wraps", i32(2147483647), i32(1), KIV_OP_ADD, KIV_TAG_INT32, uint64_t(int64_t(-2147483648LL))},
      {"Int64 widens", i32(2147483647), i64(1), KIV_OP_ADD, KIV_TAG_INT64, 2147483648u},
      {"Int32 mul wraps", i32(65536), i32(65536), KIV_OP_MUL, KIV_TAG_INT32, 0},
      {"division truncates", i32(7), i32(2), KIV_OP_DIV, KIV_TAG_INT32, 3},
      {"negative division", i32(-7), i32(2), KIV_OP_DIV, KIV_TAG_INT32, uint64_t(int64_t(-3))},
      {"remainder follows dividend", i32(-7), i32(2), KIV_OP_MOD, KIV_TAG_INT32, uint64_t(int64_t(-1))},
      {"INT64_MIN / -1", i64(kMin64), i64(-1), KIV_OP_DIV, KIV_TAG_INT64, uint64_t(kMin64)},
      {"x % -1", i64(kMin64), i64(-1), KIV_OP_MOD, KIV_TAG_INT64, 0},
      {"x % -1 Int32", i32(5), i32(-1), KIV_OP_MOD, KIV_TAG_INT32, 0},
      {"UInt64 wraps below zero", u64(1), i32(2), KIV_OP_SUB, KIV_TAG_UINT64, 18446744073709551615u},
      {"UInt64 divides unsigned", u64(18446744073709551614u), i32(2), KIV_OP_DIV, KIV_TAG_UINT64, 9223372036854775807u},
      {"UInt64 remainder unsigned", u64(18446744073709551615u), u64(10), KIV_OP_MOD, KIV_TAG_UINT64, 5},
      {"UInt64 all-ones divisor", u64(7), u64(18446744073709551615u), KIV_OP_MOD, KIV_TAG_UINT64, 7},
      {"unknown operator", i32(3), i32(4), 9, KIV_TAG_INT32, 0},
  };
  for (const auto& c : cases) {
    OwnedVal r(kiv_tagged_arith(&c.a, &c.b, c.op));
    // Stops the test on null, since the next checks dereference the result.
    ASSERT_NE(r.get(), nullptr) << c.what;
    EXPECT_EQ(r.get()->tag, c.tag) << c.what;
    EXPECT_EQ(r.get()->payload, c.payload) << c.what;
  }
}

TEST(DynamicArith, SmallResultsComeFromCaches) {
  TaggedVal a = i32(40), b = i32(2);
  // Compares addresses, not values: the result must be the cache entry itself. Entries start at
  // -128, so 42 sits at index 170.
  EXPECT_EQ(kiv_tagged_arith(&a, &b, KIV_OP_ADD), &INT32_CACHE[42 + 128]);
  TaggedVal c = i64(40);
  // Int64 plus Int32 widens, so the same sum has to come from the Int64 cache.
  EXPECT_EQ(kiv_tagged_arith(&c, &b, KIV_OP_ADD), &INT64_CACHE[42 + 128]);
}

// One floating operand moves the whole operation to Float64, and so do two Float32 operands. A
// zero divisor then follows floating-point rules and gives infinity, where the integer path
// faults.
TEST(DynamicArith, FloatPath) {
  struct Case {
    const char* what;
    TaggedVal a, b;
    int32_t op;
    double expected;
  } cases[] = {
      {"two Float32 give Float64", f32(1.5f), f32(1.5f), KIV_OP_ADD, 3.0},
      {"divide by Int32 zero", f64(1.0), i32(0), KIV_OP_DIV, std::numeric_limits<double>::infinity()},
      {"fmod", f64(7.5), i32(2), KIV_OP_MOD, 1.5},
      {"UInt64 converts unsigned", u64(18446744073709551615u), f64(0), KIV_OP_ADD, 18446744073709551615.0},
      {"unknown operator", f64(1), f64(2), 8, 0.0},
  };
  for (const auto& c : cases) {
    OwnedVal r(kiv_tagged_arith(&c.a, &c.b, c.op));
    EXPECT_EQ(r.get()->tag, KIV_TAG_FLOAT64) << c.what;
    // Exact comparison works because each result is representable or rounds the same way on both
    // sides: the largest UInt64 becomes 2^64 in both. Read as signed, it would be -1.
    EXPECT_EQ(payload_as_f64(r.get()->payload), c.expected) << c.what;
  }
}

TEST(DynamicArith, Faults) {
  // Ends the messages about operand kinds, but not those about a zero divisor.
  const std::string tail =
      " (a missing object key reads as Null \u2014 guard with `is`/`!= null` or `has` before arithmetic)";
  // The map has a zero payload, so its row must fault on the tag alone, before anything follows
  // the pointer.
  TaggedVal one = i32(1), zero = i64(0), yes{KIV_TAG_BOOLEAN, {}, 1}, map{KIV_TAG_MAP, {}, 0};
  OwnedString s("x");
  TaggedVal text{KIV_TAG_STRING, {}, ptr_payload(s.get())};
  // A null pointer operand is reported as Null. Operand kinds are checked even when the operator
  // is unknown: code 7 with a boolean and a string still faults, and the message calls the
  // operator 'arithmetic'.
  struct Case {
    const TaggedVal *a, *b;
    int32_t op;
    std::string message;
  } cases[] = {
      {nullptr, &one, KIV_OP_ADD,
       "Runtime error: cannot apply operator '+' to dynamic AnyVal operands of kind Null and Int" + tail},
      {&map, &one, KIV_OP_MUL,
       "Runtime error: cannot apply operator '*' to dynamic AnyVal operands of kind non-numeric value and Int" + tail},
      {&yes, &text, 7,
       "Runtime error: cannot apply operator 'arithmetic' to dynamic AnyVal operands of kind Bool and String" + tail},
      {&one, &zero, KIV_OP_DIV, "Runtime error: division by zero"},
      {&one, &zero, KIV_OP_MOD, "Runtime error: modulo by zero"},
  };
  for (const auto& c : cases) EXPECT_EQ(fault_of([&] { kiv_tagged_arith(c.a, c.b, c.op); }), c.message);
}

TEST(DynamicCompare, OrderAcrossKinds) {
  OwnedString abc("abc"), abd("abd"), ab("ab");
  auto s = [](const OwnedString& o) { return TaggedVal{KIV_TAG_STRING, {}, ptr_payload(o.get())}; };
  // The arrays differ in content on purpose: [1] and [2] still compare as 0, because ordering does
  // not look at elements.
  OwnedArray x(tagged_ints({1})), y(tagged_ints({2}));
  TaggedVal ax{KIV_TAG_ARRAY, {}, ptr_payload(x.get())}, ay{KIV_TAG_ARRAY, {}, ptr_payload(y.get())};
  TaggedVal t{KIV_TAG_BOOLEAN, {}, 1}, f{KIV_TAG_BOOLEAN, {}, 0};
  TaggedVal sabc = s(abc), sabd = s(abd), sab = s(ab);
  TaggedVal one = i32(1), onef = f64(1.0), nan = f64(std::nan("")), big = i64(3), small = i32(2);
  TaggedVal umax = u64(18446744073709551615u), uone = u64(1);
  // A result of 0 means only that neither side comes first, as with NaN against 1.0 or true
  // against false. Use kiv_tagged_eq to test for equality.
  struct Case {
    const char* what;
    const TaggedVal *a, *b;
    int32_t expected;
  } cases[] = {
      {"null first", nullptr, &one, -1},
      {"strings", &sabc, &sabd, -1},
      {"prefix is less", &sab, &sabc, -1},
      {"arrays of one kind equal", &ax, &ay, 0},
      {"booleans equal", &t, &f, 0},
      {"Int32 and Float64", &one, &onef, 0},
      {"NaN", &nan, &onef, 0},
      {"mixed ints via double", &big, &small, 1},
      {"UInt64 unsigned", &umax, &uone, 1},
      {"by tag", &t, &one, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(kiv_tagged_cmp(c.a, c.b), c.expected) << c.what;
}

TEST(DynamicEquality, AcrossKinds) {
  TaggedVal null_box{KIV_TAG_NULL, {}, 0};
  // 9007199254740993 is 2^53 + 1, which a double cannot hold. It rounds to 2^53, so it counts as
  // equal to the Float64 operand.
  TaggedVal one32 = i32(1), one64 = i64(1), odd = i64(9007199254740993), even = f64(9007199254740992.0);
  TaggedVal pz = f64(0.0), nz = f64(-0.0), nan = f64(std::nan(""));
  OwnedString a1("a"), a2("a");
  TaggedVal s1{KIV_TAG_STRING, {}, ptr_payload(a1.get())}, s2{KIV_TAG_STRING, {}, ptr_payload(a2.get())};
  // Both arrays hold 1 and 2 but come from different builders, so equality has to go through the
  // elements and not the address.
  OwnedArray x(tagged_ints({1, 2})), y(i32_array({1, 2}));
  TaggedVal ax{KIV_TAG_ARRAY, {}, ptr_payload(x.get())}, ay{KIV_TAG_ARRAY, {}, ptr_payload(y.get())};
  KivMap* m1 = kiv_map_alloc(0, 0);
  KivMap* m2 = kiv_map_alloc(0, 0);
  map_set_text(m1, "k", "v");
  map_set_text(m2, "k", "v");
  TaggedVal bm1{KIV_TAG_MAP, {}, ptr_payload(m1)}, bm2{KIV_TAG_MAP, {}, ptr_payload(m2)};
  // These payloads are made-up addresses. Functions must be compared by payload alone, since
  // following either pointer would crash.
  TaggedVal fn1{KIV_TAG_FUNCTION, {}, 0x1000}, fn2{KIV_TAG_FUNCTION, {}, 0x2000};
  // The NaN row passes the same pointer twice and still expects false, so equal addresses must not
  // be used as a shortcut to true.
  struct Case {
    const char* what;
    const TaggedVal *a, *b;
    bool expected;
  } cases[] = {
      {"two nulls", nullptr, nullptr, true},
      {"null pointer and Null box", nullptr, &null_box, true},
      {"null and 0", nullptr, &pz, false},
      {"Int32 1 and Int64 1", &one32, &one64, true},
      {"double rounding", &odd, &even, true},
      {"signed zeros", &pz, &nz, true},
      {"NaN", &nan, &nan, false},
      {"strings by bytes", &s1, &s2, true},
      {"arrays by elements", &ax, &ay, true},
      {"maps by content", &bm1, &bm2, true},
      {"map and array", &bm1, &ax, false},
      {"functions by identity", &fn1, &fn2, false},
  };
  for (const auto& c : cases) EXPECT_EQ(kiv_tagged_eq(c.a, c.b), c.expected) << c.what;
  kiv_map_release(m1);
  kiv_map_release(m2);
}

TEST(DynamicQueries, KeysLengthAndFields) {
  TaggedVal n = i32(3);
  // A value without keys gives an empty array, not null, so callers can loop over the result
  // without a check.
  OwnedArray keys(kiv_tagged_keys(&n));
  EXPECT_EQ(keys->length, 0u);
  EXPECT_EQ(keys->capacity, 4u);

  KivMap* m = kiv_map_alloc(0, 0);
  // "b" goes in before "a" so that the expected key list shows insertion order; sorted keys would
  // fail.
  map_set_text(m, "b", "1");
  map_set_text(m, "a", "2");
  TaggedVal bm{KIV_TAG_MAP, {}, ptr_payload(m)};
  OwnedArray mk(kiv_tagged_keys(&bm));
  EXPECT_EQ(shown(mk.get()), "[\"b\",\"a\"]");
  EXPECT_EQ(kiv_length_dyn(&bm), 2u);

  // One character encoded as two UTF-8 bytes. The expected length of 2 shows that strings are
  // measured in bytes.
  OwnedString e("\xC3\xA9");
  TaggedVal se{KIV_TAG_STRING, {}, ptr_payload(e.get())};
  EXPECT_EQ(kiv_length_dyn(&se), 2u);
  EXPECT_EQ(kiv_length_dyn(nullptr), 0u);

  OwnedString key_a("a"), key_z("z");
  // The wrapper is destroyed after the map is released below, so the returned value must not
  // depend on the map staying alive.
  OwnedVal got(kiv_union_get_field(&bm, key_a.get()));
  EXPECT_EQ(shown(got.get()), "\"2\"");
  // A missing field comes back as a null pointer, the same operand that arithmetic reports as
  // Null.
  EXPECT_EQ(kiv_union_get_field(&bm, key_z.get()), nullptr);
  EXPECT_TRUE(kiv_value_has_field(&bm, key_a.get()));
  EXPECT_FALSE(kiv_value_has_field(&bm, key_z.get()));
  // Asking a number for a field answers false and does not fault.
  EXPECT_FALSE(kiv_value_has_field(&n, key_a.get()));
  kiv_map_release(m);
}

}  // namespace
