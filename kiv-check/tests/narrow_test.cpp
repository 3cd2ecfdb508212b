/*
 * Tests flow narrowing step by step: turning an index expression into a path, comparing paths,
 * combining the facts of conditions under not, and, and or, and applying one side of a fact to a
 * Checker. A fact pairs a path with a type for the then side and one for the else side; an absent
 * side says nothing. A fact about a plain variable shadows it in the Env. One about a longer path
 * goes into path_narrowings and stays until a name it mentions is forgotten.
 */
#include "narrow.hpp"

#include <gtest/gtest.h>

#include "checker.hpp"
#include "parse_helpers.hpp"
#include "test_types.hpp"

namespace kiv::check {
namespace {

using namespace testing;

// The expression of `val probe = <expr>`.
struct ParsedExpr {
  // Owns the tree that expr() refers into, so a ParsedExpr must outlive any reference taken from
  // it.
  parse::Program program;
  explicit ParsedExpr(const std::string& expr) : program(parse_source("val probe = " + expr + "\n")) {}
  const parse::Expr& expr() const { return *program.stmts.back().as<parse::Stmt::Val>()->value; }
};

// Declared ahead because the two functions call each other: a path has keys, and a key can itself
// be a path.
std::string show(const NarrowPath& p);

std::string show_key(const NarrowKey& k) {
  switch (k.kind) {
    case NarrowKey::Kind::Str: return "\"" + k.text + "\"";
    case NarrowKey::Kind::Ident: return k.text;
    // Parentheses mark a key that is a path of its own, so a[b["c"]] is shown as a[(b["c"])].
    default: return "(" + show(*k.path) + ")";
  }
}

std::string show(const NarrowPath& p) { return p.is_var() ? p.var : show(*p.base) + "[" + show_key(*p.key) + "]"; }

TEST(NarrowPaths, Chains) {
  struct Case {
    const char* expr;
    const char* path;  // nullptr: not narrowable
  };
  // A path starts at a variable and goes on through keys that are a string, a name or another
  // path. A number as key, a call at the root and access by dot are all refused.
  const Case cases[] = {
      {"a", "a"},        {"a[\"x\"][\"y\"]", "a[\"x\"][\"y\"]"},
      {"a[k]", "a[k]"},  {"a[b[\"c\"]]", "a[(b[\"c\"])]"},
      {"a[0]", nullptr}, {"f()[\"x\"]", nullptr},
      {"a.b", nullptr},
  };
  for (const Case& c : cases) {
    ParsedExpr e(c.expr);
    auto p = narrow_path_chain(e.expr());
    if (!c.path) {
      EXPECT_FALSE(p) << c.expr;
      continue;
    }
    ASSERT_TRUE(p) << c.expr;
    EXPECT_EQ(show(*p), c.path);
  }
  // The outermost node holds the last key: `y` is on the path itself, `x` on its base, and the
  // variable `a` at the end of the chain.
  ParsedExpr nested("a[\"x\"][\"y\"]");
  auto p = *narrow_path_chain(nested.expr());
  EXPECT_EQ(p.key->kind, NarrowKey::Kind::Str);
  EXPECT_EQ(p.key->text, "y");
  EXPECT_EQ(p.base->key->text, "x");
  EXPECT_TRUE(p.base->base->is_var());
}

TEST(NarrowPaths, EqualityAndMentions) {
  ParsedExpr keyed("a[b[\"c\"]]");
  NarrowPath p = *narrow_path_chain(keyed.expr());
  // Names inside a key count as mentioned, since changing `b` changes which entry is meant. The
  // string "c" is no variable and does not count.
  EXPECT_TRUE(path_mentions(p, "a"));
  EXPECT_TRUE(path_mentions(p, "b"));
  EXPECT_FALSE(path_mentions(p, "c"));
  ParsedExpr same("a[b[\"c\"]]"), other("a[b[\"d\"]]"), by_ident("a[k]"), by_str("a[\"k\"]");
  EXPECT_TRUE(narrow_path_eq(p, *narrow_path_chain(same.expr())));
  EXPECT_FALSE(narrow_path_eq(p, *narrow_path_chain(other.expr())));
  // The key reads `k` in both, but one is a variable and the other a string, so the paths differ.
  EXPECT_FALSE(narrow_path_eq(*narrow_path_chain(by_ident.expr()), *narrow_path_chain(by_str.expr())));
  EXPECT_FALSE(narrow_path_eq(NarrowPath::variable("a"), p));
  ParsedExpr root("cfg[\"a\"]");
  // The root is the variable the chain starts from; a call result has none.
  EXPECT_EQ(assign_root_name(root.expr()), "cfg");
  ParsedExpr call("f()");
  EXPECT_FALSE(assign_root_name(call.expr()));
}

Narrowing fact(const char* var, std::optional<Type> then_t, std::optional<Type> else_t) {
  return Narrowing{NarrowPath::variable(var), std::move(then_t), std::move(else_t)};
}

std::string side(const std::optional<Type>& t) { return t ? t->str() : "-"; }

TEST(MergeNarrowings, OneSide) {
  Type sn = uni({Type::string(), Type::null()});
  struct Case {
    std::optional<Type> existing, incoming;
    const char* merged;
  };
  // The two types are intersected, so the narrower one wins in either order: String | Null with
  // String gives String. Types with nothing in common leave the side absent, and where one side is
  // absent the other is taken as it is.
  const Case cases[] = {
      {sn, Type::string(), "String"},         {sn, Type::int32(), "-"},
      {Type::string(), sn, "String"},         {Type::string(), Type::string(), "String"},
      {std::nullopt, Type::int32(), "Int32"}, {Type::int32(), std::nullopt, "Int32"},
  };
  for (const Case& c : cases) {
    std::vector<Narrowing> acc = {fact("x", c.existing, Type::boolean())};
    merge_narrowings(acc, {fact("x", c.incoming, std::nullopt)}, NarrowSide::Then);
    ASSERT_EQ(acc.size(), 1u);
    EXPECT_EQ(side(acc[0].then_type), c.merged);
    EXPECT_EQ(side(acc[0].else_type), "Boolean");  // the other side is left alone
  }
  std::vector<Narrowing> acc = {fact("x", Type::int32(), std::nullopt)};
  // No fact about `y` exists yet, so the incoming one is added whole, with its else side, although
  // the merge is for Then.
  merge_narrowings(acc, {fact("y", Type::string(), Type::null())}, NarrowSide::Then);
  ASSERT_EQ(acc.size(), 2u);
  EXPECT_EQ(side(acc[1].else_type), "Null");
}

TEST(ConditionFacts, NotAndOr) {
  // x: String | Null.  `x != null` is then String / else Null; `x == null` the reverse.
  Type s = Type::string(), n = Type::null();
  auto not_null = [&] { return std::vector<Narrowing>{fact("x", s, n)}; };
  auto is_null = [&] { return std::vector<Narrowing>{fact("x", n, s)}; };
  auto y_fact = [&] { return std::vector<Narrowing>{fact("y", Type::int32(), Type::boolean())}; };
  struct Case {
    const char* condition;
    std::vector<Narrowing> facts;
    std::vector<std::string> shown;  // var: then / else
  };
  // A false `a && b` does not tell which operand failed, so `and` merges the then sides and drops
  // the else sides; `or` does the reverse. In the contradictory case String and Null share
  // nothing, which leaves both sides absent. In the last case `or` gives else sides String and
  // Boolean, and negation turns them into then sides.
  const std::vector<Case> cases = {
      {"!(x != null)", negate_narrowings(not_null()), {"x: Null / String"}},
      {"x != null && y", conjoin_narrowings(not_null(), y_fact()), {"x: String / -", "y: Int32 / -"}},
      {"x != null && x != null", conjoin_narrowings(not_null(), not_null()), {"x: String / -"}},
      {"x != null && x == null", conjoin_narrowings(not_null(), is_null()), {"x: - / -"}},
      {"x == null || y", disjoin_narrowings(is_null(), y_fact()), {"x: - / String", "y: - / Boolean"}},
      {"!(x == null || y)",
       negate_narrowings(disjoin_narrowings(is_null(), y_fact())),
       {"x: String / -", "y: Boolean / -"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> shown;
    for (const Narrowing& f : c.facts)
      shown.push_back(f.path.var + ": " + side(f.then_type) + " / " + side(f.else_type));
    EXPECT_EQ(shown, c.shown) << c.condition;
  }
}

TEST(ApplyNarrowing, VariablesAndPaths) {
  Checker c;
  uint64_t id = c.env.define("x", uni({Type::string(), Type::null()}), true, Span{0, 0, 1});
  c.env.push_scope();
  apply_narrowing(c, fact("x", Type::string(), Type::null()), NarrowSide::Then);
  const Binding* b = c.env.lookup("x");
  EXPECT_EQ(b->ty.str(), "String");
  EXPECT_EQ(b->id, id);
  EXPECT_TRUE(b->mutable_);
  EXPECT_EQ(b->original->str(), "String | Null");
  // A fact about an undeclared name must not bring a binding into being.
  apply_narrowing(c, fact("ghost", Type::string(), std::nullopt), NarrowSide::Then);
  EXPECT_FALSE(c.env.lookup("ghost"));
  apply_narrowing(c, fact("x", Type::string(), std::nullopt), NarrowSide::Else);  // absent side: nothing
  EXPECT_EQ(c.env.lookup("x")->ty.str(), "String");

  // `cfg` is the root of the first path, a key in the second and absent from the third, so
  // forgetting it removes two of the three entries.
  ParsedExpr cfg_a("cfg[\"a\"]"), keyed("m[cfg]"), other("o[\"a\"]");
  for (const ParsedExpr* e : {&cfg_a, &keyed, &other})
    apply_narrowing(c, Narrowing{*narrow_path_chain(e->expr()), Type::int32(), std::nullopt}, NarrowSide::Then);
  ASSERT_EQ(c.path_narrowings.size(), 3u);
  forget_path_narrowings(c, "cfg");
  ASSERT_EQ(c.path_narrowings.size(), 1u);
  EXPECT_EQ(show(c.path_narrowings[0].first), "o[\"a\"]");
}

}  // namespace
}  // namespace kiv::check
