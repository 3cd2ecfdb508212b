/*
 * Checks which lambdas may be handed to another thread, by what they capture and what they return,
 * on typed trees built by hand rather than parsed. Variables are matched by numeric id: the tests
 * choose the ids, and the map or set passed to the search says which are mutable. The last test
 * covers the typed tree itself, since the searches rely on its types and copies.
 */
#include "capture.hpp"

#include <gtest/gtest.h>

#include "test_types.hpp"

namespace kiv::check {
namespace {

using namespace testing;

// The id is what identifies the variable; the type is Int32 whatever the id, which suffices
// because the searches here depend on ids or on parameter types.
TypedExpr ident(uint64_t id) { return TypedExpr{TypedExpr::Ident{Type::int32(), id, Span{}}}; }

TypedExpr lambda(std::vector<TypedParam> params, TypedExpr body) {
  return TypedExpr{TypedExpr::Lambda{std::move(params), {}, std::nullopt, Type::int32(), std::move(body), Span{}, 1}};
}

TEST(AsyncThunks, MutableCaptures) {
  // Id 7 stands for a mutable variable, and the name to report comes from this map. Ids 1 and 2
  // are missing from it and so count as immutable.
  std::unordered_map<uint64_t, std::string> vars = {{7, "counter"}};
  // () => { 1 + counter }, nested in a block and a call.
  TypedExpr sum{TypedExpr::Binary{Type::int32(), ident(1), ident(7), Span{}, parse::BinOp::Add}};
  TypedExpr call{TypedExpr::Call{{std::move(sum)}, Type::int32(), ident(2), Span{}}};
  TypedExpr block{TypedExpr::Block{{}, Type::int32(), std::move(call), Span{}}};
  TypedExpr thunk = lambda({}, std::move(block));
  EXPECT_EQ(find_mutable_capture(thunk, vars), "counter");
  EXPECT_EQ(find_mutable_capture(thunk, {}), std::nullopt);  // only immutable reads

  // Id 9 is not in vars but is listed in the third argument. The body reads 7, which would give
  // "counter", so the answer "acc" shows that parameters are looked at before the body.
  TypedParam flagged{"acc", Type::int32(), 9, std::nullopt};
  TypedExpr with_param = lambda({flagged}, ident(7));
  EXPECT_EQ(find_mutable_capture(with_param, vars, {9}), "acc");

  // A parenthesised list of thunks is searched item by item.
  TypedExpr list{TypedExpr::Array{{lambda({}, ident(1)), lambda({}, ident(7))}, {}, Type::tuple({}), Span{}}};
  EXPECT_EQ(find_mutable_capture(list, vars), "counter");
  EXPECT_EQ(find_mutable_capture(ident(7), vars), std::nullopt);  // not a lambda
}

TEST(AsyncThunks, NonTransferableTypes) {
  // The body reads id 1 and not the iterator's id 3, so the hit comes from the parameter's
  // declared type alone.
  TypedParam it{"it", Type::iterator(Type::int32()), 3, std::nullopt};
  auto found = find_non_transferable_capture(lambda({it}, ident(1)));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->first, "it");
  EXPECT_EQ(found->second.str(), "Iterator<Int32>");

  struct Case {
    Type t;
    bool capture, ret;
  };
  // The two questions differ: a function or a stream may be captured but not returned. The search
  // goes into arrays and unions, so an iterator or a TarEntry inside an array counts as well, and
  // Regex shows that not every opaque type is barred.
  const Case cases[] = {
      {arr(arr(Type::int32())), false, false},
      {fn({Type::int32()}, Type::int32()), false, true},
      {arr(Type::iterator(Type::int32())), true, true},
      {uni({Type::string(), Type::stream(Type::int32())}), false, true},
      {Type::never(), false, true},
      {Type::stream(Type::int32()), false, true},
      {arr(Type::opaque("TarEntry")), true, true},
      {Type::opaque("Regex"), false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_capture_non_transferable(c.t), c.capture) << c.t;
    EXPECT_EQ(is_return_non_transferable(c.t), c.ret) << c.t;
  }
}

TEST(TypedTree, TypesOfKinds) {
  TypedParam a{"a", Type::int32(), 1, std::nullopt};
  // The default value makes this parameter optional, which the printed type shows as `String?`.
  TypedParam b{"b", Type::string(), 2, Box<TypedExpr>(TypedExpr{TypedExpr::StringLit{"x", Type::string(), Span{}}})};
  TypedExpr l{TypedExpr::Lambda{{a, b}, {}, std::nullopt, Type::boolean(), ident(1), Span{0, 1, 2}, 9001}};
  Type t = l.ty();
  EXPECT_EQ(t.str(), "(Int32, String?) => Boolean");
  // The 9001 given as the lambda's last initializer comes back as the single bound variable of its
  // type.
  EXPECT_EQ(*t.type_params(), std::vector<uint32_t>{9001});
  EXPECT_EQ(l.span(), (Span{0, 1, 2}));
  EXPECT_EQ(TypedExpr{TypedExpr::NullLit{}}.ty().str(), "Null");
  // The node carries Int32, but its type is that of the value being stored, here String.
  TypedExpr assign{TypedExpr::IndexAssign{Type::int32(), ident(1), ident(1),
                                          TypedExpr{TypedExpr::StringLit{"v", Type::string(), Span{}}}, Span{}}};
  EXPECT_EQ(assign.ty().str(), "String");
  TypedExpr copy = l;  // boxes copy their nodes
  EXPECT_EQ(copy.ty().str(), t.str());
}

}  // namespace
}  // namespace kiv::check
