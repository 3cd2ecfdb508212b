/*
 * Checks what stream consumers return and when a stream is closed, and how stages call the
 * functions given to them. Scripted sources play a fixed list of items, and a shared probe records
 * how often a source was pulled and whether it was closed, even after the stream itself is gone.
 * Stages and consumers borrow the stream they are given, so each one is held by an owner in the
 * test; the one that takes its argument over has a test of its own.
 */
#include "stream_test_support.hpp"

using namespace kiv::rt;
using namespace kiv::rt::test;

namespace {

TEST(StreamTerminals, CollectAndReadTextJoinItemBytes) {
  // A String, a byte array and an Int32 contribute text, bytes and display text.
  OwnedVal s(script({S("a"), Step::item([] { return bytes("b"); }), I(5)}));
  OwnedVal collected(kiv_stream_collect(s.get()));
  ASSERT_EQ(collected.get()->tag, KIV_TAG_ARRAY);
  EXPECT_EQ(pull_bytes(nullptr), "");
  std::string got;
  append_item_line_bytes(got, collected.get());
  EXPECT_EQ(got, "ab5");

  OwnedVal t(script({B("x\xff"), S("y")}));
  OwnedVal text(kiv_stream_read_text(t.get()));
  // The byte ff is no valid UTF-8 and comes out as one replacement character, while the text
  // around it is kept.
  EXPECT_EQ(show(text.get()), "x\xEF\xBF\xBDy");
}

// Each consumer has its own empty answer for null and for a value that is no stream. An error
// value is different: it comes back as an error with its message, so a failed open can be passed
// straight on to a consumer.
TEST(StreamTerminals, NonStreamArguments) {
  OwnedVal err(make_error_tagged("boom"));
  // Built by hand to have the error type but no message, which brings out the fallback text
  // "stream error".
  KivMap* bare = kiv_map_alloc(0, 0);
  map_set_text(bare, "type", "error");
  OwnedVal no_message(alloc_tagged(KIV_TAG_MAP, ptr_payload(bare)));
  OwnedVal number(i32(7));

  struct Case {
    const char* name;
    std::function<TaggedVal*(const TaggedVal*)> op;
    std::string on_null;  // display text for a non-stream, non-error argument
  };
  const Case cases[] = {
      {"read", kiv_stream_read, "null"},
      {"collect", kiv_stream_collect, "[]"},
      {"read_text", kiv_stream_read_text, ""},
      {"drain", kiv_stream_drain, "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OwnedVal a(c.op(nullptr));
    EXPECT_EQ(show(a.get()), c.on_null);
    OwnedVal b(c.op(number.get()));
    EXPECT_EQ(show(b.get()), c.on_null);
    OwnedVal e(c.op(err.get()));
    EXPECT_EQ(error_message(e.get()), "boom");
    OwnedVal f(c.op(no_message.get()));
    EXPECT_EQ(error_message(f.get()), "stream error");
  }
}

// One call takes one item, whatever it is. Null is therefore not proof of the end: the first read
// returns it for a String although four items remain.
TEST(StreamTerminals, ReadGivesChunksAndKeepsTheStreamOpen) {
  auto probe = std::make_shared<Probe>();
  OwnedVal s(script({S("line"), Step::item([] { return ints({1, 2}); }), B("xyz"), E("bad"), B("q")}, probe));
  OwnedVal r1(kiv_stream_read(s.get()));  // a String item: null, consumed
  EXPECT_EQ(r1.get(), nullptr);
  OwnedVal r2(kiv_stream_read(s.get()));  // an Int32 array: an empty byte array
  ASSERT_NE(r2.get(), nullptr);
  EXPECT_EQ(payload_ptr<ArrayHeader>(r2.get())->length, 0u);
  OwnedVal r3(kiv_stream_read(s.get()));
  EXPECT_EQ(pull_bytes(nullptr), "");
  std::string b3;
  append_item_line_bytes(b3, r3.get());
  EXPECT_EQ(b3, "xyz");
  OwnedVal r4(kiv_stream_read(s.get()));
  EXPECT_EQ(error_message(r4.get()), "bad");
  // The error before this was an ordinary item, so the read goes on to the chunk behind it.
  OwnedVal r5(kiv_stream_read(s.get()));
  EXPECT_NE(r5.get(), nullptr);
  EXPECT_FALSE(probe->closed);
}

// Two pulls are the item "a" and the error; the third item is never asked for. The consumer closes
// the source itself although the test still holds it, so a later read finds nothing.
TEST(StreamTerminals, FirstErrorStopsCollectAndDrainAndClosesTheStream) {
  for (auto op : {kiv_stream_collect, kiv_stream_read_text, kiv_stream_drain}) {
    auto probe = std::make_shared<Probe>();
    OwnedVal s(script({S("a"), E("broken"), S("never")}, probe));
    OwnedVal r(op(s.get()));
    EXPECT_EQ(error_message(r.get()), "broken");
    EXPECT_EQ(probe->pulls, 2);
    EXPECT_TRUE(probe->closed);
    OwnedVal again(kiv_stream_read(s.get()));
    EXPECT_EQ(again.get(), nullptr);
  }
}

TEST(StreamTerminals, CloseTwiceIsHarmlessAndReleaseClosesOnce) {
  auto probe = std::make_shared<Probe>();
  TaggedVal* s = script({S("a")}, probe);
  // Closing gives up the source but not the value: the box stays usable and still needs its
  // release below.
  EXPECT_EQ(kiv_stream_close(s), nullptr);
  EXPECT_EQ(kiv_stream_close(s), nullptr);
  EXPECT_TRUE(probe->closed);
  EXPECT_EQ(kiv_stream_read(s), nullptr);
  kiv_tagged_release(s);

  auto dropped = std::make_shared<Probe>();
  kiv_tagged_release(script({S("a")}, dropped));  // never read: closed when dropped
  EXPECT_TRUE(dropped->closed);
}

// With a limit of 10 and nothing to drop, both stages pass items through unchanged, so only the
// closing is under test.
TEST(StreamTerminals, ClosingTheOuterStageClosesTheChainFromTheOutsideIn) {
  auto probe = std::make_shared<Probe>();
  OwnedVal src(script({I(1), I(2), I(3)}, probe));
  OwnedVal lines(kiv_stream_take(src.get(), 10));
  OwnedVal outer(kiv_stream_drop(lines.get(), 0));
  // Stops after one item, leaving 2 and 3 unread, so the source can't have closed by running dry.
  EXPECT_EQ(pull_all(outer.get(), 1), std::vector<std::string>{"1"});
  kiv_stream_close(outer.get());
  EXPECT_TRUE(probe->closed);  // although `src` and `lines` are still referenced
  // The middle stage was closed along with the outer one and gives nothing, though two items were
  // left.
  EXPECT_TRUE(pull_all(lines.get()).empty());
}

// Three pulls for two items: the last one learns that the stream has ended. The argument goes in
// without an owner, as the call releases it.
TEST(StreamTerminals, DriveOwnedReleasesItsArgument) {
  auto probe = std::make_shared<Probe>();
  EXPECT_EQ(kiv_stream_drive_owned(script({I(1), I(2)}, probe)), nullptr);
  EXPECT_EQ(probe->pulls, 3);
  EXPECT_TRUE(probe->closed);
}

// In the collected text an exclamation mark stands before an error's message. The fault on item 2
// takes only that item's place and 3 still follows, whereas kiv_stream_for ends at the fault and
// returns it. Either way the message is the stream's own and not the text given to runtime_fault.
TEST(StreamCallbacks, AFaultInsideABoundaryBecomesAnErrorItem) {
  Callback boom([](TaggedVal* item, int32_t) -> TaggedVal* {
    if (int_of(item) == 2) runtime_fault("Runtime error: no");
    return kiv_tagged_clone(item);
  });
  OwnedVal src(script({I(1), I(2), I(3)}));
  OwnedVal mapped(kiv_stream_map(src.get(), boom.fn()));
  std::vector<std::string> got;
  in_boundary([&]() -> TaggedVal* {
    got = pull_all(mapped.get());
    return nullptr;
  });
  EXPECT_EQ(got, (std::vector<std::string>{"1", "!stream transform faulted", "3"}));
  OwnedVal src2(script({I(1), I(2), I(3)}));
  OwnedVal r(in_boundary([&] { return kiv_stream_for(src2.get(), boom.fn()); }));
  EXPECT_EQ(error_message(r.get()), "stream transform faulted");
}

TEST(StreamCombinators, CountWrapsIntoNegativeInt32Values) {
  // The count wraps into negative Int32 values past 2^31.
  OwnedVal start(kiv_stream_count(2147483646, 1));
  // The count has no end of its own; the limit of 3 makes it finite and stops just past the wrap.
  OwnedVal three(kiv_stream_take(start.get(), 3));
  EXPECT_EQ(pull_all(three.get()), (std::vector<std::string>{"2147483646", "2147483647", "-2147483648"}));
}

// The same closure is passed bare and inside a Function box, and both have to double 1 and 4.
TEST(StreamCallbacks, FunctionBoxesAndBareClosuresAreBothAccepted) {
  Callback twice([](TaggedVal* item, int32_t) { return i32(int_of(item) * 2); });
  TaggedVal* fn_box = alloc_tagged(KIV_TAG_FUNCTION, ptr_payload(twice.fn()));
  for (const void* fn : {static_cast<const void*>(twice.fn()), static_cast<const void*>(fn_box)}) {
    OwnedVal src(script({I(1), I(4)}));
    OwnedVal m(kiv_stream_map(src.get(), fn));
    EXPECT_EQ(pull_all(m.get()), (std::vector<std::string>{"2", "8"}));
  }
  // Frees the box alone, since the closure in its payload belongs to `twice`.
  kiv_tagged_free_box(fn_box);
}

// No function (a null pointer, or a Function box without a closure): every
// call yields null, so map gives nulls and the consumers judge null.
TEST(StreamCallbacks, NoFunctionYieldsNullForEveryCall) {
  // Lives on the stack and owns nothing, so it needs no release.
  TaggedVal empty_fn{KIV_TAG_FUNCTION, {}, 0};
  using Op = TaggedVal* (*)(const TaggedVal*, const void*);
  const struct {
    const char* name;
    Op op;
    std::string want;
  } consumers[] = {
      {"for", kiv_stream_for, "null"},
      {"some", kiv_stream_some, "false"},
      {"every", kiv_stream_every, "false"},
      {"find", kiv_stream_find, "null"},
  };
  for (const void* fn : {static_cast<const void*>(nullptr), static_cast<const void*>(&empty_fn)}) {
    SCOPED_TRACE(fn == nullptr ? "null pointer" : "empty Function box");
    OwnedVal src(script({I(1), I(4)}));
    OwnedVal m(kiv_stream_map(src.get(), fn));
    EXPECT_EQ(pull_all(m.get()), (std::vector<std::string>{"null", "null"}));
    for (const auto& c : consumers) {
      // A fresh source per consumer, because the one before has already used up its own.
      OwnedVal s(script({I(1), I(2)}));
      OwnedVal r(c.op(s.get(), fn));
      EXPECT_EQ(show(r.get()), c.want) << c.name;
    }
    OwnedVal s(script({I(1), I(2)}));
    // The seed is handed over with no owner left here. The first call replaces 7 with null, so the
    // seed does not survive as the result.
    OwnedVal folded(kiv_stream_reduce(s.get(), i32(7), fn));
    EXPECT_EQ(show(folded.get()), "null");
  }
}

}  // namespace
