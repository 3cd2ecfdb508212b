/*
 * Tests promises and the operations built on them: spawning, awaiting, draining a stream,
 * parallel, race, retry and timeout. Task bodies run inline or on a thread, and a fault inside one
 * reaches the awaiting side as an error value. Where a test needs a promise that is surely
 * unsettled, it uses a Gate, whose task blocks until released. Expected outcomes are compared as
 * shown text or as an error's message.
 */
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <thread>

#include "async_test_support.hpp"
#include "record_fixture.hpp"

namespace kiv::rt::test {
namespace {

// A promise that stays Pending until release() is called.
class Gate {
 public:
  // The task starts during construction and reads opened_ from another thread. That works because
  // members are initialised in declaration order, so gate_, opened_ and done_ are ready before
  // promise_ spawns it.
  Gate()
      : task_(
            [this] {
              opened_.wait();
              return i32(1);
            },
            true),
        promise_(kiv_async_spawn(task_.fn())) {}
  // The task uses this object's members, so the destructor opens the gate and waits for the task
  // to end before they are destroyed. It also means that a test may leave a gate closed.
  ~Gate() {
    release();
    kiv_await_promise(promise_);
  }
  PromiseBox* promise() const { return promise_; }
  void release() {
    // Setting a std::promise twice throws. The exchange lets only the first caller through, as
    // both a test's helper thread and the destructor may call this.
    if (!done_.exchange(true)) gate_.set_value();
  }

 private:
  std::promise<void> gate_;
  std::shared_future<void> opened_ = gate_.get_future().share();
  std::atomic<bool> done_{false};
  Task task_;
  PromiseBox* promise_;
};

TEST(AsyncTask, AwaitGivesValueFailureOrFault) {
  enum Body { Value, Fault, Null, ErrorValue };
  struct Case {
    const char* name;
    bool on_thread;
    Body body;
    std::string expect;
    bool error;
  };
  const Case cases[] = {
      {"value inline", false, Value, "42", false},
      {"value on thread", true, Value, "42", false},
      {"fault inline", false, Fault, "task broke", true},
      {"fault on thread", true, Fault, "task broke", true},
      {"null inline", false, Null, "null", false},
      {"null on thread", true, Null, "null", false},
      {"error value on thread", true, ErrorValue, "handled", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::thread::id ran_on;
    bool ran = false;
    Task task(
        [&]() -> TaggedVal* {
          ran_on = std::this_thread::get_id();
          ran = true;
          switch (c.body) {
            case Value: return i32(42);
            // The fault leaves the body here, so control does not run on into the next case.
            case Fault: fault("task broke");
            case Null: return nullptr;
            case ErrorValue: return make_error_tagged("handled");
          }
          return nullptr;
        },
        c.on_thread);
    PromiseBox* p = kiv_async_spawn(task.fn());
    if (!c.on_thread) {
      EXPECT_TRUE(ran) << "inline task must have run before spawn returns";
    }
    TaggedVal* v = kiv_await_promise(p);
    EXPECT_EQ(c.on_thread, ran_on != std::this_thread::get_id());
    EXPECT_EQ(c.error ? error_message(v) : show(v), c.expect);
    // Whatever the outcome, the awaiting thread must not be left marked as inside an async
    // boundary, or later faults on it would be handled as if they belonged to a task.
    EXPECT_FALSE(in_async_boundary());
    // A failed promise gives a fresh error value to each await; a resolved
    // one keeps its value.
    if (c.body == Fault && c.on_thread) kiv_tagged_release(v);
  }
}

TEST(AsyncTask, NullClosureAwaitsToNull) { EXPECT_EQ(kiv_await_promise(kiv_async_spawn(nullptr)), nullptr); }

TEST(AsyncTask, AwaitingTwiceIsSafe) {
  Task ok([] { return str("same"); }, true);
  PromiseBox* p = kiv_async_spawn(ok.fn());
  TaggedVal* first = kiv_await_promise(p);
  // A resolved promise hands out the same pointer at each await, so the value still belongs to the
  // promise.
  EXPECT_EQ(kiv_await_promise(p), first);

  Task bad([]() -> TaggedVal* { fault("twice"); }, true);
  PromiseBox* f = kiv_async_spawn(bad.fn());
  // Both error values are alive at the same time, so different addresses prove two separate values
  // and not one address used again. Each is released by its own wrapper.
  OwnedVal e1(kiv_await_promise(f));
  OwnedVal e2(kiv_await_promise(f));
  EXPECT_NE(e1.get(), e2.get());
  EXPECT_EQ(error_message(e1.get()), "twice");
  EXPECT_EQ(error_message(e2.get()), "twice");
}

TEST(AsyncTask, PromiseHoldingAPromiseAwaitsToTheInnerResult) {
  Task inner([] { return i32(5); }, true);
  PromiseBox* inner_p = kiv_async_spawn(inner.fn());
  // The outer promise is already settled, but its value is itself a promise. Awaiting goes on to
  // the inner result, and a second await gives the very same value.
  PromiseBox* outer = kiv_make_promise(kiv_box_promise(inner_p));
  TaggedVal* first = kiv_await_promise(outer);
  EXPECT_EQ(show(first), "5");
  EXPECT_EQ(kiv_await_promise(outer), first);
}

TEST(AsyncTask, BoxingPromisesAndHandles) {
  EXPECT_EQ(kiv_box_promise(nullptr), nullptr);
  EXPECT_EQ(kiv_unbox_promise(nullptr), nullptr);
  EXPECT_EQ(kiv_box_handle(nullptr), nullptr);
  EXPECT_EQ(kiv_unbox_handle(nullptr), nullptr);
  PromiseBox* p = kiv_make_promise(nullptr);
  OwnedVal pbox(kiv_box_promise(p));
  EXPECT_EQ(kiv_get_tag(pbox.get()), KIV_TAG_PROMISE);
  EXPECT_EQ(kiv_unbox_promise(pbox.get()), p);
  int object = 0;
  OwnedVal hbox(kiv_box_handle(&object));
  EXPECT_EQ(kiv_get_tag(hbox.get()), KIV_TAG_HANDLE);
  EXPECT_EQ(kiv_unbox_handle(hbox.get()), &object);
  // Unboxing a value of another kind gives back the box's own address instead of null or a fault.
  // The value here is an ordinary Int64.
  OwnedVal other(kiv_box_int64(100000));
  EXPECT_EQ(static_cast<void*>(kiv_unbox_promise(other.get())), static_cast<void*>(other.get()));
  EXPECT_EQ(kiv_unbox_handle(other.get()), static_cast<void*>(other.get()));
}

TEST(StreamPromise, DrainsOnAThread) {
  EXPECT_EQ(kiv_await_promise(kiv_stream_promise(nullptr)), nullptr);
  auto clean = std::make_shared<Probe>();
  EXPECT_EQ(kiv_await_promise(kiv_stream_promise(script({I(1), I(2)}, clean))), nullptr);
  // Two items take three pulls, the last one finding the end of the stream. The stream must also
  // have been closed by the time the promise settles.
  EXPECT_EQ(clean->pulls, 3);
  EXPECT_TRUE(clean->closed);
  // An error item becomes the result of the promise, whereas a stream that drains cleanly gives
  // null.
  OwnedVal err(kiv_await_promise(kiv_stream_promise(script({I(1), E("bad item")}))));
  EXPECT_EQ(error_message(err.get()), "bad item");
}

TEST(Parallel, KeepsInputOrderAcrossKinds) {
  Task fn([] { return str("from task"); }, true);
  Task broken([]() -> TaggedVal* { fault("slot broke"); }, true);
  // The input mixes a closure to run, a settled promise, a plain value, a closure that faults, and
  // null. Each result must land at its input's index whatever order the work finishes in, and the
  // fault must stay in its own slot.
  OwnedVal input(
      tagged_array({fn.boxed(), kiv_box_promise(kiv_make_promise(i32(3))), i32(7), broken.boxed(), nullptr}));
  ArrayHeader* out = kiv_parallel(payload_ptr<ArrayHeader>(input.get()));
  ASSERT_EQ(out->length, 5u);
  auto* slots = static_cast<TaggedVal*>(out->data);
  EXPECT_EQ(show(&slots[0]), "from task");
  EXPECT_EQ(show(&slots[1]), "3");
  EXPECT_EQ(show(&slots[2]), "7");
  EXPECT_EQ(error_message(&slots[3]), "slot broke");
  EXPECT_EQ(slots[4].tag, KIV_TAG_NULL);
  array_release(out);
}

TEST(Parallel, EmptyInputGivesEmptyArray) {
  OwnedVal empty(tagged_array({}));
  for (const ArrayHeader* in :
       {static_cast<const ArrayHeader*>(nullptr), payload_ptr<const ArrayHeader>(empty.get())}) {
    ArrayHeader* out = kiv_parallel(in);
    EXPECT_EQ(out->length, 0u);
    array_release(out);
  }
}

TEST(Race, FirstSettledLowestIndexWins) {
  // With no entrants, null or empty, the race settles to null at once instead of waiting forever.
  EXPECT_EQ(kiv_await_promise(kiv_race(nullptr)), nullptr);
  OwnedVal empty(tagged_array({}));
  EXPECT_EQ(kiv_await_promise(kiv_race(payload_ptr<ArrayHeader>(empty.get()))), nullptr);

  Gate pending;
  // Slots 1 and 3 are already settled when the race starts, so the lower index wins and "zero" is
  // the answer. The pending promise in slot 0 must not hold it up.
  OwnedVal input(tagged_array({kiv_box_promise(pending.promise()), kiv_box_promise(kiv_make_promise(str("zero"))),
                               kiv_box_promise(pending.promise()), kiv_box_promise(kiv_make_promise(str("two")))}));
  OwnedVal won(kiv_await_promise(kiv_race(payload_ptr<ArrayHeader>(input.get()))));
  EXPECT_EQ(show(won.get()), "zero");

  Gate later;
  // Nothing is settled at the start this time, so the race has to wait until the helper thread
  // opens the gate after 5 ms.
  OwnedVal waiting(tagged_array({kiv_box_promise(later.promise())}));
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    later.release();
  });
  OwnedVal late(kiv_await_promise(kiv_race(payload_ptr<ArrayHeader>(waiting.get()))));
  opener.join();
  EXPECT_EQ(show(late.get()), "1");
}

// Builds a boxed map whose single entry is "type", the least that retry needs to tell an error
// from an ordinary value.
TaggedVal* map_typed(std::string_view type) {
  KivMap* m = kiv_map_alloc(0, 0);
  map_set_text(m, "type", type);
  return kiv_box_map(m);
}

TEST(Retry, RunsUntilANonErrorValue) {
  // The task fails its first fail_first calls and then returns "ok"; 100 stands for failing
  // throughout, as no case allows that many attempts. Zero or fewer attempts still run the task
  // once. The type must be exactly "error": "Error" and "errors" count as results and end the
  // retry after one call.
  struct Case {
    const char* name;
    int32_t attempts;
    int fail_first;
    std::string type;
    int calls;
    std::string expect;
  };
  const Case cases[] = {
      {"zero attempts run once", 0, 100, "error", 1, "!retry: all attempts failed"},
      {"negative attempts run once", -5, 100, "error", 1, "!retry: all attempts failed"},
      {"three failures", 3, 100, "error", 3, "!retry: all attempts failed"},
      {"succeeds on the third", 5, 2, "error", 3, "ok"},
      {"type Error is a success", 3, 100, "Error", 1, "{\"type\": \"Error\"}"},
      {"type errors is a success", 3, 100, "errors", 1, "{\"type\": \"errors\"}"},
      {"fault counts as an error", 2, 100, "fault", 2, "!retry: all attempts failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> calls{0};
    Task task(
        [&]() -> TaggedVal* {
          // The comparison uses the count before this call. With fail_first 2, calls one and two
          // see 0 and 1 and fail, and the third sees 2 and succeeds.
          if (calls++ >= c.fail_first) return str("ok");
          if (c.type == "fault") fault("attempt broke");
          return map_typed(c.type);
        },
        true);
    TaggedVal* v = kiv_await_promise(kiv_retry(task.fn(), c.attempts));
    EXPECT_EQ(calls.load(), c.calls);
    EXPECT_EQ(c.expect[0] == '!' ? "!" + error_message(v) : show(v), c.expect);
    kiv_tagged_release(v);
  }
  EXPECT_EQ(kiv_await_promise(kiv_retry(nullptr, 3)), nullptr);
}

// A record of two String fields, named in the order given, both holding
// "error".
// Descriptors are static tables, as compiled code's are.
struct TwoFields {
  // Byte offsets within the record. Each field is an 8-byte string pointer, so the first at 24
  // puts the second at 32 and ends the record at 40.
  static constexpr uint32_t A = 24, B = 32, SIZE = 40;
  const NamedDesc* named;
  const HeapDesc* heap;
};

const TwoFields& two_fields(const char* first, const char* second) {
  static auto* shapes = new std::map<std::pair<std::string, std::string>, TwoFields>;  // kept for the process
  // Descriptors are built once for each pair of names and then reused. Returning a reference into
  // the map is sound because std::map does not move its entries when others are added.
  auto [it, fresh] = shapes->try_emplace({first, second});
  if (fresh) {
    it->second.named = NamedDescBuilder()
                           .field(first, TwoFields::A, KIV_FIELD_STRING)
                           .field(second, TwoFields::B, KIV_FIELD_STRING)
                           .build();
    it->second.heap = heap_desc_of({{TwoFields::A, KIV_HEAP_STRING}, {TwoFields::B, KIV_HEAP_STRING}});
  }
  return it->second;
}

// Lays out a record by hand in zeroed memory: the header first, then two string pointers copied in
// at their byte offsets. The record takes over the one reference each string is created with, and
// the heap descriptor marks both offsets as strings so that releasing the record can find them.
TaggedVal* two_field_record(const TwoFields& shape) {
  constexpr uint32_t A = TwoFields::A, B = TwoFields::B, SIZE = TwoFields::SIZE;
  const NamedDesc* named = shape.named;
  const HeapDesc* heap = shape.heap;
  auto* r = static_cast<SealedRecord*>(mem_alloc_zeroed(SIZE));
  r->count = 1;
  r->size = SIZE;
  r->heap_desc = heap;
  r->named_desc = named;
  KivString* a = make_string("error");
  KivString* b = make_string("error");
  std::memcpy(reinterpret_cast<uint8_t*>(r) + A, &a, 8);
  std::memcpy(reinterpret_cast<uint8_t*>(r) + B, &b, 8);
  return alloc_tagged(KIV_TAG_RECORD, ptr_payload(r));
}

// A record is an error value only when its first field is "type".
TEST(Retry, OnlyAFirstTypeFieldMakesARecordAnError) {
  struct Case {
    const char* first;
    const char* second;
    int calls;
  };
  // Both fields hold "error" in each case, so only the names and their order differ. Three calls
  // mean the record was taken for an error and all attempts were used; one call means it was
  // accepted as the result.
  const Case cases[] = {{"type", "message", 3}, {"message", "type", 1}, {"kind", "message", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + ", " + c.second);
    std::atomic<int> calls{0};
    const TwoFields& shape = two_fields(c.first, c.second);
    Task task(
        [&]() -> TaggedVal* {
          ++calls;
          return two_field_record(shape);
        },
        true);
    TaggedVal* v = kiv_await_promise(kiv_retry(task.fn(), 3));
    EXPECT_EQ(calls.load(), c.calls);
    EXPECT_EQ(c.calls == 3, is_error_value(v) && error_message(v) == "retry: all attempts failed");
    kiv_tagged_release(v);
  }
}

TEST(Timeout, ExpiresOrDeliversInTime) {
  using clock = std::chrono::steady_clock;
  struct Case {
    const char* name;
    int32_t ms;
    int open_after_ms;
    std::string expect;
  };
  // The third value controls the promise: -1 uses one already settled with 9, 1000 leaves the gate
  // closed for the whole wait, and anything between opens it after that many milliseconds. A
  // settled promise gives its value even with a limit of zero, while a pending one gives null.
  const Case cases[] = {
      {"settled with zero", 0, -1, "9"},           {"pending with zero", 0, 1000, "null"},
      {"pending with negative", -5, 1000, "null"}, {"expires", 30, 1000, "null"},
      {"completes in time", 5000, 10, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Gate gate;
    PromiseBox* p = c.open_after_ms < 0 ? kiv_make_promise(i32(9)) : gate.promise();
    // The thread is started in each case, and does nothing when the gate is to stay closed or is
    // not used. The gate's destructor then opens it at the end of the round.
    std::thread opener([&] {
      if (c.open_after_ms >= 0 && c.open_after_ms < 1000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(c.open_after_ms));
        gate.release();
      }
    });
    auto start = clock::now();
    OwnedVal v(kiv_await_promise(kiv_timeout(p, c.ms)));
    auto elapsed = clock::now() - start;
    opener.join();
    EXPECT_EQ(show(v.get()), c.expect);
    if (c.name == std::string("expires")) {
      EXPECT_GE(elapsed, std::chrono::milliseconds(30));
    }
    // A limit of zero or less must not wait. Half a second leaves room for a slow machine.
    if (c.ms <= 0) {
      EXPECT_LT(elapsed, std::chrono::milliseconds(500));
    }
  }
  EXPECT_EQ(kiv_await_promise(kiv_timeout(nullptr, 10)), nullptr);
  Task bad([]() -> TaggedVal* { fault("late fault"); }, true);
  PromiseBox* failed = kiv_async_spawn(bad.fn());
  // Awaiting first makes sure the promise has failed before the zero limit is applied; otherwise
  // it might still be pending and give null. The timeout must then pass on the failure, not hide
  // it.
  OwnedVal first(kiv_await_promise(failed));
  OwnedVal e(kiv_await_promise(kiv_timeout(failed, 0)));
  EXPECT_EQ(error_message(e.get()), "late fault");
}

}  // namespace
}  // namespace kiv::rt::test
