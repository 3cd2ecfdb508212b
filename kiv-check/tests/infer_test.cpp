/*
 * Tests the two halves of using a generic type. infer_type_args walks a parameter type alongside
 * an argument type and records what each type variable stands for; substitute_type_vars then puts
 * such bindings into a type. Shapes that do not fit leave variables unbound rather than fail.
 * Substitution is checked by printed text and also by node identity, because parts that do not
 * change must be shared.
 */
#include "infer.hpp"

#include <gtest/gtest.h>

#include "test_types.hpp"

namespace kiv::check {
namespace {

using namespace testing;

TEST(InferTypeArgs, Shapes) {
  struct Case {
    Type param, arg;
    // The number of bindings is compared too, so an empty list means that nothing may be bound.
    std::vector<std::pair<uint32_t, const char*>> bound;
  };
  // Where an array parameter meets a tuple, the last element decides: (Int32, String) binds
  // String. A union parameter binds its variable and passes over Null. A tuple argument shorter
  // than the parameter binds the positions it has, so variable 2 stays free. Records without a
  // common field bind nothing, nor does a shared type against a stream.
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
  // Replacing variable 1 gives Null | Null, which collapses to plain Null.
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
  // The final 0 is how many parameters must be given, so the only one prints as optional, `Null?`.
  // With 1 and two parameters, as in the next test, just the second gets the mark.
  Type f = Type::function({var(1)}, var(1), std::vector<uint32_t>{1}, 0);
  Type g = substitute_type_vars(f, b);
  EXPECT_EQ(g.str(), "(Null?) => Null");
  // The list of type parameters is kept as it was, even though variable 1 has been replaced in the
  // signature.
  EXPECT_EQ(*g.type_params(), (std::vector<uint32_t>{1}));
}

// A type no binding reaches comes back as the same node; one that a binding
// reaches is rebuilt with only the changed parts new, names and flags kept.
TEST(SubstituteTypeVars, SharesWhatNoBindingChanges) {
  TypeVarBindings b = {{1, Type::int32()}};
  Type kept_rec = Type::record(fields({{"a", var(2)}, {"b", arr(Type::string())}}), "R", true, true);
  // Variables 2 and 3 have no binding here, so types that contain them count as unchanged, just
  // like those without variables.
  for (const Type& t : {kept_rec, fn({var(2), Type::string()}, arr(var(3))), Type::tuple({var(2), Type::null()}),
                        Type::iterator(kept_rec), Type::any_val()})
    EXPECT_EQ(substitute_type_vars(t, b).node(), t.node()) << t;

  Type other = arr(Type::string());
  // Only `b` contains variable 1. The record is rebuilt around it, while `a` and `c` must be the
  // very nodes they were before.
  Type changed = Type::record(fields({{"a", other}, {"b", arr(var(1))}, {"c", var(2)}}), "S", true, true);
  Type r = substitute_type_vars(changed, b);
  EXPECT_NE(r.node(), changed.node());
  EXPECT_EQ(r.name(), std::optional<std::string>("S"));
  EXPECT_TRUE(r.declared() && r.sealed());
  EXPECT_EQ(r.fields().find("a")->node(), other.node());
  EXPECT_EQ(r.fields().find("b")->str(), "Int32[]");
  EXPECT_EQ(r.fields().find("c")->node(), changed.fields().find("c")->node());
  Type f = substitute_type_vars(Type::function({other, var(1)}, other, std::nullopt, 1), b);
  EXPECT_EQ(f.str(), "(String[], Int32?) => String[]");
  EXPECT_EQ(f.items()[0].node(), other.node());

  // Unions are put in their normal form and maps lose their names, bound or not.
  EXPECT_EQ(substitute_type_vars(uni({Type::string(), Type::string()}), b).str(), "String");
  EXPECT_EQ(substitute_type_vars(Type::map(Type::string(), var(2), "M"), b).name(), std::nullopt);
}

}  // namespace
}  // namespace kiv::check
