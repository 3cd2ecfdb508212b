// Parallel, race, retry and time-out over tasks and promises.
#include <chrono>
#include <thread>
#include <vector>

#include "async/promise.hpp"
#include "rt/map.hpp"
#include "rt/peers.hpp"
#include "rt/tagged.hpp"

using namespace kiv::rt;

namespace {

constexpr auto POLL_INTERVAL = std::chrono::microseconds(200);
constexpr auto TIMEOUT_TICK = std::chrono::milliseconds(1);

// `promise` is set for Spawned and Promise, `value` for Value. `value` points into the input
// array, which must stay unchanged until the results are collected.
struct Slot {
  enum Kind { Spawned, Promise, Value } kind;
  PromiseBox* promise;
  const TaggedVal* value;
};

PromiseRead poll_until_ready(const PromiseBox* p) {
  for (;;) {
    PromiseRead r = poll_promise(p);
    if (r.ready) return r;
    std::this_thread::sleep_for(POLL_INTERVAL);
  }
}

Slot slot_for(const TaggedVal* element) {
  if (element->tag == KIV_TAG_FUNCTION) return {Slot::Spawned, kiv_async_spawn(payload_ptr<Closure>(element)), nullptr};
  if (element->tag == KIV_TAG_PROMISE) return {Slot::Promise, payload_ptr<PromiseBox>(element), nullptr};
  return {Slot::Value, nullptr, element};
}

// A spawned task's value is handed over as it is, since no one else has its promise. A promise
// from the input may be read again by its holder, so its value is cloned, as is a plain value.
TaggedVal* slot_result(const Slot& s) {
  switch (s.kind) {
    case Slot::Spawned: return kiv_await_promise(s.promise);
    case Slot::Promise: return promise_read_to_value(poll_until_ready(s.promise));
    case Slot::Value: break;
  }
  return kiv_transfer_clone(s.value);
}

// The array takes over the payload; only the box is left to free.
void push_owned(ArrayHeader* out, TaggedVal* v) {
  if (v == nullptr) {
    tagged_array_push(out, TaggedVal{});
    return;
  }
  tagged_array_push(out, *v);
  kiv_tagged_free_box(v);
}

// Every task is started here before any result is waited for; merging this loop with the
// collecting one would run the tasks one after another.
std::vector<Slot> start_slots(const ArrayHeader* a) {
  std::vector<Slot> slots;
  slots.reserve(a->length);
  auto* elements = static_cast<const TaggedVal*>(a->data);
  for (std::uint64_t i = 0; i < a->length; ++i) slots.push_back(slot_for(&elements[i]));
  return slots;
}

}  // namespace

extern "C" {

// Results keep the order of the input, whichever task ends first. An array of another element kind
// gives an empty array.
ArrayHeader* kiv_parallel(const ArrayHeader* a) {
  install_quiet_fault_hook();
  if (a == nullptr || a->elem_kind != KIV_ELEM_TAGGED) return tagged_array_new(4);
  std::vector<Slot> slots = start_slots(a);
  ArrayHeader* out = tagged_array_new(slots.size() > 4 ? slots.size() : 4);
  for (const Slot& s : slots) push_owned(out, slot_result(s));
  return out;
}

// Blocks the caller until one promise settles. The lowest index wins when several are ready in one
// pass, and a failure counts as settling: it comes back as a resolved promise holding an error
// value.
PromiseBox* kiv_race(const ArrayHeader* a) {
  if (a == nullptr || a->length == 0 || a->elem_kind != KIV_ELEM_TAGGED) return kiv_make_promise(nullptr);
  auto* elements = static_cast<const TaggedVal*>(a->data);
  for (;;) {
    for (std::uint64_t i = 0; i < a->length; ++i) {
      PromiseRead r = poll_promise(payload_ptr<PromiseBox>(&elements[i]));
      if (r.ready) return kiv_make_promise(promise_read_to_value(r));
    }
    std::this_thread::sleep_for(POLL_INTERVAL);
  }
}

// Attempts run one at a time while the caller waits; 0 or a negative count still gives one. Error
// values of failed attempts are released and replaced by one fixed message.
PromiseBox* kiv_retry(const Closure* c, std::int32_t attempts) {
  std::int32_t tries = attempts > 1 ? attempts : 1;
  for (std::int32_t i = 0; i < tries; ++i) {
    TaggedVal* v = kiv_await_promise(kiv_async_spawn(c));
    if (!is_error_value(v)) return kiv_make_promise(v);
    kiv_tagged_release(v);
  }
  return kiv_make_promise(make_error_tagged("retry: all attempts failed"));
}

PromiseBox* kiv_timeout(PromiseBox* p, std::int32_t milliseconds) {
  if (p == nullptr) return kiv_make_promise(nullptr);
  std::int32_t remaining = milliseconds > 0 ? milliseconds : 0;
  // Polling comes before the time check, so a settled promise wins even with a limit of 0. A limit
  // of 3 polls up to four times with three sleeps between. On time-out the result is null and the
  // task keeps running.
  for (;;) {
    PromiseRead r = poll_promise(p);
    if (r.ready) return kiv_make_promise(promise_read_to_value(r));
    if (remaining == 0) return kiv_make_promise(nullptr);
    std::this_thread::sleep_for(TIMEOUT_TICK);
    --remaining;
  }
}

}  // extern "C"
