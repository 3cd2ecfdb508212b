/*
 * Table-driven checks of overload choice: whether a candidate can take the arguments, what a
 * conversion costs, which candidate wins by specificity or by cost, and how candidates and
 * arguments are printed. Arguments travel as optional types, where std::nullopt is an argument
 * with no type of its own; it prints as "<function>". Tables stream the type, name or count, so a
 * failure points to its row.
 */
#include "overload.hpp"

#include <gtest/gtest.h>

#include "test_types.hpp"

namespace kiv::check {
namespace {

using namespace testing;

TEST(CandidateAccepts, CountsAndArgumentKinds) {
  // The last argument is the number of required parameters, so the String is optional here. One
  // argument is enough, three are too many, and none is accepted only when the call is partial.
  Candidate opt{1, Type::function({Type::int32(), Type::string()}, Type::null(), std::nullopt, 1)};
  // An array parameter also takes an iterator, judged by its element: Iterator<Int32> fits Int64[]
  // but not String[].
  Candidate longs{2, fn({arr(Type::int64())}, Type::null())};
  Candidate strings{3, fn({arr(Type::string())}, Type::null())};
  Candidate callback{4, fn({fn({Type::int32()}, Type::int32())}, Type::null())};
  Candidate plain{5, fn({Type::int32()}, Type::null())};
  Candidate not_fn{6, Type::int32()};
  struct Case {
    Candidate c;
    ArgTypes args;
    bool partial;
    bool accepts;
  };
  const Case cases[] = {
      {opt, {Type::int32()}, false, true},
      {opt, {}, false, false},
      {opt, {}, true, true},
      {opt, {Type::int32(), Type::string(), Type::string()}, false, false},
      {longs, {Type::iterator(Type::int32())}, false, true},
      {strings, {Type::iterator(Type::int32())}, false, false},
      {callback, {std::nullopt}, false, true},
      {plain, {std::nullopt}, false, false},
      {plain, {Type::string()}, false, false},
      {not_fn, {}, false, false},
  };
  for (const Case& c : cases) {
    // The count comes from the row's own list, so the facts and the argument types cannot
    // disagree.
    CallFacts facts{c.args.size(), c.partial, nullptr, false};
    EXPECT_EQ(candidate_accepts(facts, c.args, c.c), c.accepts) << c.c.ty << " with " << c.args.size();
  }
}

TEST(ConversionCost, RanksAndFamilies) {
  struct Case {
    std::optional<Type> arg;
    Type param;
    unsigned cost;
  };
  // Lower is better. Steps among signed integers stay in single digits, a change of signedness
  // costs 10, integer to float about 20 and float to integer 30. Unrelated types and untyped
  // arguments cost 50.
  const Case cases[] = {
      {Type::int32(), Type::int64(), 2},    {Type::int32(), Type::float64(), 21}, {Type::int32(), Type::float32(), 20},
      {Type::int32(), Type::uint32(), 10},  {Type::int64(), Type::int32(), 1},    {Type::int8(), Type::int64(), 4},
      {Type::float64(), Type::int32(), 30}, {Type::int32(), Type::int32(), 0},    {std::nullopt, Type::int32(), 50},
      {Type::string(), Type::int32(), 50},
  };
  for (const Case& c : cases) EXPECT_EQ(conversion_cost(c.arg, c.param), c.cost) << c.param;
}

TEST(OverloadStages, SpecificityAndCost) {
  Candidate longs{1, fn({Type::int64()}, Type::null())};
  Candidate floats{2, fn({Type::float64()}, Type::null())};
  ArgTypes int_arg = {Type::int32()};
  std::vector<Candidate> both = {longs, floats};
  // By the table above, Int32 costs 2 as Int64 and 21 as Float64, so the Int64 candidate wins.
  EXPECT_TRUE(dominates_by_cost(both, int_arg, longs));
  EXPECT_FALSE(dominates_by_cost(both, int_arg, floats));

  Candidate generic{3, fn({var(9001)}, Type::null())};
  Candidate ints{4, fn({Type::int32()}, Type::null())};
  std::vector<Candidate> gi = {generic, ints};
  // A type variable as parameter is less specific than a concrete Int32.
  EXPECT_TRUE(is_most_specific(gi, 1, nullptr, false, ints));
  EXPECT_FALSE(is_most_specific(gi, 1, nullptr, false, generic));

  // Equally cheap everywhere: neither dominates, the call stays ambiguous.
  Candidate a{5, fn({Type::int64()}, Type::null())};
  // Only the return type differs from the candidate above, and that does not break the tie.
  Candidate b{6, fn({Type::int64()}, Type::string())};
  std::vector<Candidate> ab = {a, b};
  EXPECT_FALSE(dominates_by_cost(ab, int_arg, a));
  EXPECT_FALSE(dominates_by_cost(ab, int_arg, b));
}

TEST(OverloadTexts, SignaturesBulletsAndArguments) {
  Type f = Type::function({Type::int32(), Type::string()}, Type::null(), std::nullopt, 1);
  EXPECT_EQ(f.str(), "(Int32, String?) => Null");
  // str() marks an optional parameter with a question mark; signature_text leaves the mark out.
  EXPECT_EQ(signature_text(f), "(Int32, String) => Null");
  EXPECT_EQ(signature_text(Type::int32()), "Int32");
  EXPECT_EQ(candidate_bullet_line({1, f}), "  \u2022 (Int32, String) => Null");
  EXPECT_EQ(argument_text(Type::int32()), "Int32");
  EXPECT_EQ(argument_text(std::nullopt), "<function>");
}

TEST(OverloadTexts, LibraryNameSets) {
  for (const char* n : {"map", "for", "intersperse", "dropWhile", "zipWith"}) EXPECT_TRUE(is_iter_adapter_name(n)) << n;
  // Case matters: "map" is in the set, "Map" is not.
  for (const char* n : {"collect", "lines", "Map", "forEach"}) EXPECT_FALSE(is_iter_adapter_name(n)) << n;
  for (const char* n : {"lines", "writeStream", "linesMax", "promise"}) EXPECT_TRUE(is_stream_method_name(n)) << n;
  for (const char* n : {"map", "read"}) EXPECT_FALSE(is_stream_method_name(n)) << n;
}

}  // namespace
}  // namespace kiv::check
