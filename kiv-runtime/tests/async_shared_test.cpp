/*
 * Exercises the shared cell. A value is copied in by kiv_shared_new or kiv_shared_set, copied out
 * by kiv_shared_get, and edited in place by a callback under kiv_shared_with_lock. Tests tell
 * copies from shared storage by writing through array_slot0 and printing the other handles, and
 * tell when a stored value is freed from the closed flag of a stream's Probe. The last test runs
 * the same calls from several threads at once.
 */
#include <thread>
#include <vector>

#include "async_test_support.hpp"

namespace kiv::rt::test {
namespace {

TaggedVal* array_slot0(TaggedVal* arr) { return kiv_array_get(payload_ptr<ArrayHeader>(arr), 0); }

TEST(SharedCell, InvalidCellsGiveNullAndChangeNothing) {
  OwnedVal number(kiv_box_int64(70000));
  // Fails the test if it runs, so with_lock has to reject the cell before it calls anything.
  Callback1 cb([](TaggedVal*) -> TaggedVal* {
    ADD_FAILURE() << "callback ran";
    return nullptr;
  });
  struct Case {
    const char* name;
    const TaggedVal* cell;
  };
  for (const Case& c : {Case{"null", nullptr}, Case{"other kind", number.get()}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kiv_shared_get(c.cell), nullptr);
    EXPECT_EQ(kiv_shared_set(c.cell, number.get()), nullptr);
    EXPECT_EQ(kiv_shared_with_lock(c.cell, cb.fn()), nullptr);
    kiv_shared_retain(c.cell);
    kiv_shared_release(c.cell);
  }
  EXPECT_EQ(show(number.get()), "70000");
}

TEST(SharedCell, GetReturnsAnIndependentCopy) {
  OwnedVal original(ints({1, 2}));
  OwnedVal cell(kiv_shared_new(original.get()));
  OwnedVal first(kiv_shared_get(cell.get()));
  EXPECT_NE(payload_ptr<ArrayHeader>(first.get()), payload_ptr<ArrayHeader>(original.get()));
  // Makes first [99, 2] in place. If it shared elements with the cell or the original, one of the
  // two prints below would show 99.
  array_slot0(first.get())->payload = 99;
  OwnedVal second(kiv_shared_get(cell.get()));
  EXPECT_EQ(show(second.get()), "[1, 2]");
  EXPECT_EQ(show(original.get()), "[1, 2]");
}

TEST(SharedCell, SetReleasesThePreviousValueOnce) {
  auto probe = std::make_shared<Probe>();
  TaggedVal* stream = script({I(1)}, probe);
  OwnedVal cell(kiv_shared_new(stream));
  kiv_tagged_release(stream);  // the cell's copy holds the last reference
  EXPECT_FALSE(probe->closed);
  OwnedVal seven(kiv_box_int32(7));
  EXPECT_EQ(kiv_shared_set(cell.get(), seven.get()), nullptr);
  EXPECT_TRUE(probe->closed);
  OwnedVal now(kiv_shared_get(cell.get()));
  EXPECT_EQ(show(now.get()), "7");
}

TEST(SharedCell, WithLockSeesTheStoredValue) {
  OwnedVal init(ints({1}));
  OwnedVal cell(kiv_shared_new(init.get()));
  TaggedVal* seen = nullptr;
  Callback1 identity([&](TaggedVal* v) {
    seen = v;
    return v;
  });
  // The callback returns the very box the cell holds. The result has to be another box, since copy
  // releases it while the cell still owns its own.
  OwnedVal copy(kiv_shared_with_lock(cell.get(), identity.fn()));
  EXPECT_NE(copy.get(), seen);
  EXPECT_EQ(show(copy.get()), "[1]");

  Callback1 push([](TaggedVal* v) -> TaggedVal* {
    // two is released when the callback returns, so the array needs its own hold on the element
    // for the later read to give [1, 2].
    OwnedVal two(kiv_box_int32(2));
    kiv_array_push_tagged(payload_ptr<ArrayHeader>(v), two.get());
    return str("pushed");
  });
  OwnedVal result(kiv_shared_with_lock(cell.get(), push.fn()));
  EXPECT_EQ(show(result.get()), "pushed");
  OwnedVal after(kiv_shared_get(cell.get()));
  EXPECT_EQ(show(after.get()), "[1, 2]");
}

TEST(SharedCell, FaultInWithLockReleasesTheLockAndKeepsTheEdit) {
  OwnedVal init(ints({5}));
  OwnedVal cell(kiv_shared_new(init.get()));
  Callback1 edit_then_fault([](TaggedVal* v) -> TaggedVal* {
    // The edit comes before the fault and is not rolled back: the slot goes from 5 to 6 and stays
    // there.
    array_slot0(v)->payload = 6;
    fault("cell callback failed");
  });
  auto r = with_async_boundary([&] { return kiv_shared_with_lock(cell.get(), edit_then_fault.fn()); });
  EXPECT_TRUE(r.faulted);
  EXPECT_EQ(r.message, "cell callback failed");
  OwnedVal after(kiv_shared_get(cell.get()));  // would hang if the lock were kept
  EXPECT_EQ(show(after.get()), "[6]");
}

TEST(SharedCell, LastReleaseFreesTheValue) {
  auto probe = std::make_shared<Probe>();
  TaggedVal* stream = script({I(1)}, probe);
  TaggedVal* cell = kiv_shared_new(stream);
  kiv_tagged_release(stream);
  // Brings the cell to two references, so the first release leaves the stream open and the second
  // closes it.
  kiv_shared_retain(cell);
  kiv_shared_release(cell);
  EXPECT_FALSE(probe->closed);
  kiv_shared_release(cell);
  EXPECT_TRUE(probe->closed);
  // Frees the box alone, because the two releases above have already given back the cell's
  // references.
  kiv_tagged_free_box(cell);
}

TEST(SharedCell, ManyThreadsAgreeOnOneCell) {
  constexpr int THREADS = 8;
  constexpr int OPS = 10000;
  OwnedVal init(ints({0}));
  OwnedVal cell(kiv_shared_new(init.get()));
  // Starts out with null, but each thread sets it before reading it, so the unboxed value is some
  // thread's index.
  OwnedVal other(kiv_shared_new(nullptr));
  Callback1 increment([](TaggedVal* v) -> TaggedVal* {
    // A plain read, add and write. Only the cell's lock keeps two threads from losing an update
    // here.
    ++array_slot0(v)->payload;
    return nullptr;
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      OwnedVal mine(kiv_box_int32(t));
      for (int i = 0; i < OPS; ++i) {
        kiv_shared_with_lock(cell.get(), increment.fn());
        if (i % 10 == 0) {
          OwnedVal seen(kiv_shared_get(cell.get()));
          EXPECT_EQ(kiv_get_tag(seen.get()), KIV_TAG_ARRAY);
          kiv_shared_set(other.get(), mine.get());
          OwnedVal last(kiv_shared_get(other.get()));
          // Another thread may store its index between the set and the get, so the value is
          // bounded by THREADS and not compared with t.
          EXPECT_LT(kiv_unbox_int32(last.get()), THREADS);
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  OwnedVal final_value(kiv_shared_get(cell.get()));
  // 8 threads times 10000 calls give 80000; a lost increment would leave less.
  EXPECT_EQ(kiv_unbox_int32(array_slot0(final_value.get())), THREADS * OPS);
}

}  // namespace
}  // namespace kiv::rt::test
