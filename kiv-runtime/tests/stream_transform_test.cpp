/*
 * Checks stream stages, combinators and consumers by feeding them scripted sources and comparing
 * what comes out as display text, with an error item written as "!message". Stages are lazy, so a
 * test builds one over a source and then drains it with pull_all, while consumers drain the stream
 * themselves and return a value. A Probe shared with the source counts the pulls and records the
 * close, and it outlives the stream so that both can be read afterwards. Callbacks are declared
 * outside the scope of the streams that use them, because a Callback checks on destruction that
 * its closure's reference count is back at one.
 */
#include "stream_test_support.hpp"

using namespace kiv::rt;
using namespace kiv::rt::test;

namespace {

using Strings = std::vector<std::string>;

// Callbacks shared by the tables.
TaggedVal* plus_ten(TaggedVal* v, int32_t) { return i32(int_of(v) + 10); }
// Answers with a real Boolean, which the strict filter needs before it keeps an item.
TaggedVal* is_odd(TaggedVal* v, int32_t) { return kiv_box_bool(int_of(v) % 2 != 0); }
TaggedVal* below_three(TaggedVal* v, int32_t) { return kiv_box_bool(int_of(v) < 3); }
// Yields the number 1, which is truthy but no Boolean: filter drops the item, while takeWhile goes
// on.
TaggedVal* returns_one(TaggedVal*, int32_t) { return i32(1); }
TaggedVal* index_of(TaggedVal*, int32_t ix) { return i32(ix); }
// Yields an array of v copies of v, so 2 gives [2, 2] and 0 gives an empty array that adds nothing
// to flatMap's output. The value must not be negative, since it is cast to an unsigned size.
TaggedVal* repeat_n(TaggedVal* v, int32_t) {
  std::vector<int32_t> out(static_cast<size_t>(int_of(v)), int_of(v));
  return ints(out);
}
// A string is no array, so flatMap must yield nothing for it rather than pass it through.
TaggedVal* not_array(TaggedVal*, int32_t) { return str("x"); }

struct TransformCase {
  const char* name;
  std::vector<Step> input;
  // Takes the source and the callback's closure, which is null when fn is empty. The entry points
  // that need a callback fit this signature directly; the others are wrapped in a lambda that
  // supplies their own argument.
  std::function<TaggedVal*(const TaggedVal* s, const void* fn)> build;
  Callback::Fn1 fn;
  Strings expected;
  // Compared for equality, so pulling too little fails as well as pulling too much, and 0 is a
  // real expectation: take 0 must end without touching its source.
  int max_pulls = -1;  // -1: not checked
};

// Errors pass through a stage without counting as items. With take 2 over 1, error, 2, 3 the
// output is 1, the error and 2 after three pulls, and the 3 stays unread. takeWhile needs three
// pulls as well, because it must read the 3 that fails the test before it can end.
TEST(StreamTransforms, Table) {
  const TransformCase cases[] = {
      {"map passes errors in order", {I(1), E("e"), I(2)}, kiv_stream_map, plus_ten, {"11", "!e", "12"}},
      {"map without a callback yields null",
       {I(1), I(2)},
       [](auto s, auto) { return kiv_stream_map(s, nullptr); },
       nullptr,
       {"null", "null"}},
      {"filter is strict", {I(1), I(2), I(3), E("e"), I(5)}, kiv_stream_filter, is_odd, {"1", "3", "!e", "5"}},
      {"filter drops non-Boolean true", {I(1)}, kiv_stream_filter, returns_one, {}},
      {"map indexes from 0", {I(7), I(8), I(9)}, kiv_stream_map, index_of, {"0", "1", "2"}},
      {"filter indexes every item tested",
       {I(7), I(8), I(9)},
       kiv_stream_filter,
       [](TaggedVal*, int32_t ix) { return kiv_box_bool(ix != 1); },
       {"7", "9"}},
      {"take stops pulling",
       {I(1), I(2), I(3), I(4)},
       [](auto s, auto) { return kiv_stream_take(s, 2); },
       nullptr,
       {"1", "2"},
       2},
      {"take 0 never reads", {I(1)}, [](auto s, auto) { return kiv_stream_take(s, 0); }, nullptr, {}, 0},
      {"take does not count errors",
       {I(1), E("e"), I(2), I(3)},
       [](auto s, auto) { return kiv_stream_take(s, 2); },
       nullptr,
       {"1", "!e", "2"},
       3},
      {"drop skips", {I(1), I(2), I(3)}, [](auto s, auto) { return kiv_stream_drop(s, 2); }, nullptr, {"3"}},
      {"drop keeps skipping after an error",
       {I(1), E("e"), I(2), I(3)},
       [](auto s, auto) { return kiv_stream_drop(s, 2); },
       nullptr,
       {"!e", "3"}},
      {"drop -3 passes all", {I(1), I(2)}, [](auto s, auto) { return kiv_stream_drop(s, -3); }, nullptr, {"1", "2"}},
      {"takeWhile stops for good", {I(1), I(2), I(3), I(1)}, kiv_stream_take_while, below_three, {"1", "2"}, 3},
      {"takeWhile is loose", {I(5), I(6)}, kiv_stream_take_while, returns_one, {"5", "6"}},
      {"dropWhile", {I(1), I(2), I(3), I(1)}, kiv_stream_drop_while, below_three, {"3", "1"}},
      {"dropWhile passes errors while dropping", {I(1), E("e"), I(4)}, kiv_stream_drop_while, below_three, {"!e", "4"}},
      {"flatMap",
       {I(2), I(0), I(1), E("e"), I(3)},
       kiv_stream_flat_map,
       repeat_n,
       {"2", "2", "1", "!e", "3", "3", "3"}},
      {"flatMap skips non-arrays", {I(1), I(2)}, kiv_stream_flat_map, not_array, {}},
      {"flatten",
       {Step::item([] {
          // Arrays are built inside a step so that each pull makes a new one. The string and the
          // empty array that follow contribute no items to the flattened output.
          return ints({1, 2});
        }),
        S("skip"), Step::item([] { return ints({}); }), Step::item([] { return ints({3}); })},
       [](auto s, auto) { return kiv_stream_flatten(s); },
       nullptr,
       {"1", "2", "3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto probe = std::make_shared<Probe>();
    std::unique_ptr<Callback> cb;
    // A case without a function leaves cb null, and the stage is then built with a null closure,
    // which is what the map case yielding null relies on.
    if (c.fn) cb = std::make_unique<Callback>(c.fn);
    {
      // The source and the stage live in an inner block, so both handles are gone before the close
      // is checked and before cb is destroyed at the end of the iteration.
      OwnedVal src(script(c.input, probe));
      OwnedVal stage(c.build(src.get(), cb ? cb->fn() : nullptr));
      EXPECT_EQ(pull_all(stage.get()), c.expected);
      if (c.max_pulls >= 0) {
        EXPECT_EQ(probe->pulls, c.max_pulls);
      }
    }
    // Holds even for take 0, which pulls nothing: closing does not depend on the source having
    // been read to its end.
    EXPECT_TRUE(probe->closed);
  }
}

// Once 3 has failed the test, the later 1 and 0 pass through although they are below three. The
// callback runs for 1, 2 and 3, hence three calls for five items.
TEST(StreamTransforms, DropWhileCallsItsCallbackUntilTheFirstFalse) {
  Callback cb(below_three);
  OwnedVal src(script({I(1), I(2), I(3), I(1), I(0)}));
  OwnedVal s(kiv_stream_drop_while(src.get(), cb.fn()));
  EXPECT_EQ(pull_all(s.get()), (Strings{"3", "1", "0"}));
  EXPECT_EQ(cb.calls(), 3);
}

TEST(StreamTransforms, ZipWithEndsWithItsArrayAndLeavesTheRestUnread) {
  // Packs both arguments and the index into one number, so a single result shows which values were
  // paired and at which index.
  Callback pair([](TaggedVal* a, TaggedVal* b, int32_t ix) { return i32(int_of(a) * 100 + int_of(b) * 10 + ix); });
  auto probe = std::make_shared<Probe>();
  OwnedVal other(ints({1, 2}));
  OwnedVal src(script({I(1), E("e"), I(2), I(3)}, probe));
  OwnedVal z(kiv_stream_zip_with(src.get(), other.get(), pair.fn()));
  // The error uses up neither an array element nor an index: 1 pairs with 1 at index 0 for 110,
  // then 2 pairs with 2 at index 1 for 221.
  EXPECT_EQ(pull_all(z.get()), (Strings{"110", "!e", "221"}));
  // Pulls the 1, the error and the 2. The array is then used up, so the stage ends without reading
  // the 3.
  EXPECT_EQ(probe->pulls, 3);
  OwnedVal src2(script({I(1)}));
  // A null array counts as an empty one, so the zipped stream ends at once.
  OwnedVal empty(kiv_stream_zip_with(src2.get(), nullptr, pair.fn()));
  EXPECT_TRUE(pull_all(empty.get()).empty());
}

// A stage built over an error value becomes a stream of that one error, while a number or null
// gives an empty stream. A failed source therefore shows its message at the end of a chain instead
// of faulting.
TEST(StreamTransforms, StagesOverNonStreams) {
  OwnedVal err(make_error_tagged("gone"));
  OwnedVal num(i32(3));
  // The unary plus turns each lambda into a plain function pointer, which gives the braced list
  // the single element type that the loop needs.
  for (auto build : {+[](const TaggedVal* s) { return kiv_stream_take(s, 5); },
                     +[](const TaggedVal* s) { return kiv_stream_flatten(s); },
                     +[](const TaggedVal* s) { return kiv_stream_lines(s, 0); },
                     +[](const TaggedVal* s) { return kiv_stream_pairwise(s); },
                     +[](const TaggedVal* s) { return kiv_stream_gunzip(s); },
                     +[](const TaggedVal* s) { return kiv_stream_csv_rows(s, 0); },
                     +[](const TaggedVal* s) { return kiv_stream_files(s); }}) {
    OwnedVal a(build(err.get()));
    EXPECT_EQ(pull_all(a.get()), Strings{"!gone"});
    OwnedVal b(build(num.get()));
    EXPECT_TRUE(pull_all(b.get()).empty());
    OwnedVal c(build(nullptr));
    EXPECT_TRUE(pull_all(c.get()).empty());
  }
}

struct CombinatorCase {
  const char* name;
  std::function<TaggedVal*()> build;
  Strings expected;
  // Bounds the number of outcomes pulled, errors included. The endless cases need it: count, cycle
  // and repeat -1 would otherwise run on to the default of 64.
  size_t limit = 64;
};

TEST(StreamCombinators, Table) {
  const CombinatorCase cases[] = {
      {"concat of an empty first",
       [] {
         // The handles are released when this lambda returns, before anything is pulled, so the
         // combinator has to hold its inputs by itself. The other builders here rely on the same.
         OwnedVal a(script({})), b(script({I(1), E("e"), I(2)}));
         return kiv_stream_concat(a.get(), b.get());
       },
       {"1", "!e", "2"}},
      {"count from 5 by 2", [] { return kiv_stream_count(5, 2); }, {"5", "7", "9"}, 3},
      {"repeat 0",
       [] {
         OwnedVal v(i32(4));
         return kiv_stream_repeat(v.get(), 0);
       },
       {}},
      {"repeat 3",
       [] {
         OwnedVal v(str("r"));
         return kiv_stream_repeat(v.get(), 3);
       },
       {"r", "r", "r"}},
      {"repeat -1 is endless",
       [] {
         OwnedVal v(i32(1));
         return kiv_stream_repeat(v.get(), -1);
       },
       {"1", "1", "1", "1"},
       4},
      {"cycle of empty",
       [] {
         // An empty array must end the stream, since there is no item that going round again could
         // ever produce.
         OwnedVal a(ints({}));
         return kiv_stream_cycle(a.get());
       },
       {}},
      {"cycle",
       [] {
         OwnedVal a(ints({1, 2}));
         return kiv_stream_cycle(a.get());
       },
       {"1", "2", "1", "2", "1"},
       5},
      {"sliding 3",
       [] {
         OwnedVal s(script({I(1), I(2), I(3), I(4), I(5)}));
         return kiv_stream_sliding(s.get(), 3);
       },
       {"[1, 2, 3]", "[2, 3, 4]", "[3, 4, 5]"}},
      {"sliding keeps its window across errors",
       [] {
         // The error is passed on at once and the 1 stays in the window, so the next item
         // completes [1, 2].
         OwnedVal s(script({I(1), E("e"), I(2), I(3)}));
         return kiv_stream_sliding(s.get(), 2);
       },
       {"!e", "[1, 2]", "[2, 3]"}},
      {"sliding 0 acts as 1",
       [] {
         OwnedVal s(script({I(1), I(2)}));
         return kiv_stream_sliding(s.get(), 0);
       },
       {"[1]", "[2]"}},
      {"sliding over too few",
       [] {
         OwnedVal s(script({I(1), I(2)}));
         return kiv_stream_sliding(s.get(), 3);
       },
       {}},
      {"pairwise",
       [] {
         OwnedVal s(script({I(1), I(2), E("e"), I(3), I(4)}));
         return kiv_stream_pairwise(s.get());
       },
       {"[1, 2]", "!e", "[2, 3]", "[3, 4]"}},
      {"pairwise of one",
       [] {
         OwnedVal s(script({I(1)}));
         return kiv_stream_pairwise(s.get());
       },
       {}},
      {"dedup",
       [] {
         // The float 1.0 equals the integer 1 and is dropped. The error does not reset the
         // comparison, so the 2 after it is dropped too, while the last 1 differs from its
         // neighbour and stays.
         OwnedVal s(script({I(1), I(1), Step::item([] { return kiv_box_float64(1.0); }), I(2), E("e"), I(2), I(1)}));
         return kiv_stream_dedup(s.get());
       },
       {"1", "2", "!e", "1"}},
      {"intersperse",
       [] {
         // The separator goes in front of each item after the first, not in front of an error, so
         // it comes between the error and "c".
         OwnedVal s(script({S("a"), S("b"), E("e"), S("c")})), sep(str("s"));
         return kiv_stream_intersperse(s.get(), sep.get());
       },
       {"a", "s", "b", "!e", "s", "c"}},
      {"intersperse of one",
       [] {
         OwnedVal s(script({S("a")})), sep(str("s"));
         return kiv_stream_intersperse(s.get(), sep.get());
       },
       {"a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OwnedVal s(c.build());
    EXPECT_EQ(pull_all(s.get(), c.limit), c.expected);
  }
}

TEST(StreamCombinators, ConcatClosesTheFirstAsSoonAsItEnds) {
  auto first = std::make_shared<Probe>(), second = std::make_shared<Probe>();
  OwnedVal a(script({I(1)}, first)), b(script({I(2), I(3)}, second));
  OwnedVal c(kiv_stream_concat(a.get(), b.get()));
  // Two outcomes are enough to cross from the first stream into the second, yet leave the 3 and
  // the second's end unread.
  EXPECT_EQ(pull_all(c.get(), 2), (Strings{"1", "2"}));
  // The handle a is still alive here, so the close comes from concat reaching the end of the first
  // stream, not from a release.
  EXPECT_TRUE(first->closed);
  EXPECT_FALSE(second->closed);
}

// Repeating hands out a new reference to the same array, not a deep copy, so both items and the
// original point to one payload.
TEST(StreamCombinators, RepeatedArraysShareOnePayload) {
  OwnedVal arr(ints({1}));
  OwnedVal r(kiv_stream_repeat(arr.get(), 2));
  StreamBox* box = stream_box_of(r.get());
  ReadOutcome a = pull_tagged(box), b = pull_tagged(box);
  EXPECT_EQ(a.item->payload, b.item->payload);
  EXPECT_EQ(a.item->payload, arr.get()->payload);
  // A pulled item belongs to whoever pulled it, so the two are released here one by one.
  kiv_tagged_release(a.item);
  kiv_tagged_release(b.item);
}

// ---- consumers ------------------------------------------------------------------

struct ConsumeCase {
  const char* name;
  std::vector<Step> input;
  TaggedVal* (*op)(const TaggedVal*, const void*);
  Callback::Fn1 fn;
  std::string expected;  // display text, or "!message" for an error value
  // Callback runs and source pulls differ when the last pull brings the end or an error, for which
  // the callback is not run: for over two items makes 2 calls and 3 pulls.
  int calls;
  int pulls;
};

// Marks an error value with "!", so that an error "bad" cannot pass for a string result "bad".
std::string outcome_text(const TaggedVal* v) { return is_error_value(v) ? "!" + error_message(v) : show(v); }

// The consumers judge callback results differently: while goes on at the number 0, whereas some
// takes null as a miss and an empty string as a hit. An error ends the run only if it is reached,
// so some over 1, 2, error is true when 2 matches.
TEST(StreamConsumers, Table) {
  auto is = [](int32_t want) { return [want](TaggedVal* v, int32_t) { return kiv_box_bool(int_of(v) == want); }; };
  // Runs f on every call, so each call returns a box of its own.
  auto yields = [](std::function<TaggedVal*()> f) { return [f](TaggedVal*, int32_t) { return f(); }; };
  const ConsumeCase cases[] = {
      {"for visits all", {I(1), I(2)}, kiv_stream_for, is(0), "null", 2, 3},
      {"for stops at an error", {I(1), I(2), E("bad"), I(3)}, kiv_stream_for, is(0), "!bad", 2, 3},
      {"while stops at false", {I(1), I(2), I(3)}, kiv_stream_while, below_three, "null", 3, 3},
      {"while counts 0 as true", {I(1), I(2)}, kiv_stream_while, yields([] { return i32(0); }), "null", 2, 3},
      {"some over empty", {}, kiv_stream_some, is(1), "false", 0, 1},
      {"some finds", {I(1), I(2), I(3)}, kiv_stream_some, is(2), "true", 2, 2},
      {"some before an error", {I(1), I(2), E("bad")}, kiv_stream_some, is(2), "true", 2, 2},
      {"some meets the error", {I(1), I(2), E("bad")}, kiv_stream_some, is(9), "!bad", 2, 3},
      {"some with null is false", {I(1)}, kiv_stream_some, yields([] { return nullptr; }), "false", 1, 2},
      {"some with empty string is true", {I(1)}, kiv_stream_some, yields([] { return str(""); }), "true", 1, 1},
      {"every over empty", {}, kiv_stream_every, is(1), "true", 0, 1},
      {"every stops at false", {I(1), I(2), I(1)}, kiv_stream_every, is(1), "false", 2, 2},
      {"find over empty", {}, kiv_stream_find, is(1), "null", 0, 1},
      {"find returns the item",
       {S("a"), S("b"), S("c")},
       kiv_stream_find,
       [](TaggedVal* v, int32_t) { return kiv_box_bool(show(v) == "b"); },
       "b",
       2,
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto probe = std::make_shared<Probe>();
    Callback cb(c.fn);
    {
      OwnedVal s(script(c.input, probe));
      // The result is rendered inside the block, while r still owns it. The counts are read after
      // the stream has been released.
      OwnedVal r(c.op(s.get(), cb.fn()));
      EXPECT_EQ(outcome_text(r.get()), c.expected);
    }
    EXPECT_EQ(cb.calls(), c.calls);
    EXPECT_EQ(probe->pulls, c.pulls);
    EXPECT_TRUE(probe->closed);
  }
}

TEST(StreamConsumers, Reduce) {
  Callback add([](TaggedVal* acc, TaggedVal* v, int32_t) { return i32(int_of(acc) + int_of(v)); });
  OwnedVal s(script({I(1), I(2), I(3)}));
  // The initial value goes in as a bare box that the test does not release afterwards, unlike the
  // stream and the result, which have owners here.
  OwnedVal sum(kiv_stream_reduce(s.get(), i32(0), add.fn()));
  EXPECT_EQ(show(sum.get()), "6");
  OwnedVal empty(script({}));
  OwnedVal init(kiv_stream_reduce(empty.get(), str("init"), add.fn()));
  EXPECT_EQ(show(init.get()), "init");
  OwnedVal bad(script({I(1), E("bad")}));
  // The error replaces the sum reached so far, so the 1 already added is not returned.
  OwnedVal failed(kiv_stream_reduce(bad.get(), i32(0), add.fn()));
  EXPECT_EQ(error_message(failed.get()), "bad");
  OwnedVal err(make_error_tagged("gone"));
  // With an error value in place of a stream, that error is the result and the initial value does
  // not appear.
  OwnedVal passed(kiv_stream_reduce(err.get(), str("dropped"), add.fn()));
  EXPECT_EQ(error_message(passed.get()), "gone");
}

TEST(StreamConsumers, EveryStopsOverAnEndlessCount) {
  Callback small([](TaggedVal* v, int32_t) { return kiv_box_bool(int_of(v) < 1000); });
  OwnedVal count(kiv_stream_count(0, 1));
  OwnedVal r(kiv_stream_every(count.get(), small.fn()));
  EXPECT_EQ(show(r.get()), "false");
  // The values 0 to 999 pass and 1000 fails, which makes 1001 calls. The count has no end, so only
  // stopping at the first false lets this test finish.
  EXPECT_EQ(small.calls(), 1001);
}

}  // namespace
