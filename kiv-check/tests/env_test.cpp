/*
 * Exercises the scoped name table. Lookups search a stack of scopes from the innermost outwards,
 * and a new definition takes the next id from one counter. Overloads gather under one name,
 * whereas a narrowing puts a shadow in an inner scope under the declaration's own id. Type
 * declarations and fresh type variables live in the same object.
 */
#include "env.hpp"

#include <gtest/gtest.h>

#include "test_types.hpp"

namespace kiv::check {
namespace {

using namespace testing;

TEST(Env, DefineReplacesInPlace) {
  Env env;
  env.define("a", Type::int32(), false, std::nullopt);
  env.define("b", Type::int32(), false, std::nullopt);
  // Ids 0 and 1 are spent, so the new `a` gets 2. It keeps its place before `b` while its type,
  // mutability and id are replaced.
  uint64_t id = env.define("a", Type::string(), true, Span{0, 1, 2});
  EXPECT_EQ(env.all_names(), (std::vector<std::string>{"a", "b"}));
  const Binding* a = env.lookup("a");
  EXPECT_EQ(a->ty.str(), "String");
  EXPECT_EQ(a->id, id);
  EXPECT_TRUE(a->mutable_);
  EXPECT_EQ(id, 2u);
}

TEST(Env, ScopesAndDepth) {
  Env env;
  env.define("x", Type::int32(), false, std::nullopt);
  env.push_scope();
  env.push_scope();
  // Depth counts from the outermost scope: `x` is at 0 with two scopes above it, and the shadow
  // defined next is at 2.
  EXPECT_EQ(env.lookup_with_depth("x")->first, 0u);
  env.define("x", Type::string(), false, std::nullopt);
  EXPECT_EQ(env.lookup_type("x")->str(), "String");
  EXPECT_EQ(env.lookup_with_depth("x")->first, 2u);
  env.pop_scope();
  EXPECT_EQ(env.lookup_type("x")->str(), "Int32");
  // One of the three scopes is gone already. These two pops remove the rest, the starting scope
  // included, so the outermost `x` is lost as well.
  env.pop_scope();
  env.pop_scope();
  env.pop_scope();  // nothing open: no effect
  EXPECT_EQ(env.scope_count(), 0u);
  EXPECT_FALSE(env.lookup("x"));
}

TEST(Env, Overloads) {
  Env env;
  auto first = env.define_overload("f", fn({Type::int32()}, Type::null()), std::nullopt);
  auto second = env.define_overload("f", fn({Type::string()}, Type::null()), std::nullopt);
  // Takes the same parameters as the first and differs only in its return type, which makes it a
  // duplicate. It is stored and given an id all the same.
  auto third = env.define_overload("f", fn({Type::int32()}, Type::boolean()), std::nullopt);
  EXPECT_FALSE(first.duplicate);
  EXPECT_FALSE(second.duplicate);
  EXPECT_TRUE(third.duplicate);
  EXPECT_EQ(second.id, first.id + 1);
  EXPECT_EQ(third.id, first.id + 2);
  const Binding* f = env.lookup("f");
  EXPECT_EQ(f->ty.str(), "(Int32) => Null");
  // The first overload is the binding itself and later ones are its `members`: 2 here, but 3 from
  // binding_members, which lists the first too.
  ASSERT_EQ(f->members.size(), 2u);
  EXPECT_TRUE(env.has_members("f"));
  auto members = env.binding_members("f");
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[2].second, third.id);
  EXPECT_TRUE(env.binding_members("nope").empty());

  // An overload is found by id even inside `members`, where index 0 is the second overload.
  env.update_type_by_id(second.id, fn({Type::string()}, Type::string()));
  EXPECT_EQ(env.lookup("f")->members[0].ty.str(), "(String) => String");

  env.define("v", Type::int32(), false, std::nullopt);
  // `v` is a plain Int32 with no overload set to join, so the function replaces it.
  auto replaced = env.define_overload("v", fn({}, Type::null()), std::nullopt);
  EXPECT_FALSE(replaced.duplicate);
  EXPECT_EQ(env.lookup("v")->ty.str(), "() => Null");
  EXPECT_EQ(env.binding_members("v").size(), 1u);
}

TEST(Env, NarrowingShadowsKeepIdAndOriginal) {
  Env env;
  uint64_t id = env.define("x", uni({Type::int32(), Type::string(), Type::null()}), true, Span{0, 0, 1});
  env.push_scope();
  const Binding* outer = env.lookup("x");
  env.define_narrowed("x", uni({Type::int32(), Type::string()}), outer->id, outer->mutable_, outer->ty);
  env.push_scope();
  const Binding* shadow = env.lookup("x");
  // Passes on the shadow's `original`, not its `ty`; with `ty` the declared type would shrink to
  // Int32 | String at the second narrowing.
  env.define_narrowed("x", Type::int32(), shadow->id, shadow->mutable_, *shadow->original);
  const Binding* inner = env.lookup("x");
  EXPECT_EQ(inner->id, id);
  EXPECT_TRUE(inner->mutable_);
  EXPECT_EQ(inner->original->str(), "Int32 | String | Null");
  // The uses it covers still name the declaration.
  EXPECT_EQ(inner->decl_span, (Span{0, 0, 1}));
  // One declaration and two shadows used a single id.
  EXPECT_EQ(env.next_binding_id, 1u);
}

TEST(Env, TypeDeclsAndFreshVariables) {
  Env env;
  env.define_type_decl("A", {}, Type::alias("A"));
  env.define_type_decl("B", {"T"}, Type::alias("B"));
  env.define_type_decl("A", {}, Type::int32());
  EXPECT_EQ(env.lookup_type_decl("A")->ty.str(), "Int32");
  EXPECT_EQ(env.declared_types.at(0).first, "A");
  EXPECT_FALSE(env.lookup_type_decl("C"));
  EXPECT_EQ(env.fresh_type_var().str(), "?T0");
  EXPECT_EQ(env.fresh_type_var().str(), "?T1");
}

}  // namespace
}  // namespace kiv::check
