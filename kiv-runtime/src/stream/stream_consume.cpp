// Terminal combinators that drive a stream with a callback: for, while,
// some, every, find and reduce.
#include "kiv/runtime/streams.h"
#include "rt/tagged.hpp"
#include "stream/stream_core.hpp"

namespace kiv::rt {

namespace {

// Runs a stream to a single result by pulling items and passing each to a callback. All entry
// points but reduce share consume(), which owns the loop, the error paths and the close, while a
// small lambda reads the callback's result and decides whether to go on. Reduce has its own loop
// because its callback also takes the accumulator. Stream errors and callback faults come back as
// error values, and both loops close the box when they leave, even if they stop early.
enum class Verdict { Continue, Finish };

// Runs the shared loop. `on_item` gets the owned item and the callback's
// result and sets `result` when it finishes; `end_result` is the value at the
// end. The stream's lock is taken per pull only, never around the callback.
template <typename OnItem>
TaggedVal* consume(const TaggedVal* s, const void* fn, TaggedVal* end_result, OnItem&& on_item) {
  StreamBox* box = stream_box_of(s);
  // Without a box, an Error value becomes the result; anything else acts like an empty stream and
  // gives end_result.
  if (box == nullptr) {
    if (auto msg = stream_arg_error(s)) {
      kiv_tagged_release(end_result);
      return error_from(*msg);
    }
    return end_result;
  }
  KivFn callback(fn);
  uint64_t index = 0;
  TaggedVal* result = nullptr;
  for (;;) {
    ReadOutcome o = pull_tagged(box);
    if (o.is_end()) {
      result = end_result;
      break;
    }
    if (o.is_error()) {
      kiv_tagged_release(end_result);
      result = error_from(o.error);
      break;
    }
    auto r = callback.call(o.item, index++);
    if (r.faulted) {
      // on_item normally takes over the item but is not reached after a fault, so the item is
      // released here.
      kiv_tagged_release(o.item);
      kiv_tagged_release(end_result);
      result = error_from(TRANSFORM_FAULTED);
      break;
    }
    // on_item must dispose of both the item and the callback's result. end_result stays owned by
    // consume, which releases it on every path that does not return it.
    if (on_item(o.item, r.value, result) == Verdict::Finish) {
      kiv_tagged_release(end_result);
      break;
    }
  }
  close_box(box);
  return result;
}

TaggedVal* boolean(bool b) { return kiv_box_bool(b); }

}  // namespace

}  // namespace kiv::rt

using namespace kiv::rt;

extern "C" {

TaggedVal* kiv_stream_for(const TaggedVal* s, const void* fn) {
  return consume(s, fn, nullptr, [](TaggedVal* item, TaggedVal* r, TaggedVal*&) {
    kiv_tagged_release(r);
    kiv_tagged_release(item);
    return Verdict::Continue;
  });
}

TaggedVal* kiv_stream_while(const TaggedVal* s, const void* fn) {
  return consume(s, fn, nullptr, [](TaggedVal* item, TaggedVal* r, TaggedVal*& result) {
    kiv_tagged_release(item);
    // loosely_true releases r, so r must not be used after this test.
    if (loosely_true(r)) return Verdict::Continue;
    result = nullptr;
    return Verdict::Finish;
  });
}

TaggedVal* kiv_stream_some(const TaggedVal* s, const void* fn) {
  // The value prepared here is the answer at the end of the stream, so an empty stream gives
  // false.
  return consume(s, fn, boolean(false), [](TaggedVal* item, TaggedVal* r, TaggedVal*& result) {
    kiv_tagged_release(item);
    if (!loosely_true(r)) return Verdict::Continue;
    result = boolean(true);
    return Verdict::Finish;
  });
}

TaggedVal* kiv_stream_every(const TaggedVal* s, const void* fn) {
  // An empty stream gives true, since no item failed the test.
  return consume(s, fn, boolean(true), [](TaggedVal* item, TaggedVal* r, TaggedVal*& result) {
    kiv_tagged_release(item);
    if (loosely_true(r)) return Verdict::Continue;
    result = boolean(false);
    return Verdict::Finish;
  });
}

TaggedVal* kiv_stream_find(const TaggedVal* s, const void* fn) {
  return consume(s, fn, nullptr, [](TaggedVal* item, TaggedVal* r, TaggedVal*& result) {
    if (!loosely_true(r)) {
      kiv_tagged_release(item);
      return Verdict::Continue;
    }
    // Ownership of the matching item passes to the caller, so it is not released. Null means no
    // match, or a match on a null item.
    result = item;
    return Verdict::Finish;
  });
}

TaggedVal* kiv_stream_reduce(const TaggedVal* s, TaggedVal* init, const void* fn) {
  StreamBox* box = stream_box_of(s);
  if (box == nullptr) {
    if (auto msg = stream_arg_error(s)) {
      kiv_tagged_release(init);
      return error_from(*msg);
    }
    return init;
  }
  KivFn callback(fn);
  TaggedVal* acc = init;
  TaggedVal* result = nullptr;
  uint64_t index = 0;
  for (;;) {
    ReadOutcome o = pull_tagged(box);
    if (o.is_end()) {
      result = acc;
      break;
    }
    if (o.is_error()) {
      kiv_tagged_release(acc);
      result = error_from(o.error);
      break;
    }
    // The accumulator and the item stay owned here during the call and are released after it; the
    // result becomes the next accumulator. Adding 1, 2, 3 to an init of 0 takes acc through 1, 3
    // and 6.
    auto r = callback.call2(acc, o.item, index++);
    kiv_tagged_release(o.item);
    kiv_tagged_release(acc);
    acc = nullptr;
    if (r.faulted) {
      result = error_from(TRANSFORM_FAULTED);
      break;
    }
    acc = r.value;
  }
  close_box(box);
  return result;
}

}  // extern "C"
