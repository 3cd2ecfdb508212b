// Combinators without callbacks: concat, count, repeat, cycle, sliding,
// pairwise, dedup and intersperse.
#include <deque>

#include "kiv/runtime/dynamic.h"
#include "kiv/runtime/streams.h"
#include "rt/alloc.hpp"
#include "rt/peers.hpp"
#include "rt/tagged.hpp"
#include "stream/stream_core.hpp"

namespace kiv::rt {

namespace {

// Moves each box's tag and payload into a new tagged array value; the boxes
// themselves are freed.
TaggedVal* array_of(std::initializer_list<TaggedVal*> items, size_t capacity) {
  ArrayHeader* a = tagged_array_new(capacity);
  for (TaggedVal* v : items) {
    // A null pointer is stored as a default TaggedVal, so the other entries keep their positions.
    tagged_array_push(a, v ? *v : TaggedVal{});
    if (v) kiv_tagged_free_box(v);
  }
  return alloc_tagged(KIV_TAG_ARRAY, ptr_payload(a));
}

// Reads the first input to its end, then the second. An error from the first is handed on without
// switching over, so the next read pulls the first again.
class ConcatSource : public StreamSource {
 public:
  ConcatSource(const TaggedVal* a, const TaggedVal* b) : first_(a), second_(b) {}
  ReadOutcome read_tagged() override {
    if (!first_finished_) {
      ReadOutcome o = first_.pull();
      if (!o.is_end()) return o;
      // Drops the reference on the first input as soon as it is used up. close() and the
      // destructor close it again, so Upstream::close has to tolerate repeated calls.
      first_.close();
      first_finished_ = true;
    }
    return second_.pull();
  }
  TaggedVal* drive(StreamBox*) override { return drive_by_reading(*this); }
  void close() override {
    first_.close();
    second_.close();
  }

 private:
  Upstream first_;
  Upstream second_;
  bool first_finished_ = false;
};

// Has no end of its own, so whoever reads it has to stop.
class CountSource : public StreamSource {
 public:
  CountSource(int64_t start, int64_t step) : current_(start), step_(step) {}
  ReadOutcome read_tagged() override {
    // Only the low 32 bits are emitted: with step 1, 2147483647 is followed by -2147483648.
    TaggedVal* v = box_small_or_new_int32(static_cast<int32_t>(static_cast<uint32_t>(current_)));
    // The sum is done unsigned because signed overflow is undefined behaviour; unsigned arithmetic
    // wraps.
    current_ = static_cast<int64_t>(static_cast<uint64_t>(current_) + static_cast<uint64_t>(step_));
    return ReadOutcome::of(v);
  }

 private:
  int64_t current_;
  int64_t step_;
};

// Yields clones of one value and keeps its own copy until closed. A negative count means no limit,
// and a count of 0 ends at the first read.
class RepeatSource : public StreamSource {
 public:
  RepeatSource(const TaggedVal* v, int64_t count)
      : value_(kiv_tagged_clone(v)), remaining_(count), unbounded_(count < 0) {}
  ~RepeatSource() override { kiv_tagged_release(value_); }
  ReadOutcome read_tagged() override {
    if (!unbounded_) {
      if (remaining_ < 1) return ReadOutcome::end();
      --remaining_;
    }
    return ReadOutcome::of(kiv_tagged_clone(value_));
  }
  void close() override {
    kiv_tagged_release(value_);
    // Without this the destructor would release the value a second time.
    value_ = nullptr;
  }

 private:
  TaggedVal* value_;
  int64_t remaining_;
  bool unbounded_;
};

// Loops over the elements of an array. The length is taken once, at construction; null, a value
// that is not an array, or an empty array leaves it at 0 and the stage ends at once.
class CycleSource : public StreamSource {
 public:
  explicit CycleSource(const TaggedVal* a) : array_(kiv_tagged_clone(a)) {
    if (array_ != nullptr && array_->tag == KIV_TAG_ARRAY)
      length_ = static_cast<int64_t>(array_length(payload_ptr<ArrayHeader>(array_)));
  }
  ~CycleSource() override { kiv_tagged_release(array_); }
  ReadOutcome read_tagged() override {
    if (length_ < 1) return ReadOutcome::end();
    TaggedVal* v = array_element(payload_ptr<ArrayHeader>(array_), pos_);
    // With length 3 the positions run 0, 1, 2, 0. The length check above also keeps this modulo
    // from dividing by zero.
    pos_ = (pos_ + 1) % length_;
    return ReadOutcome::of(v);
  }
  TaggedVal* drive(StreamBox*) override {
    if (length_ < 1) return nullptr;
    return drive_by_reading(*this);
  }
  void close() override {
    kiv_tagged_release(array_);
    array_ = nullptr;
    // A zero length makes later reads end before they touch the null array_.
    length_ = 0;
  }

 private:
  TaggedVal* array_;
  int64_t length_ = 0;
  int64_t pos_ = 0;
};

// Yields overlapping windows as new arrays. With width 3, the items 1 to 5 give [1,2,3], [2,3,4]
// and [3,4,5]; an input shorter than the width gives no window.
class SlidingSource : public StreamSource {
 public:
  SlidingSource(const TaggedVal* s, uint64_t w) : up_(s), width_(w) {}
  ~SlidingSource() override { clear(); }
  ReadOutcome read_tagged() override {
    for (;;) {
      ReadOutcome o = up_.pull();
      if (!o.is_item()) return o;
      buffer_.push_back(o.item);
      // The buffer reaches width_ + 1 only for a moment before the oldest item leaves, so from the
      // first full window on, each new item yields one window.
      if (buffer_.size() > width_) {
        kiv_tagged_release(buffer_.front());
        buffer_.pop_front();
      }
      if (buffer_.size() == width_) return ReadOutcome::of(window());
    }
  }
  void close() override {
    clear();
    up_.close();
  }

 private:
  TaggedVal* window() {
    ArrayHeader* a = tagged_array_new(width_ < 4 ? 4 : width_);
    for (TaggedVal* v : buffer_) {
      // Later windows still need the buffered items, so the array gets clones.
      TaggedVal* copy = kiv_tagged_clone(v);
      tagged_array_push(a, copy ? *copy : TaggedVal{});
      // The array now holds the clone's tag and payload, so only the box is freed, not what the
      // payload refers to. Cache boxes must not be freed.
      if (copy != nullptr && !is_cache_box(copy)) kiv_tagged_free_box(copy);
    }
    return alloc_tagged(KIV_TAG_ARRAY, ptr_payload(a));
  }
  void clear() {
    for (TaggedVal* v : buffer_) kiv_tagged_release(v);
    buffer_.clear();
  }

  std::deque<TaggedVal*> buffer_;
  Upstream up_;
  uint64_t width_;
};

// Yields each item together with the one before it: 1, 2, 3 gives [1,2] and [2,3]. A single item
// gives no pair.
class PairwiseSource : public StreamSource {
 public:
  explicit PairwiseSource(const TaggedVal* s) : up_(s) {}
  ~PairwiseSource() override { kiv_tagged_release(previous_); }
  ReadOutcome read_tagged() override {
    // A flag is used instead of testing previous_, because an item may itself be null.
    if (!has_previous_) {
      ReadOutcome o = up_.pull();
      if (!o.is_item()) return o;
      previous_ = o.item;
      has_previous_ = true;
    }
    ReadOutcome o = up_.pull();
    if (!o.is_item()) return o;
    TaggedVal* a = kiv_tagged_clone(previous_);
    TaggedVal* b = kiv_tagged_clone(o.item);
    kiv_tagged_release(previous_);
    // The pulled item becomes the previous one without another clone; the array has its own
    // copies, so the two can be released independently.
    previous_ = o.item;
    return ReadOutcome::of(array_of({a, b}, 4));
  }
  void close() override {
    kiv_tagged_release(previous_);
    previous_ = nullptr;
    has_previous_ = false;
    up_.close();
  }

 private:
  TaggedVal* previous_ = nullptr;
  bool has_previous_ = false;
  Upstream up_;
};

// Drops an item equal to the last one passed on, so only runs collapse: 1, 1, 2, 1 gives 1, 2, 1.
class DedupSource : public StreamSource {
 public:
  explicit DedupSource(const TaggedVal* s) : up_(s) {}
  ~DedupSource() override { kiv_tagged_release(last_); }
  ReadOutcome read_tagged() override {
    for (;;) {
      ReadOutcome o = up_.pull();
      if (!o.is_item()) return o;
      if (has_last_ && kiv_tagged_eq(o.item, last_)) {
        kiv_tagged_release(o.item);
        continue;
      }
      // On the first item last_ is still null, which the release has to accept. A clone is kept
      // because the item itself goes to the caller.
      kiv_tagged_release(last_);
      last_ = kiv_tagged_clone(o.item);
      has_last_ = true;
      return o;
    }
  }
  void close() override {
    kiv_tagged_release(last_);
    last_ = nullptr;
    has_last_ = false;
    up_.close();
  }

 private:
  TaggedVal* last_ = nullptr;
  bool has_last_ = false;
  Upstream up_;
};

// Puts a clone of the separator between items. It goes out only once a following item has arrived,
// so a, b gives a, separator, b with nothing trailing.
class IntersperseSource : public StreamSource {
 public:
  IntersperseSource(const TaggedVal* s, const TaggedVal* sep) : up_(s), separator_(kiv_tagged_clone(sep)) {}
  ~IntersperseSource() override {
    kiv_tagged_release(held_);
    kiv_tagged_release(separator_);
  }
  ReadOutcome read_tagged() override {
    if (has_held_) {
      has_held_ = false;
      TaggedVal* v = held_;
      held_ = nullptr;
      return ReadOutcome::of(v);
    }
    ReadOutcome o = up_.pull();
    if (!o.is_item()) return o;
    if (!started_) {
      started_ = true;
      return o;
    }
    // The pulled item waits for the next read, which returns it without pulling, while the
    // separator goes out in its place.
    held_ = o.item;
    has_held_ = true;
    return ReadOutcome::of(kiv_tagged_clone(separator_));
  }
  void close() override {
    kiv_tagged_release(held_);
    held_ = nullptr;
    has_held_ = false;
    kiv_tagged_release(separator_);
    separator_ = nullptr;
    up_.close();
  }

 private:
  TaggedVal* held_ = nullptr;
  bool has_held_ = false;
  Upstream up_;
  TaggedVal* separator_;
  bool started_ = false;
};

}  // namespace

}  // namespace kiv::rt

using namespace kiv::rt;

extern "C" {

TaggedVal* kiv_stream_concat(const TaggedVal* a, const TaggedVal* b) { return new_stream<ConcatSource>(a, b); }
TaggedVal* kiv_stream_count(int64_t start, int64_t step) { return new_stream<CountSource>(start, step); }
TaggedVal* kiv_stream_repeat(const TaggedVal* v, int64_t count) { return new_stream<RepeatSource>(v, count); }
TaggedVal* kiv_stream_cycle(const TaggedVal* a) { return new_stream<CycleSource>(a); }
TaggedVal* kiv_stream_sliding(const TaggedVal* s, int64_t size) {
  // Sizes below 1 become 1. A width of 0 would pop each item at once and yield an empty window for
  // it.
  return new_stream<SlidingSource>(s, size > 1 ? static_cast<uint64_t>(size) : 1);
}
TaggedVal* kiv_stream_pairwise(const TaggedVal* s) { return new_stream<PairwiseSource>(s); }
TaggedVal* kiv_stream_dedup(const TaggedVal* s) { return new_stream<DedupSource>(s); }
TaggedVal* kiv_stream_intersperse(const TaggedVal* s, const TaggedVal* sep) {
  return new_stream<IntersperseSource>(s, sep);
}

}  // extern "C"
