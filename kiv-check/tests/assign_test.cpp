/*
 * Pins down which types may flow into which others, and which lines explain a refusal. Most tests
 * walk a table of source, target and expected answer, and print both types when a row fails. The
 * tables run without an environment, so aliases in them cannot be looked up; the alias tests
 * declare their types in an Env of their own. Two further tests feed in types nested without end
 * or very deeply, to show that the recursion stops.
 */
#include "assign.hpp"

#include <gtest/gtest.h>

#include "env.hpp"
#include "test_types.hpp"

namespace kiv::check {
namespace {

using namespace testing;

// Each call starts with a depth counter of its own, so nesting counted in one case cannot use up
// the limit of the next. With the default null env, an alias stays unexpanded.
bool assignable(const Type& s, const Type& t, const Env* env = nullptr, bool stdlib = false) {
  unsigned depth = 0;
  return is_assignable(s, t, env, stdlib, depth);
}

// Unsigned types widen to a wider signed type, as UInt8 to Int16, but not to a signed type of the
// same width, and signed ones do not widen to unsigned. Even 64-bit integers widen to Float32,
// whereas no row lets a float become an integer.
TEST(NumericWidening, Table) {
  struct Case {
    Type s, t;
    bool widens;
  };
  const Case cases[] = {
      {Type::int8(), Type::int64(), true},      {Type::uint8(), Type::int16(), true},
      {Type::uint8(), Type::int8(), false},     {Type::int8(), Type::uint64(), false},
      {Type::int64(), Type::float32(), true},   {Type::uint64(), Type::float32(), true},
      {Type::float32(), Type::float64(), true}, {Type::float64(), Type::float32(), false},
      {Type::float64(), Type::int64(), false},  {Type::uint64(), Type::int64(), false},
      {Type::uint32(), Type::uint16(), false},  {Type::int16(), Type::int32(), true},
  };
  for (const Case& c : cases) EXPECT_EQ(numeric_widens(c.s, c.t), c.widens) << c.s << " -> " << c.t;
}

TEST(Assignability, Table) {
  Type nullable_int = uni({Type::int32(), Type::null()});
  // Its one field admits Null, so a source may lack it altogether. Together with required_field it
  // shows when AnyVal may stand in for a record: it fits this one and is refused by the other.
  Type optional_fields = rec({{"a", nullable_int}});
  Type required_field = rec({{"a", Type::string()}});
  // The relation has a direction, so the order of s and t matters: the literal "a" goes into
  // String, but String does not go into the literal "a".
  struct Case {
    Type s, t;
    bool ok;
  };
  // Function parameters compare in reverse: a function taking Int64 serves where Int32 will be
  // passed, not the other way round. One with fewer parameters can fit a longer target, one with
  // more cannot. Records may carry extra fields and may lack nullable ones. The empty union fits
  // Int32 but neither a shared type nor Never, while Never itself fits a shared type. An
  // undeclared alias and a type variable accept, and are accepted by, the types they are paired
  // with here.
  const Case cases[] = {
      {ilit(300), Type::int8(), true},  // the range is checked elsewhere
      {ilit(1), Type::float64(), false},
      {ilit(1), ilit(2), false},
      {lit("a"), Type::string(), true},
      {Type::string(), lit("a"), false},
      {lit("a"), lit("b"), false},
      {Type::null(), nullable_int, true},
      {nullable_int, Type::int32(), false},
      {uni({}), Type::int32(), true},
      {uni({}), Type::shared(Type::int32()), false},
      {uni({}), Type::never(), false},
      {Type::never(), Type::shared(Type::int32()), true},
      {Type::shared(Type::int32()), uni({Type::shared(Type::int32()), Type::null()}), false},
      {Type::shared(Type::int32()), Type::shared(Type::int32()), true},
      {Type::any_val(), optional_fields, true},
      {Type::any_val(), required_field, false},
      {Type::any_val(), Type::stream(Type::string()), false},
      {Type::any_val(), Type::promise(Type::int32()), false},
      {Type::any_val(), uni({Type::int32(), Type::string()}), true},
      {Type::any_val(), Type::string(), true},
      {fn({Type::int32()}, Type::int32()), Type::any_val(), false},
      {fn({Type::int32()}, Type::int32()), var(3), true},
      {Type::opaque("Regex"), Type::any_val(), false},
      {Type::opaque("Regex"), Type::opaque("Regex"), true},
      {Type::opaque("Regex"), Type::opaque("BigInt"), false},
      {fn({Type::int32()}, Type::boolean()), fn({Type::int32(), Type::int32()}, Type::boolean()), true},
      {fn({Type::int32()}, Type::boolean()), fn({Type::int32(), Type::string()}, Type::boolean()), false},
      {fn({Type::int32(), Type::int32()}, Type::boolean()), fn({Type::int32()}, Type::boolean()), false},
      {fn({Type::int64()}, Type::null()), fn({Type::int32()}, Type::null()), true},
      {fn({Type::int32()}, Type::null()), fn({Type::int64()}, Type::null()), false},
      {fn({var(1)}, var(2)), fn({Type::string()}, Type::int32()), true},
      {rec({{"a", Type::int32()}, {"b", Type::int32()}}), rec({{"a", Type::int32()}}), true},
      {rec({{"a", Type::int32()}}), rec({{"c", nullable_int}}), true},
      {rec({{"a", Type::int32()}}), rec({{"c", Type::int32()}}), false},
      {Type::map(Type::int32(), Type::int32()), Type::map(Type::string(), Type::any_val()), true},
      {Type::map(Type::int32(), Type::int32()), Type::map(Type::string(), Type::int32()), false},
      {rec({{"a", Type::int32()}}), Type::map(Type::string(), Type::int32()), false},
      {rec({{"a", Type::int32()}}), Type::map(var(9001), var(9002)), true},
      {Type::tuple({Type::int32(), Type::int8()}), arr(Type::int64()), true},
      {Type::tuple({}), arr(Type::string()), true},
      {Type::tuple({Type::int32()}), Type::tuple({Type::int32(), Type::int32()}), false},
      {arr(Type::int8()), arr(Type::int32()), true},
      {Type::iterator(Type::int32()), arr(Type::int32()), false},
      {Type::null(), Type::boolean(), false},
      {Type::int32(), Type::string(), false},
      {Type::stream(Type::int32()), uni({Type::stream(Type::int32()), Type::null()}), true},
      {var(5), Type::stream(Type::int32()), true},
      {Type::alias("Undeclared"), Type::int32(), true},
      {Type::int32(), Type::alias("Undeclared"), true},
  };
  for (const Case& c : cases) EXPECT_EQ(assignable(c.s, c.t), c.ok) << c.s << " -> " << c.t;
}

// The same pair is asked twice with only the flag changed, so the differing answers can come from
// nothing else.
TEST(Assignability, StdlibModeLetsAnyValFillRecords) {
  Type required = rec({{"a", Type::string()}});
  EXPECT_FALSE(assignable(Type::any_val(), required, nullptr, false));
  EXPECT_TRUE(assignable(Type::any_val(), required, nullptr, true));
}

TEST(Assignability, AliasesExpandThroughTheEnvironment) {
  Env env;
  env.define_type_decl("Id", {}, Type::int64());
  // Box takes a parameter, but the alias used below names it without arguments. If its body were
  // expanded, String would meet a record and be refused.
  env.define_type_decl("Box", {"T"}, rec({{"v", Type::alias("T")}}));
  EXPECT_TRUE(assignable(Type::int32(), Type::alias("Id"), &env));
  EXPECT_FALSE(assignable(Type::string(), Type::alias("Id"), &env));
  EXPECT_TRUE(assignable(Type::string(), Type::alias("Box"), &env));  // generic: not expanded
}

TEST(Assignability, SelfReferentialChainsEnd) {
  Env env;
  // Comparing two endlessly nesting arrays expands forever; the depth limit answers instead.
  env.define_type_decl("Loop", {}, arr(Type::alias("Loop")));
  // Two separate declarations of the same shape make the two sides different names, so each
  // expansion yields another pair of arrays and no mismatch ever turns up. The limit must
  // therefore answer yes.
  env.define_type_decl("Other", {}, arr(Type::alias("Other")));
  EXPECT_TRUE(assignable(Type::alias("Loop"), Type::alias("Other"), &env));
  // Here the data ends the recursion: the source's next is Null, which matches the Null member
  // before Node needs opening again. String shows that a recursive alias still refuses a wrong
  // type.
  env.define_type_decl("Node", {}, rec({{"next", uni({Type::alias("Node"), Type::null()})}}));
  Type node = rec({{"next", Type::null()}});
  EXPECT_TRUE(assignable(node, Type::alias("Node"), &env));
  EXPECT_FALSE(assignable(Type::string(), Type::alias("Node"), &env));
}

// The lines run from the outermost mismatch inwards, and each names one step. A plain clash such
// as Int32 against String gives no line, as there is no structure to point into.
TEST(MismatchExplanation, LineByLine) {
  struct Case {
    Type s, t;
    std::vector<std::string> lines;
  };
  // Only the first obstacle on a level is described: the record row has a wrong field a and a
  // missing field b, yet reports a alone. Element positions count from 0, so the tuple row that
  // fails at its second element says `element 1`. Parameters count from 1, and the function row
  // says `parameter 1` for its first.
  const Case cases[] = {
      {Type::int32(), Type::string(), {}},
      {uni({Type::int32(), Type::null()}),
       Type::int32(),
       {"this can be `Null`, but `Null` is not assignable to `Int32`"}},
      {uni({Type::string(), arr(Type::int32())}),
       arr(Type::string()),
       {"the `String` case is not assignable to `String[]`"}},
      {uni({arr(Type::int32())}),
       arr(Type::string()),
       {"the `Int32[]` case is not assignable to `String[]`", "the element type doesn't match:"}},
      {arr(Type::int32()), arr(Type::string()), {"the element type doesn't match:"}},
      {arr(arr(Type::int32())),
       arr(arr(Type::string())),
       {"the element type doesn't match:", "the element type doesn't match:"}},
      {rec({{"a", Type::int32()}}),
       rec({{"a", Type::string()}, {"b", Type::boolean()}}),
       {"field \"a\" doesn't match:"}},
      {rec({}), rec({{"a", Type::int32()}}), {"the field \"a\" (type `Int32`) is required but missing"}},
      {Type::tuple({Type::int32(), Type::int32()}),
       Type::tuple({Type::int32(), Type::int32(), Type::int32()}),
       {"expected a 3-element tuple but found 2"}},
      {Type::tuple({Type::int32(), Type::string()}),
       Type::tuple({Type::int32(), Type::int32()}),
       {"element 1 doesn't match:"}},
      {fn({Type::int32()}, Type::boolean()),
       fn({Type::int32(), Type::string()}, Type::boolean()),
       {"expected a function with 2 parameters but found 1"}},
      {fn({}, Type::boolean()),
       fn({Type::int32()}, Type::boolean()),
       {"expected a function with 1 parameter but found 0"}},
      {fn({Type::string()}, Type::boolean()), fn({Type::int32()}, Type::boolean()), {"parameter 1 doesn't match:"}},
      {fn({Type::int32()}, Type::int32()), fn({Type::int32()}, Type::string()), {"the return type doesn't match:"}},
      {Type::int32(),
       uni({Type::string(), Type::boolean()}),
       {"`Int32` is not assignable to any of: `String`, `Boolean`"}},
      {Type::map(Type::int32(), Type::int32()),
       Type::map(Type::string(), Type::int32()),
       {"the key type `Int32` doesn't match `String`"}},
      {Type::map(Type::string(), Type::string()),
       Type::map(Type::string(), Type::int32()),
       {"the map value type doesn't match:"}},
      {Type::tuple({Type::int32(), Type::string()}), arr(Type::int32()), {"the element type doesn't match:"}},
  };
  for (const Case& c : cases) {
    // explain_mismatch fills a vector passed to it, so each case needs an empty one; otherwise the
    // lines of earlier rows would still be there.
    std::vector<std::string> lines;
    explain_mismatch(c.s, c.t, nullptr, false, 0, lines);
    EXPECT_EQ(lines, c.lines) << c.s << " against " << c.t;
  }
}

TEST(MismatchExplanation, ElementChainsStopAtTheDepthLimit) {
  Type s = Type::int32(), t = Type::string();
  // Both sides get 40 array layers around types that clash at the core, so each layer offers one
  // more line about its element type.
  for (int i = 0; i < 40; ++i) {
    s = arr(s);
    t = arr(t);
  }
  std::vector<std::string> lines;
  explain_mismatch(s, t, nullptr, false, 0, lines);
  // Unlimited, the chain would give 40 lines, one for each layer. Starting at depth 0, the
  // explanation stops after 33, so a change to the limit has to change this number too.
  EXPECT_EQ(lines.size(), 33u);
}

}  // namespace
}  // namespace kiv::check
