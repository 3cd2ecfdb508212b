// Element-wise lazy transforms: map, filter, take, drop, takeWhile,
// dropWhile, flatMap, flatten and zipWith.
#include "kiv/runtime/streams.h"
#include "rt/map.hpp"
#include "rt/tagged.hpp"
#include "stream/stream_core.hpp"

namespace kiv::rt {

namespace {

// The outcome shared by the transforms here when a callback faults.
ReadOutcome fault_item() { return ReadOutcome::failure(TRANSFORM_FAULTED); }

class MapSource : public StreamSource {
 public:
  MapSource(const TaggedVal* s, const void* fn) : up_(s), fn_(fn) {}
  // End and error outcomes pass through unchanged. The callback only borrows the item, so it is
  // released before the fault check, which frees it on both paths.
  ReadOutcome read_tagged() override {
    ReadOutcome o = up_.pull();
    if (!o.is_item()) return o;
    auto r = fn_.call(o.item, index_++);
    kiv_tagged_release(o.item);
    if (r.faulted) return fault_item();
    return ReadOutcome::of(r.value);
  }
  // Runs the stream to its end for the callback's effects alone, releasing each result instead of
  // handing it out. Null means a normal end; an upstream error or a fault stops the run and is
  // returned as an error value. It shares index_ with read_tagged(), so numbering continues if
  // some items were read before.
  TaggedVal* drive(StreamBox*) override {
    for (;;) {
      ReadOutcome o = up_.pull();
      if (o.is_end()) return nullptr;
      if (o.is_error()) return error_from(o.error);
      auto r = fn_.call(o.item, index_++);
      kiv_tagged_release(o.item);
      if (r.faulted) return error_from(TRANSFORM_FAULTED);
      kiv_tagged_release(r.value);
    }
  }
  void close() override { up_.close(); }

 private:
  Upstream up_;
  KivFn fn_;
  uint64_t index_ = 0;
};

class FilterSource : public StreamSource {
 public:
  FilterSource(const TaggedVal* s, const void* fn) : up_(s), fn_(fn) {}
  // Loops until an item passes, so one read may pull many items. The index counts items pulled,
  // not items kept: if the second of three is rejected, the third is still called with index 2.
  ReadOutcome read_tagged() override {
    for (;;) {
      ReadOutcome o = up_.pull();
      if (!o.is_item()) return o;
      auto r = fn_.call(o.item, index_++);
      if (r.faulted) {
        kiv_tagged_release(o.item);
        return fault_item();
      }
      // An accepted item goes out as the original outcome, so its reference moves to the caller
      // and must not be released here. The test is strictly_true, whereas takeWhile and dropWhile
      // use loosely_true.
      if (strictly_true(r.value)) return o;
      kiv_tagged_release(o.item);
    }
  }
  void close() override { up_.close(); }

 private:
  Upstream up_;
  KivFn fn_;
  uint64_t index_ = 0;
};

class TakeSource : public StreamSource {
 public:
  TakeSource(const TaggedVal* s, int64_t n) : up_(s), remaining_(n) {}
  ReadOutcome read_tagged() override {
    // Checked before pulling, so the upstream is not asked for an item beyond the limit, which
    // could block or have effects. A zero or negative count ends at once.
    if (remaining_ < 1) return ReadOutcome::end();
    ReadOutcome o = up_.pull();
    // Only items use up the count; an error leaves it as it was.
    if (o.is_item()) --remaining_;
    return o;
  }
  TaggedVal* drive(StreamBox*) override {
    while (remaining_ >= 1) {
      ReadOutcome o = up_.pull();
      if (o.is_end()) return nullptr;
      if (o.is_error()) return error_from(o.error);
      kiv_tagged_release(o.item);
      --remaining_;
    }
    return nullptr;
  }
  void close() override { up_.close(); }

 private:
  Upstream up_;
  int64_t remaining_;
};

class DropSource : public StreamSource {
 public:
  DropSource(const TaggedVal* s, int64_t n) : up_(s), remaining_(n) {}
  ReadOutcome read_tagged() override {
    // The skipping happens on the first read, not when the stream is made. If an error interrupts
    // it, the remaining count is kept and the next read goes on skipping. A zero or negative count
    // skips nothing.
    while (remaining_ >= 1) {
      ReadOutcome o = up_.pull();
      if (!o.is_item()) return o;
      kiv_tagged_release(o.item);
      --remaining_;
    }
    return up_.pull();
  }
  void close() override { up_.close(); }

 private:
  Upstream up_;
  int64_t remaining_;
};

class TakeWhileSource : public StreamSource {
 public:
  TakeWhileSource(const TaggedVal* s, const void* fn) : up_(s), fn_(fn) {}
  ReadOutcome read_tagged() override {
    // Once the end or a rejected item has been seen, the stream stays ended without touching the
    // upstream. With 1, 2, 5, 1 and the test x < 3 it gives 1 and 2, and the last 1 is never
    // pulled.
    if (done_) return ReadOutcome::end();
    ReadOutcome o = up_.pull();
    if (o.is_end()) done_ = true;
    if (!o.is_item()) return o;
    auto r = fn_.call(o.item, index_++);
    if (r.faulted) {
      kiv_tagged_release(o.item);
      return fault_item();
    }
    if (loosely_true(r.value)) return o;
    // The item that fails the test has already been pulled, so it is lost to anyone who reads the
    // upstream later.
    kiv_tagged_release(o.item);
    done_ = true;
    return ReadOutcome::end();
  }
  void close() override { up_.close(); }

 private:
  Upstream up_;
  KivFn fn_;
  uint64_t index_ = 0;
  bool done_ = false;
};

class DropWhileSource : public StreamSource {
 public:
  DropWhileSource(const TaggedVal* s, const void* fn) : up_(s), fn_(fn) {}
  ReadOutcome read_tagged() override {
    // After the first item that fails the test, the callback is not called again. With 1, 2, 5, 1
    // and the test x < 3 the result is 5, 1.
    if (!dropping_) return up_.pull();
    for (;;) {
      ReadOutcome o = up_.pull();
      if (!o.is_item()) return o;
      auto r = fn_.call(o.item, index_++);
      if (r.faulted) {
        kiv_tagged_release(o.item);
        return fault_item();
      }
      if (!loosely_true(r.value)) {
        dropping_ = false;
        return o;
      }
      kiv_tagged_release(o.item);
    }
  }
  void close() override { up_.close(); }

 private:
  Upstream up_;
  KivFn fn_;
  uint64_t index_ = 0;
  bool dropping_ = true;
};

// The inner array that flatMap and flatten hand out one element at a time.
class InnerArray {
 public:
  ~InnerArray() { reset(); }
  // Takes over `v` when it is an array value; false (and v released) else.
  bool take_up(TaggedVal* v) {
    // Drops the array held before, so at most one is owned at a time.
    reset();
    if (v == nullptr || v->tag != KIV_TAG_ARRAY) {
      kiv_tagged_release(v);
      return false;
    }
    array_ = v;
    length_ = static_cast<int64_t>(array_length(payload_ptr<ArrayHeader>(v)));
    pos_ = 0;
    return true;
  }
  bool has_next() const { return array_ != nullptr && pos_ < length_; }
  // Call only after has_next() returned true, as there is no bounds check here. The element is a
  // reference the receiver must release.
  TaggedVal* next() { return array_element(payload_ptr<ArrayHeader>(array_), pos_++); }
  void reset() {
    kiv_tagged_release(array_);
    array_ = nullptr;
    pos_ = length_ = 0;
  }

 private:
  TaggedVal* array_ = nullptr;
  int64_t pos_ = 0;
  int64_t length_ = 0;
};

// flatMap with a callback; flatten (no callback) takes the item itself.
class FlatSource : public StreamSource {
 public:
  FlatSource(const TaggedVal* s, const void* fn, bool with_callback) : up_(s), fn_(fn), with_callback_(with_callback) {}
  // Hands out what is left of the inner array before pulling again. For flatMap, index_ counts
  // upstream items, not the elements produced from them.
  ReadOutcome read_tagged() override {
    for (;;) {
      if (inner_.has_next()) return ReadOutcome::of(inner_.next());
      inner_.reset();
      ReadOutcome o = up_.pull();
      if (!o.is_item()) return o;
      TaggedVal* produced = o.item;
      if (with_callback_) {
        auto r = fn_.call(o.item, index_++);
        kiv_tagged_release(o.item);
        if (r.faulted) return fault_item();
        produced = r.value;
      }
      // The result is not needed: a value that is not an array, like an empty array, leaves
      // has_next() false and the loop pulls the next item. Flattening [1, 2], 7, [], [3] gives 1,
      // 2, 3.
      inner_.take_up(produced);
    }
  }
  void close() override {
    inner_.reset();
    up_.close();
  }

 private:
  InnerArray inner_;
  Upstream up_;
  KivFn fn_;
  bool with_callback_;
  uint64_t index_ = 0;
};

class ZipWithSource : public StreamSource {
 public:
  // Holds its own reference to the other operand for as long as the stream is open. When that is
  // not an array, length_ stays 0 and the first read ends the stream.
  ZipWithSource(const TaggedVal* s, const TaggedVal* other, const void* fn)
      : up_(s), other_(kiv_tagged_clone(other)), fn_(fn) {
    if (other_ != nullptr && other_->tag == KIV_TAG_ARRAY)
      length_ = static_cast<int64_t>(array_length(payload_ptr<ArrayHeader>(other_)));
  }
  ~ZipWithSource() override { kiv_tagged_release(other_); }
  ReadOutcome read_tagged() override {
    // Tested before the pull so that no upstream item is taken and lost when the array is the
    // shorter side.
    if (pos_ >= length_) return ReadOutcome::end();
    ReadOutcome o = up_.pull();
    if (!o.is_item()) return o;
    TaggedVal* element = array_element(payload_ptr<ArrayHeader>(other_), pos_);
    auto r = fn_.call2(o.item, element, static_cast<uint64_t>(pos_));
    // Moves on even when the callback faulted, so the next upstream item still meets the next
    // element.
    ++pos_;
    kiv_tagged_release(o.item);
    kiv_tagged_release(element);
    if (r.faulted) return fault_item();
    return ReadOutcome::of(r.value);
  }
  void close() override {
    kiv_tagged_release(other_);
    // Cleared so the destructor does not release the array a second time; the zero length makes
    // later reads end before they use the null pointer.
    other_ = nullptr;
    length_ = 0;
    up_.close();
  }

 private:
  Upstream up_;
  TaggedVal* other_;
  int64_t length_ = 0;
  KivFn fn_;
  int64_t pos_ = 0;
};

}  // namespace

}  // namespace kiv::rt

using namespace kiv::rt;

extern "C" {

TaggedVal* kiv_stream_map(const TaggedVal* s, const void* fn) { return new_stream<MapSource>(s, fn); }
TaggedVal* kiv_stream_filter(const TaggedVal* s, const void* fn) { return new_stream<FilterSource>(s, fn); }
TaggedVal* kiv_stream_take(const TaggedVal* s, int64_t n) { return new_stream<TakeSource>(s, n); }
TaggedVal* kiv_stream_drop(const TaggedVal* s, int64_t n) { return new_stream<DropSource>(s, n); }
TaggedVal* kiv_stream_take_while(const TaggedVal* s, const void* fn) { return new_stream<TakeWhileSource>(s, fn); }
TaggedVal* kiv_stream_drop_while(const TaggedVal* s, const void* fn) { return new_stream<DropWhileSource>(s, fn); }
TaggedVal* kiv_stream_flat_map(const TaggedVal* s, const void* fn) { return new_stream<FlatSource>(s, fn, true); }
// The null callback is never called, because the false flag makes FlatSource use the item itself.
TaggedVal* kiv_stream_flatten(const TaggedVal* s) { return new_stream<FlatSource>(s, nullptr, false); }
TaggedVal* kiv_stream_zip_with(const TaggedVal* s, const TaggedVal* other, const void* fn) {
  return new_stream<ZipWithSource>(s, other, fn);
}

}  // extern "C"
