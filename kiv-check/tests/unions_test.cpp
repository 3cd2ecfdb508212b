/*
 * Checks the questions the checker asks about types and the rewrites it applies to them, mostly
 * around unions: merging type parameter lists, walking a type for variables, Never, streams or
 * literals, finding a discriminant field, and erasing type variables. Most tests are tables that
 * pair a type with the expected answer, and one loop compares them and prints the failing row.
 * Where an alias has to be resolved, the test declares it in a local Env before asking.
 */
#include "unions.hpp"

#include <gtest/gtest.h>

#include "env.hpp"
#include "test_types.hpp"

namespace kiv::check {
namespace {

using namespace testing;

// The two input lists overlap in 9001 and the first is out of order, so the result must be both
// sorted and free of duplicates.
TEST(MergeTypeParams, SortedUnionCappedAtSixteen) {
  EXPECT_EQ(*merge_type_params(std::vector<uint32_t>{9003, 9001}, std::vector<uint32_t>{9002, 9001}),
            (std::vector<uint32_t>{9001, 9002, 9003}));
  // A missing list on either side is not treated as an empty one: here the merge gives no result
  // instead of {1}.
  EXPECT_FALSE(merge_type_params(std::vector<uint32_t>{1}, std::nullopt));
  std::vector<uint32_t> a, b;
  // The lists hold 0 to 7 and 8 to 15 with nothing in common, so their union has exactly 16 ids.
  for (uint32_t i = 0; i < 8; ++i) a.push_back(i);
  for (uint32_t i = 8; i < 16; ++i) b.push_back(i);
  EXPECT_TRUE(merge_type_params(a, b));  // 16 still counts
  // A seventeenth distinct id makes the whole merge fail; the list is not cut down to 16.
  b.push_back(16);
  EXPECT_FALSE(merge_type_params(a, b));
}

TEST(TypePredicates, Walks) {
  struct Case {
    const char* what;
    bool got, want;
  };
  // Never stands only in the key, which contains_never does not report, while the type variable
  // predicates below do find a variable in a map key.
  Type never_key_map = Type::map(Type::never(), Type::int32());
  // The predicates differ in what they look through, so similar rows can have opposite answers.
  // For example, contains_never looks into a Stream but not a Promise, AnyVal counts for
  // contains_type_var but not for has_type_vars, and Error may stand beside a Stream in
  // is_stream_like but is not enough alone.
  const Case cases[] = {
      {"contains_type_var AnyVal[]", contains_type_var(arr(Type::any_val())), true},
      {"contains_type_var map key", contains_type_var(Type::map(var(1), Type::int32())), true},
      {"contains_type_var alias", contains_type_var(Type::alias("T")), false},
      {"contains_never map key", contains_never(never_key_map), false},
      {"contains_never Promise", contains_never(Type::promise(Type::never())), false},
      {"contains_never Stream", contains_never(Type::stream(Type::never())), true},
      {"contains_never fn result", contains_never(fn({}, Type::never())), true},
      {"is_nullable nested union", is_nullable(uni({Type::int32(), uni({Type::null()})})), true},
      {"is_nullable Int32", is_nullable(Type::int32()), false},
      {"has_var_or_stream", has_var_or_stream(uni({Type::int32(), Type::stream(Type::int32())})), true},
      {"has_var_or_stream array", has_var_or_stream(arr(var(1))), false},
      {"is_stream_like Stream|Error", is_stream_like(uni({Type::stream(Type::string()), error_type()})), true},
      {"is_stream_like Error", is_stream_like(error_type()), false},
      {"is_stream_like Stream|Null", is_stream_like(uni({Type::stream(Type::string()), Type::null()})), false},
      {"contains_string_literal map", contains_string_literal(Type::map(Type::string(), lit("a"))), false},
      {"contains_string_literal tuple", contains_string_literal(Type::tuple({lit("a")})), true},
      {"has_type_vars AnyVal", has_type_vars(Type::any_val()), false},
      {"has_type_vars map key", has_type_vars(Type::map(var(3), Type::int32())), true},
      {"is_discriminated_union one member", is_discriminated_union(uni({rec({{"k", lit("a")}})})), false},
      {"is_discriminated_union non-record", is_discriminated_union(uni({rec({{"k", lit("a")}}), Type::int32()})),
       false},
      {"has_literal_or_map sealed", has_literal_or_map(arr(Type::record({}, std::nullopt, false, true))), true},
      {"has_literal_or_map promise", has_literal_or_map(Type::promise(lit("a"))), false},
      {"contains_stream", contains_stream(uni({Type::null(), Type::stream(Type::int32())})), true},
  };
  // The answers were computed while the table was built, so the label is all that tells a failing
  // row apart.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(TypePredicates, RequiredFields) {
  Env env;
  env.define_type_decl("Opt", {}, rec({{"a", uni({Type::string(), Type::null()})}}));
  env.define_type_decl("Req", {}, rec({{"a", Type::int32()}}));
  struct Case {
    Type t;
    bool want;
  };
  // A field that admits Null is not required, and an alias answers as its declared record does. A
  // map counts as having a required field; an empty record and an undeclared alias do not.
  const Case cases[] = {
      {rec({{"a", uni({Type::string(), Type::null()})}}), false},
      {rec({{"a", Type::int32()}}), true},
      {Type::map(Type::string(), Type::int32()), true},
      {rec({}), false},
      {Type::alias("Undeclared"), false},
      {Type::alias("Opt"), false},
      {Type::alias("Req"), true},
  };
  for (const Case& c : cases) {
    // Each row starts from zero, and the counter must read zero again after the call whichever
    // answer came back.
    unsigned depth = 0;
    EXPECT_EQ(has_required_field(c.t, &env, depth), c.want) << c.t;
    EXPECT_EQ(depth, 0u);
  }
}

TEST(Discriminant, UnionsOfRecords) {
  Type a = rec({{"kind", lit("a")}, {"x", Type::int32()}});
  Type b = rec({{"kind", lit("b")}, {"y", Type::boolean()}});
  struct Case {
    Type t;
    std::optional<std::string> field;
  };
  // The field must be a string literal in each member with a different value in each. A second
  // literal field such as "tag", or a nullable one such as "s", rules the union out, while a plain
  // String or a union of integer literals does not.
  const Case cases[] = {
      {uni({a, b}), "kind"},
      {uni({a, rec({{"kind", lit("a")}, {"y", Type::boolean()}})}), std::nullopt},
      {uni({a, rec({{"y", Type::boolean()}})}), std::nullopt},
      {uni({a, rec({{"kind", lit("b")}, {"tag", lit("t")}})}), std::nullopt},
      {uni({a, rec({{"kind", lit("b")}, {"s", uni({Type::string(), Type::null()})}})}), std::nullopt},
      {uni({a, rec({{"kind", lit("b")}, {"s", Type::string()}, {"n", uni({ilit(1), ilit(2)})}})}), "kind"},
      {uni({a}), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(discriminant_field(c.t), c.field) << c.t;
}

TEST(VariantPayload, Shapes) {
  // The last argument marks the record as declared; the row built with rec below has the same
  // field without that mark and is refused.
  Type p = Type::record(fields({{"x", Type::int32()}}), "P", true);
  Type q = Type::record(fields({{"y", Type::boolean()}}), "Q", true);
  struct Case {
    Type t;
    bool want;
  };
  // An array qualifies by itself, but an alias or a declared record is tested here beside Null,
  // and two records beside Null are too many.
  const Case cases[] = {
      {Type::int32(), false},
      {arr(Type::int32()), true},
      {uni({Type::null(), p}), true},
      {uni({Type::null(), p, q}), false},
      {uni({Type::null(), Type::alias("Node")}), true},
      {Type::alias("Node"), false},
      {rec({{"x", Type::int32()}}), false},  // not declared
      {uni({Type::null()}), false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_variant_payload(c.t), c.want) << c.t;
}

TEST(TypeRewrites, EraseAndViews) {
  // One required parameter out of two, which is why the second prints as "Int32?" below.
  Type g = Type::function({var(9001), Type::int32()}, var(2), std::vector<uint32_t>{9001}, 1);
  Type erased = erase_type_vars(g);
  EXPECT_EQ(erased.str(), "(AnyVal, Int32?) => AnyVal");
  // Erasing replaces the variables in the signature but keeps the list of type parameters.
  EXPECT_EQ(*erased.type_params(), (std::vector<uint32_t>{9001}));
  EXPECT_EQ(erase_type_vars(Type::map(var(1), var(2), "M")).str(), "{ AnyVal: AnyVal }");

  Env env;
  env.define_type_decl("Box", {"T"}, rec({{"v", Type::alias("T")}}));
  env.define_type_decl("Pt", {}, Type::record(fields({{"x", Type::int32()}}), "Pt", true));
  // Box takes a parameter, so its bare name without arguments gives no record view.
  EXPECT_FALSE(record_fields_of(Type::alias("Box"), env));
  auto pt = record_fields_of(Type::alias("Pt"), env);
  ASSERT_TRUE(pt);
  EXPECT_TRUE(pt->declared);
  EXPECT_TRUE(pt->fields.contains("x"));

  // Field "a" is not nullable but is named in the set, so only "b" is examined; with an empty set
  // in the next check, "a" itself fails.
  EXPECT_TRUE(remaining_fields_nullable(rec({{"a", Type::int32()}, {"b", Type::null()}}), {"a"}));
  EXPECT_FALSE(remaining_fields_nullable(rec({{"a", Type::int32()}}), {}));
  EXPECT_EQ(non_null_members({Type::null(), Type::int32()}).size(), 1u);
}

}  // namespace
}  // namespace kiv::check
