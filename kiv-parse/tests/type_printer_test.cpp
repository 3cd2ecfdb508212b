/*
 * Checks fmt_type and format_pattern by comparing their output with exact expected text. Build
 * makes type and pattern nodes by hand in the arena of its own Program, and each test lays them
 * out in a table of node and wanted string, then prints them in one loop. Spaces, quotes and
 * parentheses all count, so a change to the printed style shows up here. The nodes are reached
 * through plain pointers, so the Build has to outlive the table.
 */
#include "kiv/parse/type_printer.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "kiv/parse/program.hpp"

namespace kiv::parse {
namespace {

// Builds trees by hand so the printers are tested apart from the parser.
struct Build {
  // Its arena backs the nodes and lists the helpers make, so the pointers they return are good
  // only while this Build lives.
  Program p;

  template <class N>
  TypeExpr* ty(const N& n) {
    return make_node<TypeExpr>(p.arena, n);
  }
  TypeExpr* named(Name n) { return ty(TypeExpr::Named{n, {}}); }
  // The vector is gone once this returns, so the list has to rest on the arena's storage and not
  // on the vector's.
  List<TypeExpr*> types(std::vector<TypeExpr*> v) { return p.arena.list(v); }
  TypeExpr* uni(std::vector<TypeExpr*> v) { return ty(TypeExpr::Union{types(v), {}}); }
  TypeExpr* fn(std::vector<TypeExpr*> params, TypeExpr* r) { return ty(TypeExpr::Function{types(params), r, {}}); }
  TypeExpr* arr(TypeExpr* e) { return ty(TypeExpr::Array{e, {}}); }

  template <class N>
  Pattern* pat(const N& n) {
    return make_node<Pattern>(p.arena, n);
  }
  Pattern* bind(Name n) { return pat(Pattern::Binding{n, {}}); }
  Expr* str(Name s) { return make_node<Expr>(p.arena, Expr::StringLit{s, {}}); }
  // A field is a key, an optional literal to match and a pattern. With no rest name given, no
  // "..." part is printed.
  Pattern* record(std::vector<ObjectPatternField> f, OptName rest = {}) {
    return pat(Pattern::Record{p.arena.list(f), rest, {}});
  }
};

// Parentheses appear where the text would otherwise group differently: "A | B[]" would make only B
// an array, hence "(A | B)[]". The suffix binds tighter than keyof, so "keyof A[]" needs none
// while "(keyof A)[]" does. A union inside a union keeps its parentheses too, so the nesting stays
// visible.
TEST(FmtType, EveryForm) {
  Build b;
  TypeExpr* a = b.named("A");
  TypeExpr* bb = b.named("B");
  TypeExpr* c = b.named("C");
  // Type record keys are quoted even when they are plain identifiers, unlike the shorthand in
  // patterns.
  std::vector<TypeRecordField> fields = {{"a", b.named("Int32")}, {"b", b.named("String")}};
  struct Case {
    TypeExpr* ty;
    const char* want;
  } cases[] = {
      {b.ty(TypeExpr::Generic{"Map", b.types({b.named("String"), b.arr(b.named("Int32"))}), {}}),
       "Map<String, Int32[]>"},
      {b.arr(b.uni({a, bb})), "(A | B)[]"},
      {b.arr(b.fn({a}, bb)), "((A) => B)[]"},
      {b.arr(b.ty(TypeExpr::Intersection{b.types({a, bb}), {}})), "(A & B)[]"},
      {b.arr(b.ty(TypeExpr::KeyOf{a, {}})), "(keyof A)[]"},
      {b.uni({b.fn({a}, bb), c}), "((A) => B) | C"},
      {b.ty(TypeExpr::Intersection{b.types({b.uni({a, bb}), c}), {}}), "(A | B) & C"},
      {b.ty(TypeExpr::Record{b.p.arena.list(fields), {}}), "{ \"a\": Int32, \"b\": String }"},
      {b.ty(TypeExpr::Record{{}, {}}), "{  }"},
      {b.ty(TypeExpr::IndexSignature{b.named("String"), b.named("Int32"), {}}), "{ String: Int32 }"},
      {b.ty(TypeExpr::IndexedAccess{b.named("T"), b.ty(TypeExpr::StringLiteral{"k", {}}), {}}), "T[\"k\"]"},
      {b.ty(TypeExpr::IntLiteral{-5, {}}), "-5"},
      {b.fn({}, b.named("R")), "() => R"},
      {b.ty(TypeExpr::Tuple{b.types({a, bb}), {}}), "[A, B]"},
      {b.ty(TypeExpr::Tuple{{}, {}}), "[]"},
      // Parentheses that the meaning needs, and escapes that keep the text one literal.
      {b.ty(TypeExpr::StringLiteral{"a\"b\\", {}}), "\"a\\\"b\\\\\""},
      {b.ty(TypeExpr::KeyOf{b.uni({a, bb}), {}}), "keyof (A | B)"},
      {b.ty(TypeExpr::KeyOf{b.arr(a), {}}), "keyof A[]"},
      {b.uni({b.uni({a, bb}), c}), "(A | B) | C"},
      {b.ty(TypeExpr::IndexedAccess{b.uni({a, bb}), b.named("K"), {}}), "(A | B)[K]"},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every failing case.
  for (const auto& c : cases) EXPECT_EQ(fmt_type(*c.ty), c.want);
}

// A field whose key equals its binding prints once: "name" bare, "a-b" quoted because it is no
// identifier. A literal, when present, is printed in place of the binding. Its "${" is escaped,
// since unescaped it would open an interpolation.
TEST(FormatPattern, EveryForm) {
  Build b;
  std::vector<Pattern*> elems = {b.bind("a"), b.bind("b")};
  Expr* i = make_node<Expr>(b.p.arena, Expr::IntLit{7, NumSuffix::U8, {}});
  // Without a suffix, 2.5e10 must print as 25000000000.0: no exponent, and a ".0" that keeps it
  // from reading as an integer.
  Expr* f = make_node<Expr>(b.p.arena, Expr::FloatLit{2.5e10, std::nullopt, {}});
  struct Case {
    Pattern* pat;
    const char* want;
  } cases[] = {
      {b.record({{"name", nullptr, b.bind("name")}}), "{ name }"},
      {b.record({{"first-name", nullptr, b.bind("n")}}), "{ \"first-name\": n }"},
      {b.record({{"a-b", nullptr, b.bind("a-b")}}), "{ \"a-b\" }"},
      {b.record({{"kind", b.str("ci\"r${c"), b.bind("kind")}}), "{ \"kind\": \"ci\\\"r\\${c\" }"},
      {b.record({{"x", nullptr, b.bind("y")}}, "rest"), "{ \"x\": y, ...rest }"},
      {b.record({}), "{  }"},
      {b.record({}, "r"), "{ ...r }"},
      {b.pat(Pattern::Array{b.p.arena.list(elems), "rest", {}}), "[a, b, ...rest]"},
      {b.pat(Pattern::Array{{}, {}, {}}), "[]"},
      {b.pat(Pattern::Wildcard{}), "_"},
      {b.pat(Pattern::TypeName{"Null", {}}), "Null"},
      {b.pat(Pattern::Literal{i}), "7u8"},
      {b.pat(Pattern::Literal{f}), "25000000000.0"},
      {b.pat(Pattern::Literal{make_node<Expr>(b.p.arena, Expr::BoolLit{true, {}})}), "true"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_pattern(*c.pat), c.want);
}

}  // namespace
}  // namespace kiv::parse
