/*
 * Checks the runtime's reference-counted strings from allocation to release, the per-thread block
 * pool beneath them, interning of literals and CSV fields, string arguments and two text buffers.
 * The tests share one process, so pools and tables on the main thread keep what earlier tests left
 * there; a test that counts from zero runs its work on a fresh thread. A string made with count
 * one must be given up once, by a release, a free or a push that takes it over. Immortal strings
 * are exempt and keep their count.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "kiv/runtime.h"
#include "rt/block_pool.hpp"
#include "rt/display.hpp"
#include "rt/process_lifetime.hpp"
#include "rt/string.hpp"

using namespace kiv::rt;

namespace {

std::string text_of(const KivString* s) { return std::string(string_view_of(s)); }

TEST(StringStorage, FreshStringsAreZeroedWithCountOne) {
  // The lengths cover empty, both sides of the 8 and 32 byte bounds, and one string far past the
  // pooled sizes.
  for (uint32_t len : {0u, 1u, 8u, 9u, 16u, 24u, 32u, 33u, 100u}) {
    SCOPED_TRACE(len);
    KivString* s = kiv_string_alloc(len);
    EXPECT_EQ(s->count, 1u);
    EXPECT_EQ(s->length, len);
    EXPECT_EQ(s->hash, 0u);
    for (uint32_t i = 0; i < len; ++i) ASSERT_EQ(s->bytes[i], 0) << i;
    kiv_string_release(s);
  }
}

TEST(StringStorage, PoolRecyclesShortBlocksClearedPerClass) {
  // A block freed in a class comes back for the next string of that class,
  // cleared of the old text and hash.
  struct Case {
    uint32_t freed_len, next_len;
    bool same_block;
  } cases[] = {{5, 8, true}, {9, 16, true}, {17, 24, true}, {25, 32, true},
               {0, 0, true}, {8, 9, false}, {33, 33, false}};
  // The equal-address cases rely on the pool handing out the most recently freed block of a class
  // first. Lengths 17 and 24 share a class, so the block returns; 8 and 9 do not.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.freed_len);
    KivString* a = kiv_string_alloc(c.freed_len);
    // Text and hash are made dirty first, so the zeros found after reuse prove clearing and not
    // just luck.
    std::memset(a->bytes, 'x', c.freed_len);
    a->hash = 42;
    void* block = a;
    kiv_string_release(a);
    KivString* b = kiv_string_alloc(c.next_len);
    // Nothing is asserted about the address in the other cases, because the allocator is free to
    // return the same one by chance.
    if (c.same_block) {
      EXPECT_EQ(static_cast<void*>(b), block);
    }
    EXPECT_EQ(b->hash, 0u);
    for (uint32_t i = 0; i < c.next_len; ++i) ASSERT_EQ(b->bytes[i], 0);
    kiv_string_release(b);
  }
}

TEST(StringStorage, PoolTakesBackAWholeBurst) {
  // Values made and freed together (the matches of one search) come back
  // whole for the next burst, not just the first few hundred.
  std::vector<KivString*> many;
  for (int i = 0; i < 5000; ++i) many.push_back(kiv_string_alloc(20));
  // A set of addresses makes each lookup below count 0 or 1, so a total of 5000 means that every
  // new string sits in a block freed above.
  std::unordered_set<void*> freed(many.begin(), many.end());
  for (KivString* s : many) kiv_string_free(s);
  std::vector<KivString*> again;
  for (int i = 0; i < 5000; ++i) again.push_back(kiv_string_alloc(20));
  size_t reused = 0;
  for (KivString* s : again) reused += freed.count(s);
  EXPECT_EQ(reused, 5000u);
  for (KivString* s : again) kiv_string_free(s);
}

TEST(StringStorage, PoolKeepsNoMoreThanItsBudget) {
  // Past the thread's budget freed blocks go back to the allocator; the rest
  // are given back when the thread ends.
  std::thread([] {
    constexpr size_t BLOCK = POOLED_BLOCK_MAX;
    // Whole blocks of the largest pooled size that the budget covers; the division drops a
    // remainder. A new thread starts with its budget unspent, which makes this number exact.
    const size_t fits = block_pool_detail::POOL_BUDGET_BYTES / BLOCK;
    std::vector<void*> blocks;
    for (size_t i = 0; i < fits + 100; ++i) blocks.push_back(pooled_block_take(BLOCK));
    // Blocks are given back in the order they were taken, so the first ones fill the budget and
    // the last 100 find it spent.
    std::unordered_set<void*> kept(blocks.begin(), blocks.begin() + fits);
    for (void* b : blocks) pooled_block_give(b, BLOCK);
    std::vector<void*> again;
    for (size_t i = 0; i < fits + 100; ++i) again.push_back(pooled_block_take(BLOCK));
    size_t from_pool = 0;
    // The pool is drained before the allocator is asked, so the kept blocks must turn up among the
    // first takes, in whatever order.
    for (size_t i = 0; i < fits; ++i) from_pool += kept.count(again[i]);
    EXPECT_EQ(from_pool, fits);
    for (void* b : again) pooled_block_give(b, BLOCK);
  }).join();
}

TEST(StringStorage, BlocksFreedOnAnotherThreadAreRecycledThere) {
  // Short blocks are kept per thread: what one thread frees, it reuses; a
  // thread that ends with blocks kept, or frees after its lists are gone
  // (from a thread-local destructor), gives them back to the allocator.
  std::vector<KivString*> made;
  std::thread([&] {
    for (int i = 0; i < 64; ++i) {
      KivString* s = make_string("made on another thread");
      made.push_back(s);
    }
    // Each pass can reuse the block of the pass before. The text is 25 bytes, another class than
    // the 22-byte strings above, and its block is still in the list when the thread ends.
    for (int i = 0; i < 32; ++i) kiv_string_release(make_string("kept when the thread ends"));
  }).join();
  for (KivString* s : made) EXPECT_EQ(text_of(s), "made on another thread");
  std::vector<KivString*> empties_this_threads_list;
  for (int i = 0; i < 600; ++i) empties_this_threads_list.push_back(kiv_string_alloc(20));
  // This string is released last, so its block is next in line. Its 22 bytes and the 20 asked for
  // below fall in the same class.
  void* last = made.back();
  for (KivString* s : made) kiv_string_release(s);
  KivString* again = kiv_string_alloc(20);
  for (KivString* s : empties_this_threads_list) kiv_string_free(s);
  EXPECT_EQ(static_cast<void*>(again), last);
  EXPECT_EQ(again->count, 1u);
  EXPECT_EQ(again->hash, 0u);
  for (uint32_t i = 0; i < 20; ++i) ASSERT_EQ(again->bytes[i], 0) << i;

  struct FreesAtThreadEnd {
    KivString* s = nullptr;
    ~FreesAtThreadEnd() { kiv_string_release(s); }
  };
  std::thread([again] {
    // Thread-locals are destroyed in reverse order of construction. Setting this one up before the
    // thread touches its lists makes its destructor run after theirs.
    thread_local FreesAtThreadEnd late;
    // The reference passes to the thread here, so the test itself must not release the string
    // again.
    late.s = again;
    kiv_string_release(make_string("short"));
  }).join();
}

TEST(StringStorage, ReleaseLeavesNullAndImmortalAlone) {
  kiv_string_release(nullptr);
  KivString* s = make_immortal_string("forever");
  hold_for_process(s);
  kiv_string_release(s);
  EXPECT_EQ(s->count, KIV_IMMORTAL_COUNT);
  EXPECT_EQ(text_of(s), "forever");
}

TEST(StringInterning, LiteralsByAddressPerThread) {
  // Literals are looked up by address and length, so the two arrays hold equal bytes at different
  // addresses. Length 9 takes just "same text" from the longer array.
  static const uint8_t text[] = "same text same text";
  static const uint8_t copy[] = "same text same text";
  KivString* a = kiv_string_literal(text, 9);
  EXPECT_EQ(kiv_string_literal(text, 9), a);
  EXPECT_NE(kiv_string_literal(copy, 9), a);
  EXPECT_NE(kiv_string_literal(text, 4), a);
  EXPECT_EQ(a->count, KIV_IMMORTAL_COUNT);
  EXPECT_EQ(text_of(a), "same text");
  KivString* other_thread = nullptr;
  // The other thread has its own table and so makes its own string, which stays readable after
  // that thread has ended.
  std::thread([&] { other_thread = kiv_string_literal(text, 9); }).join();
  EXPECT_NE(other_thread, a);
  EXPECT_EQ(text_of(other_thread), "same text");
}

TEST(StringInterning, HashRules) {
  static const uint8_t empty[1] = {0};
  EXPECT_EQ(kiv_string_literal(empty, 0)->hash, 0xcbf29ce484222325ull);
  static const uint8_t a[] = "a";
  EXPECT_EQ(kiv_string_literal(a, 1)->hash, 0xaf63dc4c8601ec8cull);  // FNV-1a of "a"
  // A null pointer is accepted with length 0 and hashes like the empty literal.
  EXPECT_EQ(string_hash_of(nullptr, 0), 0xcbf29ce484222325ull);
}

TEST(StringInterning, CsvFieldsShareOneImmortalString) {
  // The table and its figures are the thread's own, and earlier CSV reads on
  // this thread have filled them: a fresh thread starts from nothing.
  std::string fresh_report, report;
  // Both start at values the checks below reject, so a thread that never stored its results cannot
  // pass.
  size_t before = 1, after = 0;
  KivString *a = nullptr, *b = nullptr;
  std::thread([&] {
    testing::internal::CaptureStderr();
    kiv_csv_intern_report();
    fresh_report = testing::internal::GetCapturedStderr();
    CsvInternTable& table = csv_intern_table_of_thread();
    before = csv_intern_table_size(table);
    // Two buffers with equal text show that fields are matched by content, unlike literals. The
    // first lookup is the miss in the report, the second the hit.
    std::string first = "field-text", second = "field-text";
    a = intern_csv_field_in(table, reinterpret_cast<const uint8_t*>(first.data()), 10);
    b = intern_csv_field_in(table, reinterpret_cast<const uint8_t*>(second.data()), 10);
    after = csv_intern_table_size(table);
    testing::internal::CaptureStderr();
    kiv_csv_intern_report();
    report = testing::internal::GetCapturedStderr();
  }).join();
  EXPECT_EQ(fresh_report, "[csv-intern] hits=0 misses=0 distinct_strings=0\n");
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->count, KIV_IMMORTAL_COUNT);
  EXPECT_NE(a->hash, 0u);
  EXPECT_EQ(before, 0u);
  EXPECT_EQ(after, 1u);
  EXPECT_EQ(report, "[csv-intern] hits=1 misses=1 distinct_strings=1\n");
}

TEST(StringArgs, BoxOrBareByTheWholeFirstWord) {
  KivString* s = make_string("boxed");
  // The box takes over the reference to the string, so releasing the box at the end is enough for
  // both.
  TaggedVal* box = kiv_box_str(s);
  EXPECT_EQ(string_arg(box), s);
  EXPECT_EQ(string_arg(s), s);
  // A bare empty string whose count is 6 is not a box: its second word is the
  // hash (0 or the odd FNV basis), never an aligned pointer.
  KivString* six = kiv_string_alloc(0);
  six->count = 6;
  EXPECT_EQ(string_arg(six), six);
  six->hash = 0xcbf29ce484222325ull;
  EXPECT_EQ(string_arg(six), six);
  // The count goes back to 1 so that the release frees the string; from 6 it would merely drop to
  // 5 and leak.
  six->count = 1;
  kiv_string_release(six);
  kiv_tagged_release(box);
}

TEST(StringBuffers, PushesInOrder) {
  struct Case {
    std::string expected;
    void (*fill)(StrBuf*);
  } cases[] = {
      {"", [](StrBuf*) {}},
      {"true-42x",
       [](StrBuf* b) {
         kiv_strbuf_push_bool(b, 1);
         kiv_strbuf_push_i64(b, -42);
         // A borrowed push copies the text and leaves the caller's reference alone. The pieces
         // join as "true", "-42" and "x".
         kiv_strbuf_push_borrow(b, kiv_string_literal(reinterpret_cast<const uint8_t*>("x"), 1));
       }},
      {"false-9223372036854775808",
       [](StrBuf* b) {
         kiv_strbuf_push_bool(b, 0);
         // The smallest value has no positive counterpart in 64 bits, so formatting it by plain
         // negation would overflow.
         kiv_strbuf_push_i64(b, INT64_MIN);
       }},
      {"0", [](StrBuf* b) { kiv_strbuf_push_i64(b, 0); }},
      {"",
       [](StrBuf* b) {
         kiv_strbuf_push_borrow(b, nullptr);
         kiv_strbuf_push_owned(b, nullptr);
       }},
  };
  for (const auto& c : cases) {
    StrBuf* b = kiv_strbuf_new();
    c.fill(b);
    // Finishing uses up the buffer, so it is not touched or freed afterwards; the result belongs
    // to the caller.
    KivString* s = kiv_strbuf_finish(b);
    EXPECT_EQ(text_of(s), c.expected);
    EXPECT_EQ(s->count, 1u);
    kiv_string_release(s);
  }
}

TEST(StringBuffers, GrowsPastItsReservationAndReleasesOwnedPieces) {
  StrBuf* b = kiv_strbuf_new();
  std::string expected;
  // Ten pieces of 7 bytes and forty of 8 make 390 bytes.
  for (int i = 0; i < 50; ++i) {
    std::string piece = "piece" + std::to_string(i) + ";";
    expected += piece;
    kiv_strbuf_push_owned(b, make_string(piece));  // ASan reports a leak if not released
  }
  KivString* lit = kiv_string_literal(reinterpret_cast<const uint8_t*>("L"), 1);
  // An owned push releases its argument, which must leave an immortal literal's count as it was.
  kiv_strbuf_push_owned(b, lit);
  expected += "L";
  EXPECT_EQ(lit->count, KIV_IMMORTAL_COUNT);
  KivString* s = kiv_strbuf_finish(b);
  EXPECT_EQ(text_of(s), expected);
  kiv_string_release(s);
}

TEST(StringBuffers, StackBufDropsPiecesThatDoNotFit) {
  StackBuf b;
  b.append(std::string(380, 'a'));
  // 380 + 5 would pass the 384 byte limit, so the piece is dropped whole and not cut. The 4 bytes
  // pushed next fit exactly.
  b.append("12345");
  EXPECT_EQ(b.length, 380u);
  b.append("1234");
  EXPECT_EQ(b.length, 384u);
  StackBuf c;
  // Characters are stored as UTF-8: the first takes two bytes, the second four.
  c.append_char(U'\u00e9');
  c.append_char(U'\U0001F600');
  EXPECT_EQ(std::string(c.view()), "\xc3\xa9\xf0\x9f\x98\x80");
}

}  // namespace
