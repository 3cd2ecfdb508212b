#include "infer.hpp"

#include <gtest/gtest.h>

#include "test_types.hpp"

namespace kiv::check {
namespace {

using namespace testing;

TEST(InferTypeArgs, Shapes) {
  struct Case {
    Type param, arg;
    std::vector<std::pair<uint32_t, const char*>> bound;
  };
  const Case cases[] = {
      {arr(var(9000)), arr(Type::int32()), {{9000, "Int32"}}},
      {arr(var(9000)), Type::tuple({Type::int32(), Type::string()}), {{9000, "String"}}},
      {arr(var(9000)), Type::any_val(), {{9000, "AnyVal"}}},
      {Type::iterator(var(9000)), arr(Type::int8()), {{9000, "Int8"}}},
      {fn({var(1)}, var(2)), fn({Type::int32()}, Type::string()), {{1, "Int32"}, {2, "String"}}},
      {rec({{"a", var(1)}}), rec({{"b", Type::int32()}}), {}},
      {Type::map(var(1), var(2)), Type::map(Type::string(), Type::boolean()), {{1, "String"}, {2, "Boolean"}}},
      {uni({var(1), Type::null()}), Type::int32(), {{1, "Int32"}}},
      {Type::shared(var(1)), Type::stream(Type::int32()), {}},
      {Type::promise(var(1)), Type::promise(Type::int32()), {{1, "Int32"}}},
      {Type::any_val(), Type::int32(), {}},
      {Type::tuple({var(1), var(2)}), Type::tuple({Type::int32()}), {{1, "Int32"}}},
  };
  for (const Case& c : cases) {
    TypeVarBindings b;
    infer_type_args(c.param, c.arg, b);
    EXPECT_EQ(b.size(), c.bound.size()) << c.param << " against " << c.arg;
    for (const auto& [id, text] : c.bound) {
      ASSERT_TRUE(b.count(id)) << c.param;
      EXPECT_EQ(b.at(id).str(), text);
    }
  }
}

TEST(SubstituteTypeVars, CopiesBindingsOnce) {
  TypeVarBindings b = {{1, Type::null()}, {2, var(2)}, {3, var(4)}, {4, var(3)}};
  EXPECT_EQ(substitute_type_vars(uni({var(1), Type::null()}), b).str(), "Null");
  // A variable bound to itself, or in a cycle, is replaced once and the walk ends.
  EXPECT_EQ(substitute_type_vars(var(2), b).str(), "?T2");
  EXPECT_EQ(substitute_type_vars(var(3), b).str(), "?T4");
  Type named_map = Type::map(Type::string(), var(1), "M");
  EXPECT_EQ(substitute_type_vars(named_map, b).str(), "{ String: Null }");
  Type named_rec = Type::record(fields({{"a", var(1)}}), "R", true);
  Type r = substitute_type_vars(named_rec, b);
  EXPECT_EQ(r.str(), "R");
  EXPECT_TRUE(r.declared());
  EXPECT_EQ(r.fields().find("a")->str(), "Null");
  Type f = Type::function({var(1)}, var(1), std::vector<uint32_t>{1}, 0);
  Type g = substitute_type_vars(f, b);
  EXPECT_EQ(g.str(), "(Null?) => Null");
  EXPECT_EQ(*g.type_params(), (std::vector<uint32_t>{1}));
}

}  // namespace
}  // namespace kiv::check
