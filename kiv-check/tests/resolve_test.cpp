/*
 * Checks how written types become checker types: names, generics, utility types, key lists, and
 * the message, span and hint of each error. Tables mostly go through Resolution, which parses
 * declarations plus one probe, fills an Env and keeps the probe's type or error. The alias tests
 * instead fill an Env by hand and pass a Visiting set, which holds the names being expanded and
 * must be empty again after a lookup.
 */
#include "resolve.hpp"

#include <gtest/gtest.h>

#include "parse_helpers.hpp"
#include "test_types.hpp"

namespace kiv::check {
namespace {

using namespace testing;

// Declares every `type` statement of `decls` as the declaration passes do
// (each name first as an Alias of itself, then its resolved body), then
// resolves the type written after `type Probe =`.
struct Resolution {
  // Must stay ahead of program: members are initialised in the order they are declared, and
  // program is parsed from this text. Error spans are offsets into it, so they count the
  // declarations and the probe's prefix too.
  std::string text;
  parse::Program program;
  Env env;
  // A placeholder until the end of the constructor, which replaces it with the probe's type or
  // error.
  Resolved<ResolveError> result = Type::null();

  Resolution(const std::string& decls, const std::string& probe)
      : text(decls + "\ntype Probe = " + probe + "\n"), program(parse_source(text)) {
    std::vector<const parse::Stmt::TypeDecl*> types;
    for (const parse::Stmt& s : program.stmts)
      if (const auto* t = s.as<parse::Stmt::TypeDecl>()) types.push_back(t);
    // The probe is appended after the declarations, so it is the last type statement. Taking it
    // off the list keeps the name Probe out of env.
    const parse::Stmt::TypeDecl* probe_decl = types.back();
    types.pop_back();
    // All names go in before any body is resolved, so a body may mention itself or a declaration
    // further down. Until its own turn comes, such a name stands for an alias of itself.
    for (const auto* t : types) env.define_type_decl(t->name, params_of(*t), Type::alias(std::string(t->name)));
    for (const auto* t : types) {
      // Type parameters are declared in a copy, so they are visible to this body alone. For `type
      // Box<T> = { "v": T }` the T inside the body becomes an alias named T, which a later
      // Box<Int32> replaces by Int32.
      Env scoped = env;
      for (auto p : t->type_params) scoped.define_type_decl(p, {}, Type::alias(std::string(p)));
      auto body = resolve_type_spanned(*t->ty, scoped);
      // A body that fails to resolve is dropped without a report and the name keeps its
      // self-alias; GenericSelfReferenceFails depends on this.
      if (const Type* ty = std::get_if<Type>(&body)) env.define_type_decl(t->name, params_of(*t), *ty);
    }
    result = resolve_type_spanned(*probe_decl->ty, env);
  }

  static std::vector<std::string> params_of(const parse::Stmt::TypeDecl& t) {
    std::vector<std::string> out;
    for (auto p : t.type_params) out.emplace_back(p);
    return out;
  }

  std::string type_text() const {
    // An error is turned into text too, so a failing row shows its message where std::get<Type>
    // would throw.
    if (const auto* e = std::get_if<ResolveError>(&result)) return "error: " + e->message;
    return std::get<Type>(result).str();
  }
};

// Unions written out lose their duplicates, so `Int32 | Int32` is Int32, yet putting `Int32 |
// Null` for T in `T | Null` still prints Null twice. Pick and Omit keep the record's own field
// order, not the order of the keys: picking "c" | "a" gives a, then c. Omit ignores a key the
// record lacks, while Pick reports it, as the error table below shows.
TEST(Resolve, WrittenTypesToTypes) {
  const char* kT = "type T = { \"x\": Int32, \"y\": String }\n";
  struct Case {
    std::string decls, probe, text;
  };
  // Which name wins differs by kind. A declared String or Iterator<T> does not hide the built-in
  // one, but a declared Partial<T> does replace the utility type, so Partial<String> gives the
  // declared Int32.
  const std::vector<Case> cases = {
      {"", "Ptr", "Int64"},
      {"", "AnyVal", "AnyVal"},
      {"", "Regex", "Regex"},
      {"", "Error", "{ \"type\": String, \"message\": String }"},
      {"", "Function", "(AnyVal) => AnyVal"},
      {"", "Stream", "Stream<AnyVal>"},
      {"", "Int32 | Int32", "Int32"},
      {"", "Int32 | Null[]", "Int32 | Null[]"},
      {"", "[Int32, String]", "[Int32, String]"},
      {"", "(Int32, String) => Boolean", "(Int32, String) => Boolean"},
      {"", "\"ok\" | 3", "\"ok\" | 3"},
      {"", "{ String: Int32 }", "{ String: Int32 }"},
      {"", "{ Int64: Boolean }", "{ Int64: Boolean }"},
      {"type K = \"a\" | \"b\"", "{ K: Int32 }", "{ \"a\": Int32, \"b\": Int32 }"},
      {"type N = 1 | 2", "{ N: String }", "{ \"1\": String, \"2\": String }"},
      {"", "{ \"a\": Int32, \"a\": String }", "{ \"a\": String }"},
      {"", "{ \"a\": Int32 } & { \"b\": String }", "{ \"a\": Int32, \"b\": String }"},
      {"", "{ \"a\": Int32 } & { \"a\": Int32 }", "{ \"a\": Int32 }"},
      {"type E = {}", "keyof E", "Never"},
      {"", "keyof { \"x\": Int32 }", "\"x\""},
      {"", "keyof { String: Int32 }", "String"},
      {kT, "T[\"x\"]", "Int32"},
      {kT, "T[\"x\" | \"y\"]", "Int32 | String"},
      {"", "Iterator<Int32>", "Iterator<Int32>"},
      {"type Point = { \"x\": Int32, \"y\": Int32 }", "Point", "Point"},
      {"type Id = Int64", "Id", "Int64"},
      {"type String = Int32", "String", "String"},
      {"type Box<T> = { \"v\": T }", "Box<Int32>", "{ \"v\": Int32 }"},
      {"type Opt<T> = T | Null", "Opt<Int32 | Null>", "Int32 | Null | Null"},
      {"type Partial<T> = Int32", "Partial<String>", "Int32"},
      {"type Iterator<T> = Int32", "Iterator<String>", "Iterator<String>"},
      {"", "NonNullable<String | Null>", "String"},
      {"", "NonNullable<Null>", "Never"},
      {"", "NonNullable<Int32>", "Int32"},
      {"", "NonNullable<Int32 | String | Null>", "Int32 | String"},
      {"", "Partial<{ \"a\": Int32, \"b\": String | Null }>", "{ \"a\": Int32 | Null, \"b\": String | Null }"},
      {"", "Required<{ \"a\": Int32 | Null, \"b\": Null }>", "{ \"a\": Int32, \"b\": Never }"},
      {"", "Exclude<\"a\" | \"b\" | \"c\", \"a\">", "\"b\" | \"c\""},
      {"", "Extract<\"a\" | \"b\", \"b\" | \"z\">", "\"b\""},
      {"", "Exclude<\"a\", \"a\">", "Never"},
      {"", "Extract<Int32 | String, Int32 | Null>", "Int32"},
      {"", "Exclude<Int32, Int64>", "Int32"},
      {"type R = { \"a\": Int32, \"b\": String, \"c\": Boolean }", "Pick<R, \"c\" | \"a\">",
       "{ \"a\": Int32, \"c\": Boolean }"},
      {"type R = { \"a\": Int32, \"b\": String, \"c\": Boolean }", "Omit<R, \"b\" | \"zz\">",
       "{ \"a\": Int32, \"c\": Boolean }"},
      {"type R = { \"a\": Int32, \"b\": String }", "Pick<R, keyof R>", "{ \"a\": Int32, \"b\": String }"},
      {"type Point = { \"x\": Int32 }", "Partial<Point>", "{ \"x\": Int32 | Null }"},
      {"", "Record<String, Int32>", "{ String: Int32 }"},
      {"", "Record<\"x\" | \"y\", Float64>", "{ \"x\": Float64, \"y\": Float64 }"},
      {"", "ReturnType<(Int32) => String>", "String"},
      {"", "Parameters<(Int32, String) => Null>", "[Int32, String]"},
  };
  // Only printed text is compared. A declared record prints as its name, so the Point row says
  // nothing about its fields, while a name for a plain type such as Id prints as its target,
  // Int64.
  for (const Case& c : cases) EXPECT_EQ(Resolution(c.decls, c.probe).type_text(), c.text) << c.probe;
}

// A printed type, written back as source, resolves to an equal type.
TEST(Resolve, PrintedTypesReadBack) {
  const Type f = fn({Type::int32()}, Type::string());
  const Type maybe = uni({Type::int32(), Type::null()});
  struct Case {
    Type type;
    std::string text;
  };
  // Parentheses appear where the text would otherwise read as another type. `(Int32) => String |
  // Null` is a function that returns a union, so a union holding a function must print `((Int32)
  // => String) | Null`. Return types and tuple elements need none.
  const std::vector<Case> cases = {
      {arr(maybe), "(Int32 | Null)[]"},
      {arr(arr(maybe)), "(Int32 | Null)[][]"},
      {arr(f), "((Int32) => String)[]"},
      {uni({f, Type::null()}), "((Int32) => String) | Null"},
      {uni({Type::null(), f}), "Null | ((Int32) => String)"},
      {fn({Type::int32()}, uni({Type::string(), Type::null()})), "(Int32) => String | Null"},
      {fn({f}, Type::boolean()), "((Int32) => String) => Boolean"},
      {fn({Type::int32()}, f), "(Int32) => (Int32) => String"},
      {fn({maybe, arr(maybe)}, arr(f)), "(Int32 | Null, (Int32 | Null)[]) => ((Int32) => String)[]"},
      {uni({arr(Type::int32()), Type::null()}), "Int32[] | Null"},
      {Type::tuple({maybe, f}), "[Int32 | Null, (Int32) => String]"},
      {Type::iterator(maybe), "Iterator<Int32 | Null>"},
      {rec({{"f", f}, {"m", maybe}}), "{ \"f\": (Int32) => String, \"m\": Int32 | Null }"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.type.str(), c.text);
    Resolution back("", c.text);
    // Null when the text did not resolve, so the assertion has to end the test before the pointer
    // is used.
    const Type* read = std::get_if<Type>(&back.result);
    ASSERT_TRUE(read) << back.type_text();
    // eq compares structure and the order of union members, so a member that moved on the way back
    // would fail here even though the set is the same.
    EXPECT_TRUE(read->eq(c.type)) << c.text << " reads back as " << read->str();
  }
}

TEST(Resolve, FirstErrorWithMessageSpanAndHint) {
  const char* kT = "type T = { \"x\": Int32, \"y\": String }\n";
  // Expected for the key `name` but not for `Name`: a capitalised key is more likely a type name
  // that is really unknown.
  const std::string quote_hint =
      "record field keys must be quoted \u2014 write \"name\": T. A bare `name: T` is parsed as a "
      "`{ KeyType: ValueType }` map/index-signature, so `name` is read as a type name.";
  // `at`: the text the error's span covers; empty for the span of the probe's own node.
  struct Case {
    std::string decls, probe, message, at;
    std::optional<std::string> hint;
  };
  // Some rows hold two bad names to fix which one is reported. `A | B` names A, so unions go left
  // to right, but `(Bogus) => Undefined` names Undefined, so a function's return type is resolved
  // before its parameters.
  const std::vector<Case> cases = {
      {"", "{ name: String }", "Unknown type 'name'", "name", quote_hint},
      {"", "{ Name: String }", "Unknown type 'Name'", "Name", std::nullopt},
      {"", "{ Float64: Int32 }",
       "Index-signature key type must be String, an integer type, or a union of string literals, but it resolves "
       "to Float64",
       "", std::nullopt},
      {"", "{ \"a\": Int32 } & { \"a\": String }", "intersection type has conflicting field \"a\": Int32 vs String", "",
       std::nullopt},
      {"", "{ \"a\": Int32 } & Int32",
       "intersection `&` is only valid between record types; operand `Int32` is not a record", "", std::nullopt},
      {"", "keyof Int32", "`keyof` requires a record type, but got Int32", "", std::nullopt},
      {kT, "T[\"z\"]", "`indexed access`: \"z\" is not a field of the record type", "",
       "no field \"z\" \u2014 did you mean \"x\"? Available fields: x, y"},
      {kT, "T[String]", "indexed-access key must be a string literal or a union of string literals, but got String", "",
       std::nullopt},
      {"", "Int32[\"x\"]", "indexed-access type `T[K]` requires T to be a record, but got Int32", "", std::nullopt},
      {"", "Iterator<Int32, String>", "Iterator takes exactly 1 type argument", "", std::nullopt},
      {"", "Foo<Int32>", "Unknown generic type 'Foo'", "", std::nullopt},
      {"type Foo<A, B> = A", "Foo<Int32>", "Type 'Foo' expects 2 argument(s), got 1", "", std::nullopt},
      {"type Foo = Int32", "Foo<Int32>", "Type 'Foo' expects 0 argument(s), got 1", "", std::nullopt},
      {"", "(Bogus) => Undefined", "Unknown type 'Undefined'", "Undefined", std::nullopt},
      {"", "A | B", "Unknown type 'A'", "A", std::nullopt},
      {"type List<T> = { \"v\": T }", "List", "Type 'List' requires 1 type argument(s)", "List", std::nullopt},
      {"", "Number",
       "`Number` is a parameter constraint, not a value type; it is only valid on a function parameter or return "
       "(e.g. `(x: Number) => \u2026`). Annotate this binding with a concrete numeric family such as `Int32` or "
       "`Float64`.",
       "Number", std::nullopt},
      {"", "number", "Unknown type 'number'", "number", std::nullopt},
      {"type R = { \"a\": Int32, \"b\": String, \"c\": Boolean }", "Pick<R, \"x\">",
       "`Pick`: \"x\" is not a field of the record type", "",
       "no field \"x\" \u2014 did you mean \"a\"? Available fields: a, b, c"},
      {"type R = { \"a\": Int32 }", "Pick<R, String>",
       "`Pick<T, K>` requires K to be a string literal or a union of string literals (e.g. `\"a\" | \"b\"` or "
       "`keyof T`), but got String",
       "", std::nullopt},
      {"", "Record<Int32, String>",
       "`Record<K, V>` requires K to be String or a closed union of string literals, but K resolves to Int32", "",
       std::nullopt},
      {"", "Parameters<Int32>", "`Parameters<F>` requires F to be a function type, but got Int32", "", std::nullopt},
      {"", "ReturnType<Int32>", "`ReturnType<F>` requires F to be a function type, but got Int32", "", std::nullopt},
      {"", "Partial<Int32, String>", "`Partial` takes exactly 1 type argument(s), got 2", "", std::nullopt},
      {"", "Partial<Int32>", "`Partial<T>` requires T to be a record type, but got Int32", "", std::nullopt},
  };
  for (const Case& c : cases) {
    Resolution r(c.decls, c.probe);
    const auto* e = std::get_if<ResolveError>(&r.result);
    // Stops at the first row that resolves after all, since e is dereferenced below.
    ASSERT_TRUE(e) << c.probe << " resolved to " << r.type_text();
    EXPECT_EQ(e->message, c.message) << c.probe;
    if (c.at.empty()) {
      // Resolution puts the probe last, so the last statement's type node is the one whose span is
      // expected.
      EXPECT_EQ(e->span, r.program.stmts.back().as<parse::Stmt::TypeDecl>()->ty->span()) << c.probe;
    } else {
      EXPECT_EQ(covered(r.text, e->span), c.at) << c.probe;
    }
    // The optionals are compared whole, so a row with std::nullopt also proves that no hint is
    // given.
    EXPECT_EQ(e->hint, c.hint) << c.probe;
  }
}

// resolve_type reports failure as a plain string, without the span and hint that
// resolve_type_spanned adds.
TEST(Resolve, ResolveTypeKeepsOnlyTheMessage) {
  Resolution r("", "Int32");
  const auto& probe = *r.program.stmts.back().as<parse::Stmt::TypeDecl>();
  // Parsed apart from the probe, because Resolution reports only on its own probe; both types are
  // then resolved in the same env.
  parse::Program bad = parse_source("type X = Nope");
  auto result = resolve_type(*bad.stmts.back().as<parse::Stmt::TypeDecl>()->ty, r.env);
  EXPECT_EQ(std::get<std::string>(result), "Unknown type 'Nope'");
  EXPECT_EQ(std::get<Type>(resolve_type(*probe.ty, r.env)).str(), "Int32");
}

TEST(DeclaredAliases, RecursionStopsAtAliases) {
  Env env;
  RecordFields node;
  // The inner Node is an alias, not the record itself, which is how a finite value describes a
  // recursive type.
  node.insert_or_assign("next", Type::union_of({Type::alias("Node"), Type::null()}));
  env.define_type_decl("Node", {}, Type::record(node));
  Visiting visiting;
  auto r = resolve_named_type("Node", env, visiting);
  const Type& t = std::get<Type>(r);
  EXPECT_EQ(t.str(), "Node");
  EXPECT_TRUE(t.declared());
  // The record prints as just its name, so the field is read directly to see that its own mention
  // of Node stays a name.
  EXPECT_EQ(t.fields().find("next")->str(), "Node | Null");
  // Names entered during the expansion must be taken out again. The calls below reuse this set,
  // and a leftover name would count as still being expanded.
  EXPECT_TRUE(visiting.empty());

  // Mutual recursion expands the other declaration once.
  env.define_type_decl("A", {}, Type::array(Type::alias("B")));
  env.define_type_decl("B", {}, Type::array(Type::alias("A")));
  // A gives B[], and B gives A[]. By then A is already being expanded, so it stays a name and the
  // result is A[][].
  EXPECT_EQ(std::get<Type>(resolve_named_type("A", env, visiting)).str(), "A[][]");

  // A declaration not yet resolved stands for itself.
  env.define_type_decl("Later", {}, Type::alias("Later"));
  EXPECT_EQ(std::get<Type>(resolve_named_type("Later", env, visiting)).str(), "Later");

  // Built-in names win even while in `visiting`.
  visiting.insert("String");
  EXPECT_EQ(std::get<Type>(resolve_named_type("String", env, visiting)).str(), "String");
}

// Expansions rarely nest deep, but a chain may: names past the few kept in
// place count and go like the others.
TEST(DeclaredAliases, VisitingHoldsManyNames) {
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) names.push_back("N" + std::to_string(i));
  Visiting visiting;
  for (const std::string& n : names) visiting.insert(n);
  visiting.insert(names[3]);  // present already
  // Inserting N3 again must not count twice, or one erase would not remove it.
  EXPECT_EQ(visiting.size(), 40u);
  // Erased out of insertion order, from both ends and the middle, so removal cannot rely on the
  // last name in being the first out.
  for (int i : {3, 15, 16, 17, 39, 0}) visiting.erase(names[i]);
  visiting.erase("absent");
  // 40 names less the 6 erased; erasing an absent name changes nothing.
  EXPECT_EQ(visiting.size(), 34u);
  for (int i = 0; i < 40; ++i) {
    bool erased = i == 3 || i == 15 || i == 16 || i == 17 || i == 39 || i == 0;
    EXPECT_EQ(visiting.count(names[i]), !erased) << names[i];
  }
  // Six of these are already gone, so this also checks that a second erase leaves the count right.
  for (const std::string& n : names) visiting.erase(n);
  EXPECT_TRUE(visiting.empty());
}

TEST(DeclaredAliases, GenericSelfReferenceFails) {
  // Resolution drops the error in List's body and goes on, so the probe itself still resolves.
  Resolution r("type List<T> = { \"tail\": List<T> | Null }", "Int32");
  EXPECT_EQ(r.env.lookup_type_decl("List")->ty.str(), "List");  // its body never resolved
  // The same body is parsed and resolved again by hand to see the error that Resolution dropped.
  parse::Program p = parse_source("type List<T> = { \"tail\": List<T> | Null }");
  Env scoped = r.env;
  // Mirrors what Resolution does for type parameters; without it T would be an unknown name.
  scoped.define_type_decl("T", {}, Type::alias("T"));
  auto body = resolve_type_spanned(*p.stmts[0].as<parse::Stmt::TypeDecl>()->ty, scoped);
  EXPECT_EQ(std::get<ResolveError>(body).message, "Type 'List' requires 1 type argument(s)");
}

// Arguments that are aliases of the parameters' own names give the body back
// as it is, node and all; anything else in it that a substitution changes
// still changes when the arguments are such aliases.
TEST(DeclaredAliases, SubstitutingParametersByThemselves) {
  Env env;
  env.define_type_decl("Id", {}, Type::int64());
  RecordFields point;
  point.insert_or_assign("x", Type::int32());
  // Named, so that the first row can show the name going: after substitution the record prints its
  // fields instead of Point, even though T is replaced by itself.
  Type named_point = with_type_name(Type::record(point), "Point");
  Type t = Type::alias("T"), u = Type::alias("U");
  struct Case {
    Type body;
    TypeParamNames params;
    TypeList args;
    std::string text;
  };
  // The second row swaps T and U, which works only if both are replaced at once; one after the
  // other would merge them. In the third, Id is expanded to Int64 on the way. In the last, T is
  // listed twice and its first argument counts, not Int32.
  const std::vector<Case> cases = {
      {rec({{"v", t}, {"p", named_point}}), {"T"}, {t}, "{ \"v\": T, \"p\": { \"x\": Int32 } }"},
      {rec({{"a", t}, {"b", u}}), {"T", "U"}, {u, t}, "{ \"a\": U, \"b\": T }"},
      {uni({arr(t), Type::alias("Id")}), {"T"}, {t}, "T[] | Int64"},
      {fn({t}, u), {"T", "U"}, {t, Type::string()}, "(T) => String"},
      {Type::map(Type::string(), t), {"T", "T"}, {t, Type::int32()}, "{ String: T }"},
  };
  for (const Case& c : cases) {
    Visiting visiting;
    auto r = substitute_type_params(c.body, c.params, c.args, env, visiting);
    EXPECT_EQ(std::get<Type>(r).str(), c.text);
  }
  // Holds no named record and no alias besides the parameters, so nothing in it has cause to
  // change.
  Type body = rec({{"v", arr(t)}, {"next", uni({rec({{"w", u}}), Type::null()})}});
  Visiting visiting;
  auto same = substitute_type_params(body, {"T", "U"}, {t, u}, env, visiting);
  // Compares nodes, not structure: eq would also hold for a rebuilt copy.
  EXPECT_EQ(std::get<Type>(same).node(), body.node());
}

TEST(DeclaredAliases, LongChainsAreRefusedNotFollowed) {
  Env env;
  // Each name points to the next and A5000 is Int32, so the chain has an end and no cycle. It is
  // refused for its depth alone, as an error value the caller can report.
  for (int i = 0; i < 5000; ++i)
    env.define_type_decl("A" + std::to_string(i), {}, Type::alias("A" + std::to_string(i + 1)));
  env.define_type_decl("A5000", {}, Type::int32());
  Visiting visiting;
  auto r = resolve_named_type("A0", env, visiting);
  ASSERT_TRUE(std::holds_alternative<std::string>(r));
  EXPECT_NE(std::get<std::string>(r).find("too deeply"), std::string::npos);
}

TEST(NotAField, Suggestions) {
  RecordFields lw;
  lw.insert_or_assign("length", Type::int32());
  lw.insert_or_assign("width", Type::int32());
  // Swapping two letters counts as two edits, which is still close enough for a suggestion.
  auto e = not_a_field_error("lenght", lw, Span{}, "indexed access");
  EXPECT_EQ(e.hint, "no field \"lenght\" \u2014 did you mean \"length\"? Available fields: length, width");
  // Three letters too many still lead to "length", so the limit here is at least 3.
  EXPECT_EQ(not_a_field_error("lengthxyz", lw, Span{}, "Pick").hint,
            "no field \"lengthxyz\" \u2014 did you mean \"length\"? Available fields: length, width");
  // With no field near enough the hint only lists the fields, and for an empty record the list is
  // simply blank.
  EXPECT_EQ(not_a_field_error("qqqqqqqq", lw, Span{}, "Pick").hint, "available fields: length, width");
  EXPECT_EQ(not_a_field_error("z", RecordFields{}, Span{}, "Pick").hint, "available fields: ");
  RecordFields named;
  named.insert_or_assign("name", Type::string());
  EXPECT_EQ(not_a_field_error("Name", named, Span{}, "Pick").hint,
            "no field \"Name\" \u2014 did you mean \"name\"? Available fields: name");
}

TEST(ClosedKeys, Lists) {
  EXPECT_EQ(*closed_string_keys(Type::string_literal("a")), std::vector<std::string>{"a"});
  // A union with no members yields no list at all, not an empty one. One open member such as
  // String also rules a union out, since its keys cannot be counted.
  EXPECT_FALSE(closed_string_keys(Type::union_of({})));
  EXPECT_FALSE(closed_string_keys(Type::union_of({Type::string_literal("a"), Type::string()})));
  EXPECT_FALSE(closed_string_keys(Type::string()));
  // Keys come back in the order of the members, negative ones included.
  EXPECT_EQ(*closed_integer_keys(Type::union_of({Type::int_literal(-1), Type::int_literal(2)})),
            (std::vector<int64_t>{-1, 2}));
  EXPECT_FALSE(closed_integer_keys(Type::int32()));
}

}  // namespace
}  // namespace kiv::check
