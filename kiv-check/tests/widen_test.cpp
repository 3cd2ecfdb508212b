/*
 * Checks how types are joined where several values meet, and whether an integer literal fits the
 * type it is given to. Joining is tested from the bottom up: first pairs of numeric types, then
 * whole lists of types, then the type parameters of joined functions. Types are compared by their
 * printed form, so the expected strings also fix the order of union members.
 */
#include "widen.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "test_types.hpp"

namespace kiv::check {
namespace {

using namespace testing;

TEST(NumericJoin, Table) {
  struct Case {
    Type a, b;
    std::optional<Type> joined;
  };
  // Mixed signs move to a signed type that holds both, so Int8 with UInt8 gives Int16; UInt64 has
  // no wider one and ends at Int64. Float32 represents 16-bit integers exactly but not all 32-bit
  // ones, so Int32 takes it to Float64.
  const Case cases[] = {
      {Type::int32(), Type::int32(), Type::int32()},       {Type::int8(), Type::uint8(), Type::int16()},
      {Type::uint16(), Type::int16(), Type::int32()},      {Type::int32(), Type::uint32(), Type::int64()},
      {Type::uint64(), Type::int8(), Type::int64()},       {Type::uint8(), Type::uint32(), Type::uint32()},
      {Type::float32(), Type::int16(), Type::float32()},   {Type::float32(), Type::int32(), Type::float64()},
      {Type::float32(), Type::float64(), Type::float64()}, {Type::uint8(), Type::float32(), Type::float32()},
      {Type::string(), Type::int32(), std::nullopt},
  };
  for (const Case& c : cases) {
    auto j = numeric_join(c.a, c.b);
    // Stops the test when just one side has a value, so c.joined can be dereferenced below
    // whenever j is set.
    ASSERT_EQ(j.has_value(), c.joined.has_value()) << c.a << " " << c.b;
    if (j) {
      EXPECT_EQ(j->str(), c.joined->str()) << c.a << " " << c.b;
    }
  }
}

TEST(JoinTypes, BranchJoins) {
  EXPECT_EQ(join_types({}).str(), "Never");
  EXPECT_EQ(join_types({Type::string()}).str(), "String");
  // With numeric members only, the list folds to one type: Int32 and Int64 give Int64, which with
  // Float32 gives Float64.
  EXPECT_EQ(join_types({Type::int32(), Type::int64(), Type::float32()}).str(), "Float64");
  EXPECT_EQ(join_types({Type::int32(), Type::string()}).str(), "Int32 | String");
  // Numeric members inside a union are not joined.
  EXPECT_EQ(join_types({Type::int32(), Type::int64(), Type::null()}).str(), "Int32 | Int64 | Null");
  // Never[] is dropped beside an array with a known element type. When all the arrays are empty
  // the result is still Never[], not the Never that an empty list would give.
  Type empty = arr(Type::never());
  EXPECT_EQ(join_types(drop_empty_arrays({arr(Type::int32()), empty})).str(), "Int32[]");
  EXPECT_EQ(join_types(drop_empty_arrays({empty, empty})).str(), "Never[]");
}

TEST(JoinTypes, FunctionTypeParamsCombine) {
  auto gen = [](std::vector<uint32_t> ids) { return Type::function({}, Type::null(), std::move(ids), 0); };
  Type joined = fn({}, Type::null());
  EXPECT_EQ(*join_function_type_params(joined, {gen({9003}), gen({9001})}).type_params(),
            (std::vector<uint32_t>{9001, 9003}));
  // One function without type parameters is enough to leave the joined type without them.
  EXPECT_FALSE(join_function_type_params(joined, {gen({9001}), fn({}, Type::null())}).type_params());
  // A joined type that is not a function comes back unchanged.
  EXPECT_EQ(join_function_type_params(Type::int32(), {gen({1})}).str(), "Int32");
}

TEST(LiteralRange, BoundariesOfEveryIntegerType) {
  constexpr int64_t i64min = std::numeric_limits<int64_t>::min();
  constexpr int64_t i64max = std::numeric_limits<int64_t>::max();
  struct Case {
    Type target;
    int64_t value;
    const char* shown;  // nullptr: in range
  };
  // Integer rows test the limits themselves and, for types narrower than 64 bits, the first value
  // outside each. A negative value for an unsigned type is reported as its unsigned 64-bit
  // pattern, so -1 shows as 18446744073709551615. Float64 and String targets give no range error.
  const Case cases[] = {
      {Type::int8(), -128, nullptr},
      {Type::int8(), 127, nullptr},
      {Type::int8(), -129, "-129"},
      {Type::int8(), 128, "128"},
      {Type::int16(), -32768, nullptr},
      {Type::int16(), 32767, nullptr},
      {Type::int16(), -32769, "-32769"},
      {Type::int16(), 32768, "32768"},
      {Type::int32(), -2147483648LL, nullptr},
      {Type::int32(), 2147483647, nullptr},
      {Type::int32(), -2147483649LL, "-2147483649"},
      {Type::int32(), 2147483648LL, "2147483648"},
      {Type::int64(), i64min, nullptr},
      {Type::int64(), i64max, nullptr},
      {Type::uint8(), 0, nullptr},
      {Type::uint8(), 255, nullptr},
      {Type::uint8(), -1, "18446744073709551615"},
      {Type::uint8(), 256, "256"},
      {Type::uint16(), 0, nullptr},
      {Type::uint16(), 65535, nullptr},
      {Type::uint16(), -1, "18446744073709551615"},
      {Type::uint16(), 65536, "65536"},
      {Type::uint32(), 0, nullptr},
      {Type::uint32(), 4294967295LL, nullptr},
      {Type::uint32(), -1, "18446744073709551615"},
      {Type::uint32(), 4294967296LL, "4294967296"},
      // Every 64-bit pattern is a UInt64 (literals past Int64's maximum arrive as their bits).
      {Type::uint64(), 0, nullptr},
      {Type::uint64(), -1, nullptr},
      {Type::uint64(), i64min, nullptr},
      {Type::float64(), i64max, nullptr},
      {Type::string(), -1, nullptr},
  };
  for (const Case& c : cases) {
    // The span is arbitrary but not the default, so the comparison below proves that it is carried
    // into the diagnostic.
    auto d = check_literal_range(c.value, c.target, Span{0, 3, 7});
    if (!c.shown) {
      EXPECT_FALSE(d) << c.value << " " << c.target;
      continue;
    }
    // Must stop here on failure, since the lines below dereference d.
    ASSERT_TRUE(d) << c.value << " " << c.target;
    EXPECT_EQ(d->message, std::string("literal ") + c.shown + " is out of range for type " + c.target.str());
    EXPECT_EQ(d->span, (Span{0, 3, 7}));
    EXPECT_TRUE(d->is_error());
    EXPECT_FALSE(d->hint);
  }
}

}  // namespace
}  // namespace kiv::check
