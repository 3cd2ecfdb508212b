#include "kiv/check/types.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "test_types.hpp"
#include "unions.hpp"

namespace kiv::check {
namespace {

RecordFields fields(std::initializer_list<std::pair<const char*, Type>> list) {
  RecordFields out;
  for (const auto& [k, v] : list) out.insert_or_assign(k, v);
  return out;
}

TEST(TypeText, EveryKind) {
  struct Case {
    Type type;
    const char* text;
  };
  const Case cases[] = {
      {Type::null(), "Null"},
      {Type::boolean(), "Boolean"},
      {Type::int8(), "Int8"},
      {Type::uint64(), "UInt64"},
      {Type::float32(), "Float32"},
      {Type::string(), "String"},
      {Type::string_literal("ok"), "\"ok\""},
      {Type::string_literal("a\"b"), "\"a\"b\""},
      {Type::int_literal(-3), "-3"},
      {Type::array(Type::int32()), "Int32[]"},
      {Type::array(Type::union_of({Type::int32(), Type::null()})), "(Int32 | Null)[]"},
      {Type::tuple({}), "[]"},
      {Type::tuple({Type::int32(), Type::string()}), "[Int32, String]"},
      {Type::record({}), "{}"},
      {Type::record(fields({{"a", Type::int32()}, {"b", Type::string()}})), "{ \"a\": Int32, \"b\": String }"},
      {Type::record(fields({{"x", Type::int32()}}), "Point"), "Point"},
      {Type::map(Type::string(), Type::int32()), "{ String: Int32 }"},
      {Type::map(Type::string(), Type::int32(), "Env"), "Env"},
      {Type::union_of({}), ""},
      {Type::union_of({Type::int32(), Type::null()}), "Int32 | Null"},
      {Type::function({Type::int32(), Type::string()}, Type::boolean(), std::nullopt, 1),
       "(Int32, String?) => Boolean"},
      {Type::function({Type::int32(), Type::string()}, Type::null(), std::nullopt, 0), "(Int32?, String?) => Null"},
      {function_type({}, Type::boolean()), "() => Boolean"},
      {function_type({Type::int32()}, Type::union_of({Type::string(), Type::null()})), "(Int32) => String | Null"},
      {Type::array(function_type({Type::int32()}, Type::string())), "((Int32) => String)[]"},
      {Type::union_of({function_type({Type::int32()}, Type::string()), Type::null()}), "((Int32) => String) | Null"},
      {Type::function({Type::union_of({Type::int32(), Type::null()})}, Type::null(), std::nullopt, 0),
       "((Int32 | Null)?) => Null"},
      {Type::function({function_type({}, Type::null())}, Type::null(), std::nullopt, 0), "((() => Null)?) => Null"},
      {Type::array(Type::union_of({function_type({}, Type::null())})), "(() => Null)[]"},
      {Type::array(Type::union_of({})), "[]"},
      {Type::iterator(Type::int32()), "Iterator<Int32>"},
      {Type::shared(Type::int32()), "Shared<Int32>"},
      {Type::stream(Type::string()), "Stream<String>"},
      {Type::promise(Type::int32()), "Promise<Int32>"},
      {Type::opaque("Decimal"), "Decimal"},
      {Type::type_var(0), "?T0"},
      {Type::type_var(9001), "?T9001"},
      {Type::any_val(), "AnyVal"},
      {Type::never(), "Never"},
      {Type::alias("Node"), "Node"},
      {error_type(), "{ \"type\": String, \"message\": String }"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.type.str(), c.text);
}

TEST(TypeEquality, Structural) {
  Type ab = Type::record(fields({{"a", Type::int32()}, {"b", Type::string()}}));
  Type ba = Type::record(fields({{"b", Type::string()}, {"a", Type::int32()}}), "P", true, true);
  struct Case {
    Type a, b;
    bool equal;
  };
  const Case cases[] = {
      {ab, ba, true},  // field order, name and flags do not count
      {ab, Type::record(fields({{"a", Type::int32()}})), false},
      {Type::map(Type::string(), Type::int32(), "M"), Type::map(Type::string(), Type::int32()), true},
      {Type::union_of({Type::int32(), Type::null()}), Type::union_of({Type::null(), Type::int32()}), false},
      {Type::function({Type::int32()}, Type::null(), std::vector<uint32_t>{9001}, 1),
       Type::function({Type::int32()}, Type::null(), std::nullopt, 1), true},
      {Type::function({Type::int32()}, Type::null(), std::nullopt, 0),
       Type::function({Type::int32()}, Type::null(), std::nullopt, 1), false},
      {Type::string_literal("a"), Type::string_literal("a"), true},
      {Type::string_literal("a"), Type::string(), false},
      {Type::type_var(1), Type::type_var(2), false},
      {Type::opaque("Regex"), Type::alias("Regex"), false},
      {Type::tuple({Type::int32()}), Type::array(Type::int32()), false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.a.eq(c.b), c.equal) << c.a << " vs " << c.b;
}

// Handles share a node and count themselves: a copy outlives the handle it
// came from, a node copied with a change is a node of its own, and threads
// copying and dropping handles of one node leave it intact.
TEST(TypeHandles, SharedNodesOutliveTheirFirstHandle) {
  Type kept;
  {
    Type rec = Type::record(fields({{"a", Type::array(Type::string())}}));
    kept = rec;
    Type moved = std::move(rec);
    const Type& same = kept;
    kept = same;  // assigning a handle to itself keeps the node
  }
  EXPECT_EQ(kept.str(), "{ \"a\": String[] }");
  Type sealed = kept.with_sealed(true);
  kept = Type::int32();
  EXPECT_TRUE(sealed.sealed());
  EXPECT_EQ(sealed.str(), "{ \"a\": String[] }");

  Type shared = Type::union_of({Type::string_literal("x"), Type::null()});
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&shared] {
      for (int i = 0; i < 20000; ++i) {
        Type copy = shared;
        TypeList list(3, copy);
        list.pop_back();
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(shared.str(), "\"x\" | Null");
  EXPECT_TRUE(shared.items().front().is(TypeKind::StringLiteral));
}

// Each kind keeps its parts in a node of its own; a copy made with one flag
// changed must be a whole node of that kind, parts and payload included.
TEST(TypeCopies, EveryKindKeepsItsParts) {
  const Type kinds[] = {
      Type::int32(),
      Type::string_literal("ok"),
      Type::int_literal(-3),
      Type::type_var(7),
      Type::alias("Node"),
      Type::opaque("Decimal"),
      Type::array(Type::int32()),
      Type::promise(Type::string()),
      Type::tuple({Type::int32(), Type::string()}),
      Type::union_of({Type::int32(), Type::null()}),
      Type::record(fields({{"a", Type::int32()}, {"b", Type::string()}}), "Pair", false, true),
      Type::map(Type::string(), Type::int32(), "Env"),
      Type::function({Type::int32(), Type::string()}, Type::boolean(), std::vector<uint32_t>{10000}, 1),
  };
  for (const Type& t : kinds) {
    Type copy = t.with_declared(true);
    SCOPED_TRACE(t.str());
    EXPECT_NE(copy.node(), t.node());
    EXPECT_TRUE(copy.declared());
    EXPECT_EQ(copy.sealed(), t.sealed());
    EXPECT_TRUE(copy.eq(t));
    EXPECT_EQ(copy.str(), t.str());
    EXPECT_EQ(copy.text(), t.text());
    EXPECT_EQ(copy.int_value(), t.int_value());
    EXPECT_EQ(copy.var_id(), t.var_id());
    EXPECT_EQ(copy.items().size(), t.items().size());
    EXPECT_EQ(copy.fields().size(), t.fields().size());
    EXPECT_EQ(copy.name(), t.name());
    EXPECT_EQ(copy.type_params(), t.type_params());
    EXPECT_EQ(copy.required(), t.required());
  }
}

// Parameters are bound by functions alone; another kind is copied as it was.
TEST(TypeCopies, TypeParametersOnlyOnFunctions) {
  Type f = function_type({Type::int32()}, Type::string()).with_type_params(std::vector<uint32_t>{10001, 10002});
  ASSERT_TRUE(f.type_params());
  EXPECT_EQ(*f.type_params(), (std::vector<uint32_t>{10001, 10002}));
  EXPECT_EQ(f.str(), "(Int32) => String");
  Type rec = Type::record(fields({{"x", Type::int32()}})).with_type_params(std::vector<uint32_t>{10001});
  EXPECT_FALSE(rec.type_params());
  EXPECT_EQ(rec.str(), "{ \"x\": Int32 }");
  // A map's key and value, a wrapper's inner type and a function's result are read through one part.
  Type m = Type::map(Type::string(), Type::int32());
  EXPECT_EQ(m.key().str(), "String");
  EXPECT_EQ(m.value().str(), "Int32");
  EXPECT_EQ(Type::stream(Type::int8()).inner().str(), "Int8");
  EXPECT_EQ(f.ret().str(), "String");
}

TEST(TypeNames, WithTypeNameOnlyNamesRecordsAndMaps) {
  Type rec = with_type_name(Type::record(fields({{"x", Type::int32()}})), "Point");
  EXPECT_EQ(rec.str(), "Point");
  EXPECT_EQ(with_type_name(Type::map(Type::string(), Type::int32()), "M").str(), "M");
  EXPECT_EQ(with_type_name(Type::int64(), "Id").str(), "Int64");
}

TEST(MakeUnion, NormalForm) {
  Type a = Type::alias("A"), b = Type::alias("B"), c = Type::alias("C");
  struct Case {
    TypeList inputs;
    const char* text;
    std::size_t members;  // 0 when the result is not a union
  };
  const Case cases[] = {
      {{Type::int32(), Type::null(), Type::int32()}, "Int32 | Null", 2},
      {{Type::union_of({a, b}), b, c}, "A | B | C", 3},
      {{Type::null(), Type::int32(), Type::null()}, "Null | Int32", 2},
      {{Type::string()}, "String", 0},
      {{}, "", 0},
      // Only one level is opened.
      {{Type::union_of({a, Type::union_of({b, c})})}, "A | B | C", 2},
  };
  for (const Case& c : cases) {
    Type u = make_union(c.inputs);
    EXPECT_EQ(u.str(), c.text);
    if (c.members) {
      ASSERT_TRUE(u.is(TypeKind::Union));
      EXPECT_EQ(u.items().size(), c.members);
    }
  }
  EXPECT_TRUE(make_union({}).is(TypeKind::Union));
}

// Past a few members a union finds equal members by a hash of their shape:
// records of the same field names in any order meet, the same names with
// other field types stay apart, and the first of equals keeps its place. A
// literal of thousands of records of different shapes compared every pair,
// and so did a tagged union of thousands: one field name, a tag apiece.
TEST(MakeUnion, LargeUnionsKeepTheFirstOfEqualsInOrder) {
  using testing::ilit, testing::lit, testing::rec;
  auto record_of = [](const std::string& name, Type field) {
    RecordFields f;
    f.insert_or_assign(name, std::move(field));
    return Type::record(std::move(f));
  };
  TypeList inputs, expected;
  const int n = 60000;
  for (int i = 0; i < n; ++i) {
    inputs.push_back(record_of("a" + std::to_string(i), Type::int32()));
    expected.push_back(inputs.back());
  }
  for (int i = 0; i < n; i += 7) inputs.push_back(record_of("a" + std::to_string(i), Type::int32()));
  for (int i = 0; i < n; i += 5) {
    inputs.push_back(record_of("a" + std::to_string(i), Type::string()));
    expected.push_back(inputs.back());
  }
  for (int i = 0; i < n / 3; ++i) {
    inputs.push_back(record_of("kind", lit(("k" + std::to_string(i)).c_str())));
    expected.push_back(inputs.back());
  }
  for (int i = 0; i < n / 3; i += 11) inputs.push_back(record_of("kind", lit(("k" + std::to_string(i)).c_str())));
  inputs.push_back(rec({{"x", Type::int32()}, {"y", Type::string()}}));
  expected.push_back(inputs.back());
  inputs.push_back(rec({{"y", Type::string()}, {"x", Type::int32()}}));
  for (int i = 0; i < 100; ++i) {
    inputs.push_back(ilit(i % 40));
    inputs.push_back(lit(i % 2 ? "odd" : "even"));
    if (i < 40) expected.push_back(ilit(i));
    if (i < 2) expected.push_back(lit(i % 2 ? "odd" : "even"));
  }
  auto start = std::chrono::steady_clock::now();
  Type u = make_union(inputs);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(u.is(TypeKind::Union));
  ASSERT_EQ(u.items().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_TRUE(u.items()[i].eq(expected[i])) << i;
  // Far above the linear time, far below the pairwise one.
  EXPECT_LT(seconds, 10.0);
}

}  // namespace
}  // namespace kiv::check
