/*
 * Pins down what `object[key]` means to the checker, both as a read and as the target of an
 * assignment. Most tests are rows for run_table; the others prepare a Checker by hand, with
 * declared types or narrowings, and then check a program or call the inference and alias helpers
 * directly. The state that links reads and writes is the checker's list of path narrowings:
 * conditions and writes add facts such as "cfg["port"] is Int32", calls and conflicting writes
 * remove them, and a read uses a matching fact in place of the container's declared type.
 */
#include <gtest/gtest.h>

#include "checker_harness.hpp"

namespace kiv::check::testing {
namespace {

// Builds the path for `root["key"]`. The kind is part of the key: a path for `root[key]`, where
// `key` is a variable, needs Kind::Ident instead, as `key_path` does further down.
NarrowPath index_path(const char* root, const char* key) {
  return NarrowPath::index(NarrowPath::variable(root), NarrowKey{NarrowKey::Kind::Str, key, nullptr});
}

// A literal index picks its tuple slot, so `t[1]` is String, and 2 or -1 reads as Null without a
// diagnostic. A computed index may hit either slot and gives `Int32 | String`, even though `i` was
// set to 0. An array type carries no length, so `xs[5]` is plain Int32.
TEST(CheckerIndex, ArraysAndTuples) {
  run_table({
      {"tuple slots by literal and by computed index",
       "val t: [Int32, String] = [1, \"z\"]\nval a = t[1]\nval b = t[2]\nval c = t[-1]\nval i: Int32 = 0\nval d = "
       "t[i]\n",
       {},
       {{"a", "String"}, {"b", "Null"}, {"c", "Null"}, {"d", "Int32 | String"}}},
      {"array element", "val xs = [1, 2]\nval a = xs[5]\n", {}, {{"a", "Int32"}}},
      {"nullable index into an array",
       "val xs = [1, 2]\nval i: Int32 | Null = null\nval a = xs[i]\n",
       {"error `[`: array index may be `Null`"},
       {}},
      {"null index into a tuple",
       "val t: [Int32, String] = [1, \"a\"]\nval a = t[null]\n",
       {"error `[`: array index may be `Null`"},
       {}},
      {"nullable index into a map is judged by the key rule",
       "val f = (m: { String: Int32 }, i: String | Null) => m[i]\n",
       {"error `[`: a `{ String: Int32 }` is keyed by `String`, but the key is `String | Null`"},
       {}},
  });
}

// A key typed `"a" | "b"` reads just those fields, while a String key may miss them, which adds
// Null. Map reads add Null for the same reason. `r[0]` finds the field "0", and `r[1]` is Null
// without the warning an unknown name gets. A record without fields gives a fresh variable instead
// of a warning. The numbers in `?T2` and `?T3` count variables made so far, so they shift if the
// checker creates one more beforehand.
TEST(CheckerIndex, RecordsMapsAndOtherObjects) {
  run_table({
      {"record keys: unknown name warns, integer literal reads the decimal field",
       "val r = { \"name\": \"x\", \"0\": 5 }\nval a = r[\"nmae\"]\nval b = r[0]\nval c = r[1]\n",
       {"warning `[`: field \"nmae\" does not exist on this object type"},
       {{"a", "Null"}, {"b", "Int32"}, {"c", "Null"}}},
      {"record read by a key type",
       "val f = (r: { \"a\": Int32, \"b\": String }, k: \"a\" | \"b\", s: String) =>\n  val x = r[k]\n  val y = r[s]\n "
       " x\n",
       {},
       {{"x", "Int32 | String"}, {"y", "Int32 | String | Null"}}},
      {"maps by key type",
       "val f = (m: { String: Int32 }, n: { Int64: Int32 }) =>\n  val a = m[\"k\"]\n  val b = n[1]\n  a\n",
       {},
       {{"a", "Int32 | Null"}, {"b", "Int32 | Null"}}},
      {"string-keyed map refuses an integer key",
       "val f = (m: { String: Int32 }) => m[1]\n",
       {"error `[`: a `{ String: Int32 }` is keyed by `String`, but the key is `Int32`"},
       {}},
      {"null, open and fieldless objects",
       "val n = null\nval a = n[0]\nval f = (x) => x[\"k\"]\nval g = (r: {}) => r[\"x\"]\n",
       {},
       {{"a", "Null"}, {"f", "(?T2) => ?T3"}, {"g", "({}) => ?T4"}}},
      {"scalar cannot be indexed",
       "val n = 5\nval a = n[0]\n",
       {"error `[`: cannot index into `Int32` with a key of type `Int32`"},
       {}},
      {"scalar with a key of unknown type",
       "val f = (n: Int32, k) => n[k]\n",
       {"error `[`: cannot index into `Int32` with a dynamically-typed key"},
       {}},
  });
}

// Members that lack the field are passed over and leave Null in the result: `w["b"]` is `String |
// Null`. When no member has it, as with "c", the read gives a fresh variable beside Null and no
// warning. The discriminant `kind` also reads with Null, although both members have it.
TEST(CheckerIndex, UnionObjects) {
  run_table({
      {"one member beside Null, several members, unknown key",
       "val f = (u: { \"a\": Int32 } | Null, v: String[] | Null, w: { \"a\": Int32 } | { \"b\": String } | Null) =>\n"
       "  val ua = u[\"a\"]\n  val vb = v[0]\n  val wb = w[\"b\"]\n  val wc = w[\"c\"]\n  ua\n",
       {},
       {{"ua", "Int32 | Null"}, {"vb", "String | Null"}, {"wb", "String | Null"}, {"wc", "?T2 | Null"}}},
      {"single record member read by a computed key",
       "val f = (u: { \"a\": Int32, \"b\": String } | Null, k: String) =>\n  val got = u[k]\n  got\n",
       {},
       {{"got", "Int32 | String | Null"}}},
      {"discriminated union field",
       "type Shape = { \"kind\": \"circle\", \"r\": Float64 } | { \"kind\": \"square\", \"side\": Float64 }\n"
       "val s: Shape = { \"kind\": \"square\", \"side\": 2.0 }\nval k = s[\"kind\"]\n",
       {},
       {{"k", "\"circle\" | \"square\" | Null"}}},
  });
}

// run_table compares diagnostics without hints, so this test keeps the checker and reads them
// there. "nmae" is "name" with two letters swapped; "colour" resembles neither field and gets no
// hint.
TEST(CheckerIndex, UnknownFieldWarningProposesTheNearestField) {
  Checker c;
  run_check("val r = { \"name\": \"x\", \"size\": 1 }\nval a = r[\"nmae\"]\nval b = r[\"colour\"]\n", c);
  ASSERT_EQ(c.diagnostics.size(), 2u);
  EXPECT_TRUE(c.diagnostics[0].is_warning());
  EXPECT_EQ(c.diagnostics[0].hint, std::optional<std::string>("did you mean \"name\"?"));
  EXPECT_EQ(c.diagnostics[1].hint, std::nullopt);
}

// `Nope` is unknown, so `Bad` stays an unresolved name and `b["x"]` cannot look into its fields.
// Only the second diagnostic, the one for the index, is compared; its hint repeats the declaration
// as written.
TEST(CheckerIndex, UnresolvedUserTypeNamesExplainThemselves) {
  Checker c;
  Outcome out = run_check("type Bad = { \"x\": Nope }\nval f = (b: Bad) => b[\"x\"]\n", c);
  ASSERT_EQ(c.diagnostics.size(), 2u);
  EXPECT_EQ(out.diagnostics[1], "error `[`: `Bad` is a fixed-shape record and cannot be indexed dynamically");
  EXPECT_EQ(c.diagnostics[1].hint,
            std::optional<std::string>(
                "`Bad` = { \"x\": Nope } — to index dynamically, change to a map: `{ String: <ValueType> }`"));
}

TEST(CheckerIndex, UnresolvedMapDeclarationAndGenericDeclaration) {
  // Declarations that are still placeholders, as they are before their pass resolves them.
  parse::Program decls = parse_source("type Later = { String: Int32 }\n");
  parse::Program use = parse_source("l[\"k\"]\ng[0]\n");
  Checker c;
  // A placeholder is an alias that names itself, so following it leads nowhere.
  c.env.define_type_decl("Later", {}, Type::alias("Later"));
  // The hint's text `{ String: Int32 }` can only come from this stored expression. `Gen` gets no
  // such entry, and its hint speaks of type arguments instead.
  c.type_decl_exprs.insert_or_assign("Later", decls.stmts[0].as<parse::Stmt::TypeDecl>()->ty);
  c.env.define_type_decl("Gen", {"T"}, Type::alias("Gen"));
  c.env.define("l", Type::alias("Later"), false, std::nullopt);
  c.env.define("g", Type::alias("Gen"), false, std::nullopt);

  // Inferred directly, without check_program, so that the placeholders are met in the state set up
  // above.
  auto later = infer_expr(c, *use.stmts[0].as<parse::Stmt::ExprStmt>()->expr);
  ASSERT_TRUE(failed(later));
  const Diagnostic& d = std::get<Diagnostic>(later);
  EXPECT_EQ(d.message, "`Later` is not yet resolved at this point");
  EXPECT_EQ(d.hint,
            std::optional<std::string>("`Later` = { String: Int32 } — move this type declaration above its first use"));

  auto gen = infer_expr(c, *use.stmts[1].as<parse::Stmt::ExprStmt>()->expr);
  ASSERT_TRUE(failed(gen));
  EXPECT_EQ(std::get<Diagnostic>(gen).message, "`Gen` is a fixed-shape record and cannot be indexed dynamically");
  EXPECT_EQ(std::get<Diagnostic>(gen).hint,
            std::optional<std::string>("`Gen` is a generic type — provide type arguments to index into it"));
}

// `A` reaches Int32 in two steps through `B`. The cycle between `Loop` and `Back` must end in
// nullopt rather than run on, and a generic declaration used without arguments gives nullopt too,
// even though its body is plain Int32.
TEST(CheckerIndex, AliasChainsResolveOrStop) {
  Checker c;
  c.env.define_type_decl("A", {}, Type::alias("B"));
  c.env.define_type_decl("B", {}, Type::int32());
  c.env.define_type_decl("Loop", {}, Type::alias("Back"));
  c.env.define_type_decl("Back", {}, Type::alias("Loop"));
  c.env.define_type_decl("G", {"T"}, Type::int32());
  EXPECT_EQ(resolve_alias_chain(c, Type::alias("A")), std::optional<Type>(Type::int32()));
  EXPECT_EQ(resolve_alias_chain(c, Type::string()), std::optional<Type>(Type::string()));
  EXPECT_EQ(resolve_alias_chain(c, Type::alias("Loop")), std::nullopt);
  EXPECT_EQ(resolve_alias_chain(c, Type::alias("G")), std::nullopt);
  EXPECT_EQ(resolve_alias_chain(c, Type::alias("Missing")), std::nullopt);

  c.env.define_type_decl("Keys", {}, Type::union_of({Type::string_literal("a"), Type::alias("K2")}));
  c.env.define_type_decl("K2", {}, Type::string_literal("b"));
  // Aliases inside a union are followed as well: `Keys` is "a" or `K2`, and `K2` is "b". One
  // member that is not a literal, such as Null below, makes the whole answer nullopt, since the
  // set of keys would be incomplete.
  EXPECT_EQ(string_literal_keys(c, Type::alias("Keys")), (std::optional<std::vector<std::string>>({"a", "b"})));
  EXPECT_EQ(string_literal_keys(c, Type::union_of({Type::string_literal("a"), Type::null()})), std::nullopt);
  EXPECT_EQ(int_literal_keys(c, Type::union_of({Type::int_literal(1), Type::int_literal(2)})),
            (std::optional<std::vector<int64_t>>({1, 2})));
  EXPECT_EQ(int_literal_keys(c, Type::int32()), std::nullopt);
}

// The facts are put in before the program is checked and outlast the declaration of `cfg`. So `a`
// reads as Int32 although the field is declared `Int32 | Null`. The call to `g` could change the
// record, so it drops the facts and `b` reads as declared.
TEST(CheckerIndex, NarrowedPathsAnswerReadsUntilACall) {
  Checker c;
  apply_narrowing(c, Narrowing{index_path("cfg", "port"), Type::string(), std::nullopt}, NarrowSide::Then);
  apply_narrowing(c, Narrowing{index_path("cfg", "port"), Type::int32(), std::nullopt}, NarrowSide::Then);
  const char* src =
      "val g = () => 1\nval cfg: { \"port\": Int32 | Null, \"n\": Int32 } = { \"port\": null, \"n\": 1 }\n"
      "val a = cfg[\"port\"]\nval x = cfg[\"nope\"]\nval p = g()\nval b = cfg[\"port\"]\n";
  Outcome out = run_check(src, c);
  // The newer fact wins, and it stands in for every container rule: no unknown-field warning either.
  EXPECT_EQ(type_at(src, out, "a"), "Int32");
  EXPECT_EQ(out.diagnostics,
            std::vector<std::string>{"warning `[`: field \"nope\" does not exist on this object type"});
  EXPECT_EQ(type_at(src, out, "b"), "Int32 | Null");
}

// Both branches of the `if` are Int32 only because the test removed Null from the first read;
// otherwise `a` would be `Int32 | Null`. The fact ends with the branch, as `b` shows.
TEST(CheckerIndex, ConditionsNarrowIndexPathsForTheirBranch) {
  run_table({
      {"null test narrows the read in the branch only",
       "val cfg: { \"port\": Int32 | Null } = { \"port\": null }\n"
       "val a = if cfg[\"port\"] != null then cfg[\"port\"] else 0\nval b = cfg[\"port\"]\n",
       {},
       {{"a", "Int32"}, {"b", "Int32 | Null"}}},
  });
}

// A value of the wrong type is reported at the value, a bad key or container at `[`. Writes are
// looser than reads in one respect: a nullable array index is accepted. Null is taken off the
// container first, so `opt[0]` expects Int32 and the message for `c[0]` names Int32 alone.
TEST(CheckerIndexAssign, SlotsAndContainers) {
  run_table({
      {"array slot is checked",
       "val xs = [1, 2]\nxs[0] = \"a\"\n",
       {"error `\"a\"`: Expected type Int32, got String"},
       {}},
      {"nullable index is accepted on writes",
       "val xs = [1, 2]\nval i: Int32 | Null = null\nxs[i] = 1\nval n = xs[0]\n",
       {},
       {{"n", "Int32"}}},
      {"possibly absent container is written as present",
       "val f = (opt: Int32[] | Null) =>\n  opt[0] = \"y\"\n",
       {"error `\"y\"`: Expected type Int32, got String"},
       {}},
      {"tuple slot in range",
       "val t: [Int32, String] = [1, \"a\"]\nt[1] = 2\n",
       {"error `2`: Expected type String, got Int32"},
       {}},
      {"record field",
       "val r = { \"a\": 1 }\nr[\"a\"] = true\n",
       {"error `true`: Expected type Int32, got Boolean"},
       {}},
      {"map key rule",
       "val f = (m: { String: Int32 }) =>\n  m[1] = 2\n",
       {"error `[`: a `{ String: Int32 }` is keyed by `String`, but the key is `Int32`"},
       {}},
      {"map value",
       "val f = (m: { String: Int32 }) =>\n  m[\"k\"] = \"v\"\n",
       {"error `\"v\"`: Expected type Int32, got String"},
       {}},
      {"scalar container", "val n = 1\nn[0] = 1\n", {"error `[`: Cannot assign into type Int32"}, {}},
      {"nullable scalar container",
       "val f = (c: Int32 | Null) =>\n  c[0] = 1\n",
       {"error `[`: Cannot assign into type Int32"},
       {}},
      {"open container takes any value", "val f = (x) =>\n  x[\"k\"] = 1\n", {}, {}},
  });
}

// Writes that used to be accepted unchecked are checked as reads are.
TEST(CheckerIndexAssign, UnionsUnknownKeysAndTupleEndsAreChecked) {
  // The container may be any member at run time, so a value has to suit them all: "x" fits
  // `String[]` but not `Int32[]`. A member without slots, such as String, refuses the whole union.
  // Past the end of a tuple a write is an error, whereas a read there gives Null.
  run_table({
      {"union container: the value must fit every member's slot",
       "val f = (u: Int32[] | String[]) =>\n  u[0] = \"x\"\n",
       {"error `\"x\"`: Expected type Int32, got String"},
       {}},
      {"union container with one slot type", "val f = (u: Int32[] | { Int32: Int32 }) =>\n  u[0] = 1\n", {}, {}},
      {"union container with a member that holds no slots",
       "val f = (u: Int32[] | String) =>\n  u[0] = 1\n",
       {"error `[`: Cannot assign into type Int32[] | String"},
       {}},
      {"union container with a map member keyed otherwise",
       "val f = (u: Int32[] | { String: Int32 }) =>\n  u[0] = 1\n",
       {"error `[`: a `{ String: Int32 }` is keyed by `String`, but the key is `Int32`"},
       {}},
      {"unknown record key warns as a read does",
       "val r = { \"zap\": 1 }\nr[\"zzz\"] = 1\n",
       {"warning `[`: field \"zzz\" does not exist on this object type"},
       {}},
      {"tuple slot past the end",
       "val t: [Int32, String] = [1, \"a\"]\nt[5] = 1\n",
       {"error `[`: index 5 is out of range for the tuple type [Int32, String]"},
       {}},
  });
}

// After `cfg["port"] = 8080` the slot reads as Int32 until `g()` is called. Writing null removes
// the fact instead of recording Null, so `a` in the second row is `Int32 | Null`. A fact about
// `xs[i]` also depends on `i`: after `i = 1` it would describe another slot. With two present
// types, as in `Int32 | String | Null`, nothing is recorded.
TEST(CheckerIndexAssign, WritesKeepPathFactsCurrent) {
  run_table({
      {"a present value narrows the slot until a call",
       "val g = () => 1\nval cfg: { \"port\": Int32 | Null } = { \"port\": null }\nval a = cfg[\"port\"]\n"
       "cfg[\"port\"] = 8080\nval b = cfg[\"port\"]\nval p = g()\nval c = cfg[\"port\"]\n",
       {},
       {{"a", "Int32 | Null"}, {"b", "Int32"}, {"c", "Int32 | Null"}}},
      {"null or a nullable value forgets the slot",
       "val f = (n: Int32 | Null) =>\n  val cfg: { \"port\": Int32 | Null } = { \"port\": null }\n"
       "  cfg[\"port\"] = 8080\n  cfg[\"port\"] = null\n  val a = cfg[\"port\"]\n  cfg[\"port\"] = 1\n"
       "  cfg[\"port\"] = n\n  val b = cfg[\"port\"]\n  a\n",
       {},
       {{"a", "Int32 | Null"}, {"b", "Int32 | Null"}}},
      {"map slot and identifier keys; assigning the key forgets",
       "val f = (m: { String: Int32 }, xs: (Int32 | Null)[]) =>\n  m[\"k\"] = 1\n  val a = m[\"k\"]\n  var i = 0\n"
       "  xs[i] = 1\n  val b = xs[i]\n  i = 1\n  val c = xs[i]\n  a\n",
       {},
       {{"a", "Int32"}, {"b", "Int32"}, {"c", "Int32 | Null"}}},
      {"slots that are not nullable, or have two present types, record nothing",
       "val f = (r: { \"a\": Int32, \"b\": Int32 | String | Null }) =>\n  r[\"a\"] = 1\n  r[\"b\"] = 1\n"
       "  val x = r[\"b\"]\n  x\n",
       {},
       {{"x", "Int32 | String | Null"}}},
  });
}

// The write goes through `a`, which is the key in `b[a]` and the root in `a["x"]`, so both facts
// go. `c[d]` mentions neither `a` nor `k` and is the one left.
TEST(CheckerIndexAssign, WritingThroughANameForgetsEveryFactThatMentionsIt) {
  Checker c;
  auto key_path = [](const char* root, const char* key) {
    return NarrowPath::index(NarrowPath::variable(root), NarrowKey{NarrowKey::Kind::Ident, key, nullptr});
  };
  apply_narrowing(c, Narrowing{key_path("b", "a"), Type::int32(), std::nullopt}, NarrowSide::Then);
  apply_narrowing(c, Narrowing{key_path("c", "d"), Type::int32(), std::nullopt}, NarrowSide::Then);
  apply_narrowing(c, Narrowing{index_path("a", "x"), Type::int32(), std::nullopt}, NarrowSide::Then);
  Outcome out = run_check("val a = [[1]]\nval k = 0\na[k][\"x\"] = 1\n", c);
  EXPECT_TRUE(out.ok);
  ASSERT_EQ(c.path_narrowings.size(), 1u);
  EXPECT_EQ(c.path_narrowings[0].first.var, "c");
}

TEST(CheckerIndexAssign, DeclaredPathTypes) {
  Checker c;
  c.env.define_type_decl("Cfg", {}, Type::record([] {
                           RecordFields f;
                           f.insert_or_assign("port", Type::union_of({Type::int32(), Type::null()}));
                           return f;
                         }()));
  // The id ties the narrowed entry below to this variable.
  uint64_t id = c.env.define("cfg", Type::alias("Cfg"), false, std::nullopt);
  c.env.define("m", Type::map(Type::string(), Type::int32()), false, std::nullopt);
  // A narrowing shadow does not change what the slot was declared as.
  c.env.push_scope();
  // The shadow's current type is Null, which has no fields; the field type below can only be found
  // through the declared alias `Cfg`.
  c.env.define_narrowed("cfg", Type::null(), id, false, Type::alias("Cfg"));
  EXPECT_EQ(declared_path_type(c, index_path("cfg", "port")).value().str(), "Int32 | Null");
  EXPECT_EQ(declared_path_type(c, index_path("cfg", "other")), std::nullopt);
  // A map may lack the key, so its value type Int32 comes back with Null added. A field the record
  // lacks, or a root that is not bound, gives nullopt instead.
  EXPECT_EQ(declared_path_type(c, index_path("m", "any")).value().str(), "Int32 | Null");
  EXPECT_EQ(declared_path_type(c, index_path("nobody", "x")), std::nullopt);
}

}  // namespace
}  // namespace kiv::check::testing
