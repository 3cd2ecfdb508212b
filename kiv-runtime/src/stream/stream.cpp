// Stream boxes, upstreams, callbacks, conversions and the terminal exports.
#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "kiv/runtime/arrays.h"
#include "kiv/runtime/streams.h"
#include "rt/alloc.hpp"
#include "rt/counters.hpp"
#include "rt/map.hpp"
#include "rt/string.hpp"
#include "rt/tagged.hpp"
#include "stream/stream_core.hpp"
#include "text/utf8_lossy.hpp"

namespace kiv::rt {

// Ends the process when a source that yields tagged items is read for raw bytes: such a source
// overrides read_tagged and has no byte form to return.
ByteReadOutcome StreamSource::read() {
  std::fputs("internal error: entered unreachable code: a tagged adapter source must override read_tagged, not read\n",
             stderr);
  std::abort();
}

TaggedVal* StreamSource::drive(StreamBox*) { return drive_by_reading(*this); }

TaggedVal* error_from(const std::string& message) { return make_error_tagged(message); }

// Pulls until the end or the first error, releasing each item unseen; null means success,
// otherwise the caller owns the error value. It reads the stage directly rather than through
// pull_tagged because kiv_stream_drain already holds the box's mutex, which must not be locked
// twice.
TaggedVal* drive_by_reading(StreamSource& stage) {
  for (;;) {
    ReadOutcome o = stage.read_tagged();
    if (o.is_end()) return nullptr;
    if (o.is_error()) return error_from(o.error);
    kiv_tagged_release(o.item);
  }
}

// ---- Boxes -------------------------------------------------------------------

TaggedVal* new_boxed(std::unique_ptr<StreamSource> stage) {
  // The box is built in a block from mem_alloc, so release_box must run the destructor by hand and
  // then call mem_free; plain delete would not match.
  auto* box = new (mem_alloc(sizeof(StreamBox), alignof(StreamBox))) StreamBox();
  box->stage = std::move(stage);
  return alloc_tagged(KIV_TAG_STREAM, ptr_payload(box));
}

// The pointer is borrowed from the value: no count is added, so it is good only while the caller
// keeps the value or a reference of its own.
StreamBox* stream_box_of(const TaggedVal* v) {
  if (v == nullptr || v->tag != KIV_TAG_STREAM) return nullptr;
  return payload_ptr<StreamBox>(v);
}

namespace {

// Closed, poisoned and stageless boxes all read as a plain end, not as an error. The caller must
// hold the mutex or the sole reference, since the flags and the stage are touched here without a
// lock.
ReadOutcome read_stage(StreamBox* box) {
  if (box->closed || box->poisoned || !box->stage) return ReadOutcome::end();
  try {
    return box->stage->read_tagged();
  } catch (...) {
    // A stage that unwound may hold broken state; it reads as closed.
    box->poisoned = true;
    throw;
  }
}

}  // namespace

ReadOutcome pull_tagged(StreamBox* box) {
  if (box == nullptr) return ReadOutcome::end();
  // The caller holds a reference; when it is the only one, no other thread
  // can reach the box (references that went away were given up after their
  // last use, which the acquire orders before this read), so the lock is
  // not needed. A pipeline owned by one thread pulls without a lock.
  if (box->count.load(std::memory_order_acquire) == 1) return read_stage(box);
  std::lock_guard<std::mutex> lock(box->mutex);
  return read_stage(box);
}

// Closing acts on the stream, not on one reference: every other holder reads the end from then on,
// while the box itself lives until its count reaches zero. Repeated calls do nothing.
void close_box(StreamBox* box) {
  if (box == nullptr) return;
  std::unique_ptr<StreamSource> stage;
  std::lock_guard<std::mutex> lock(box->mutex);
  if (box->closed) return;
  // Marked before the stage closes, so if close throws, a later call, such as the one in
  // release_box, does not close the stage again.
  box->closed = true;
  stage = std::move(box->stage);
  if (stage) stage->close();
  stage.reset();
}

void release_box(StreamBox* box) {
  if (box == nullptr) return;
  // fetch_sub returns the count before the drop, so 1 means this was the last reference. The
  // release order together with the fence below makes other threads' last writes to the box
  // visible before it is torn down.
  if (box->count.fetch_sub(1, std::memory_order_release) != 1) return;
  std::atomic_thread_fence(std::memory_order_acquire);
  close_box(box);
  box->~StreamBox();
  mem_free(box);
}

void stream_close(const TaggedVal* v) { close_box(stream_box_of(v)); }

// Gives the message of an error map, or nothing for any other value. An error whose message is
// missing, not a String or not valid UTF-8 still counts as an error and gives the fallback text.
// The 4 and 7 are the byte lengths of the keys.
std::optional<std::string> stream_arg_error(const TaggedVal* v) {
  if (v == nullptr || v->tag != KIV_TAG_MAP) return std::nullopt;
  const auto* m = payload_ptr<KivMap>(v);
  const TaggedVal* type = kiv_map_get_bytes(m, reinterpret_cast<const uint8_t*>("type"), 4);
  if (type == nullptr || type->tag != KIV_TAG_STRING || string_view_of(payload_ptr<KivString>(type)) != "error")
    return std::nullopt;
  const TaggedVal* msg = kiv_map_get_bytes(m, reinterpret_cast<const uint8_t*>("message"), 7);
  if (msg != nullptr && msg->tag == KIV_TAG_STRING) {
    std::string_view text = string_view_of(payload_ptr<KivString>(msg));
    if (utf8_valid(text)) return std::string(text);
  }
  return std::string("stream error");
}

// ---- Upstream ------------------------------------------------------------------

Upstream::Upstream(const TaggedVal* arg) {
  if (StreamBox* box = stream_box_of(arg)) {
    if (box != nullptr) {
      // Relaxed is enough for a gain: the caller's own reference keeps the box alive meanwhile.
      box->count.fetch_add(1, std::memory_order_relaxed);
      box_ = box;
    }
    return;
  }
  // An error map passed in place of a stream is kept and comes out at the first pull. Any other
  // non-stream value leaves both members unset, and the upstream then reads as empty.
  pending_ = stream_arg_error(arg);
}

ReadOutcome Upstream::pull() {
  // The pending error is handed out once; box_ is null in that case, so the next pull gives the
  // end.
  if (pending_) {
    ReadOutcome o = ReadOutcome::failure(std::move(*pending_));
    pending_.reset();
    return o;
  }
  return pull_tagged(box_);
}

void Upstream::close() {
  pending_.reset();
  if (box_ == nullptr) return;
  StreamBox* box = box_;
  // Cleared before the box is closed and released, so a second close cannot drop the same
  // reference twice.
  box_ = nullptr;
  close_box(box);
  release_box(box);
}

// ---- Callbacks -----------------------------------------------------------------

KivFn::KivFn(const void* fn_arg) {
  closure_ = fn_arg == nullptr ? nullptr : const_cast<Closure*>(closure_arg(fn_arg));
  closure_retain(closure_);
}

KivFn::~KivFn() {
  if (closure_ != nullptr) kiv_closure_release(closure_);
}

namespace {
using Code1 = TaggedVal* (*)(void*, TaggedVal*, TaggedVal*);
using Code2 = TaggedVal* (*)(void*, TaggedVal*, TaggedVal*, TaggedVal*);

template <typename Call>
KivFn::Result call_guarded(uint64_t index, Call&& call) {
  KivFn::Result r;
  // Only the low 32 bits are kept and read as signed: index 2147483647 stays as it is, 2147483648
  // becomes -2147483648.
  TaggedVal* index_box = box_small_or_new_int32(static_cast<int32_t>(static_cast<uint32_t>(index)));
  try {
    r.value = call(index_box);
  } catch (abi::__forced_unwind&) {
    kiv_tagged_release(index_box);
    throw;
  } catch (...) {
    r.faulted = true;
  }
  kiv_tagged_release(index_box);
  return r;
}
}  // namespace

// The item stays the caller's, as nothing here releases it. Without a closure the default result
// comes back and no index box is made.
KivFn::Result KivFn::call(const TaggedVal* item, uint64_t index) const {
  if (closure_ == nullptr) return {};
  auto code = reinterpret_cast<Code1>(closure_->code);
  void* env = closure_->env;
  return call_guarded(index, [&](TaggedVal* ix) { return code(env, const_cast<TaggedVal*>(item), ix); });
}

KivFn::Result KivFn::call2(const TaggedVal* a, const TaggedVal* b, uint64_t index) const {
  if (closure_ == nullptr) return {};
  auto code = reinterpret_cast<Code2>(closure_->code);
  void* env = closure_->env;
  return call_guarded(
      index, [&](TaggedVal* ix) { return code(env, const_cast<TaggedVal*>(a), const_cast<TaggedVal*>(b), ix); });
}

// Consumes the value, so it is tested before the release. Only Boolean true passes; an Int32 1
// does not.
bool strictly_true(TaggedVal* v) {
  bool t = v != nullptr && v->tag == KIV_TAG_BOOLEAN && v->payload == 1;
  kiv_tagged_release(v);
  return t;
}

// Also consumes the value. Null, the null value and Boolean false fail; everything else passes,
// the number 0 and an empty string included.
bool loosely_true(TaggedVal* v) {
  bool f = v == nullptr || v->tag == KIV_TAG_NULL || (v->tag == KIV_TAG_BOOLEAN && v->payload == 0);
  kiv_tagged_release(v);
  return !f;
}

// ---- Conversions -----------------------------------------------------------------

TaggedVal* string_to_tagged(std::string_view bytes) {
  KivString* s = utf8_valid(bytes) ? make_string(bytes) : make_string(utf8_lossy(bytes));
  return alloc_tagged(KIV_TAG_STRING, ptr_payload(s));
}

ArrayHeader* new_u8_array(const uint8_t* bytes, size_t n) {
  auto* a = mem_new_zeroed<ArrayHeader>();
  a->count = 1;
  a->elem_kind = KIV_TAG_UINT8;
  a->length = n;
  // Never below 4, so even an empty array has a data block: n = 0 gives capacity 4, n = 10 gives
  // 10.
  a->capacity = n < 4 ? 4 : n;
  a->data = mem_alloc(a->capacity, 8);
  // The guard lets callers pass a null pointer with n = 0, as the exports do for an empty result.
  if (n > 0) std::memcpy(a->data, bytes, n);
  return a;
}

// Takes over the block instead of copying it; size is what the block holds now. With n = 10 and
// size = 64 it shrinks to 10 bytes, with n = 2 to 4. The block must have room for at least 4
// bytes, because the capacity claims that much.
TaggedVal* u8_array_of_block(uint8_t* block, size_t n, size_t size) {
  auto* a = mem_new_zeroed<ArrayHeader>();
  a->count = 1;
  a->elem_kind = KIV_TAG_UINT8;
  a->length = n;
  a->capacity = n < 4 ? 4 : n;
  a->data = a->capacity < size ? mem_realloc(block, a->capacity, 8) : block;
  return alloc_tagged(KIV_TAG_ARRAY, ptr_payload(a));
}

TaggedVal* bytes_to_u8_array(const uint8_t* bytes, size_t n) {
  return alloc_tagged(KIV_TAG_ARRAY, ptr_payload(new_u8_array(bytes, n)));
}

// Lends the array's own data, valid only while the item lives. Int8 elements are passed as raw
// bytes; on false the outputs are left untouched.
bool byte_chunk_of(const TaggedVal* item, const uint8_t*& bytes, size_t& n) {
  if (item == nullptr || item->tag != KIV_TAG_ARRAY) return false;
  const auto* a = payload_ptr<ArrayHeader>(item);
  if (a == nullptr || (a->elem_kind != KIV_TAG_UINT8 && a->elem_kind != KIV_TAG_INT8)) return false;
  bytes = static_cast<const uint8_t*>(a->data);
  n = a->length;
  return true;
}

// Strings give their text, byte arrays their raw bytes, anything else its rendered text. No
// newline or separator is added.
void append_item_line_bytes(std::string& out, const TaggedVal* item) {
  if (item != nullptr && item->tag == KIV_TAG_STRING) {
    out.append(string_view_of(payload_ptr<KivString>(item)));
    return;
  }
  const uint8_t* bytes = nullptr;
  size_t n = 0;
  if (byte_chunk_of(item, bytes, n)) {
    out.append(reinterpret_cast<const char*>(bytes), n);
    return;
  }
  OwnedString text(kiv_tagged_to_string(item));
  out.append(text.view());
}

uint64_t array_length(const ArrayHeader* a) { return a == nullptr ? 0 : a->length; }

// The index must lie within array_length: the tagged branch reads the slot without checking it.
TaggedVal* array_element(const ArrayHeader* a, int64_t i) {
  if (a == nullptr) return nullptr;
  if (a->elem_kind == KIV_ELEM_TAGGED) return kiv_tagged_clone(&static_cast<const TaggedVal*>(a->data)[i]);
  return kiv_array_get_tagged(a, i);
}

// ---- ErrorOnceSource -----------------------------------------------------------

ReadOutcome ErrorOnceSource::read_tagged() {
  if (done_) return ReadOutcome::end();
  // read_tagged and drive share this flag, so the error is reported once whichever of them runs
  // first.
  done_ = true;
  return ReadOutcome::failure(message_);
}

TaggedVal* ErrorOnceSource::drive(StreamBox*) {
  if (done_) return nullptr;
  done_ = true;
  return error_from(message_);
}

namespace {

TaggedVal* not_stream_error(const TaggedVal* s) {
  auto msg = stream_arg_error(s);
  return msg ? error_from(*msg) : nullptr;
}

// Pulls every item into one byte buffer; false and the message at an error.
bool collect_bytes(StreamBox* box, std::string& out, std::string& error) {
  for (;;) {
    ReadOutcome o = pull_tagged(box);
    if (o.is_end()) return true;
    if (o.is_error()) {
      error = std::move(o.error);
      return false;
    }
    // Owned from here, so the item is released even if appending throws.
    OwnedVal item(o.item);
    append_item_line_bytes(out, item.get());
  }
}

}  // namespace

}  // namespace kiv::rt

using namespace kiv::rt;

extern "C" {

TaggedVal* kiv_stream_read(const TaggedVal* s) {
  StreamBox* box = stream_box_of(s);
  if (box == nullptr) return not_stream_error(s);
  ReadOutcome o = pull_tagged(box);
  if (o.is_end()) return nullptr;
  if (o.is_error()) return error_from(o.error);
  OwnedVal item(o.item);
  // An item that is not an array reads like the end, as null, while an array of non-byte elements
  // gives an empty byte array.
  if (item.get() == nullptr || item.get()->tag != KIV_TAG_ARRAY) return nullptr;
  const uint8_t* bytes = nullptr;
  size_t n = 0;
  if (!byte_chunk_of(item.get(), bytes, n)) return bytes_to_u8_array(nullptr, 0);
  return bytes_to_u8_array(bytes, n);
}

TaggedVal* kiv_stream_collect(const TaggedVal* s) {
  StreamBox* box = stream_box_of(s);
  if (box == nullptr) {
    if (auto msg = stream_arg_error(s)) return error_from(*msg);
    return bytes_to_u8_array(nullptr, 0);
  }
  std::string out, error;
  bool ok = collect_bytes(box, out, error);
  // Closed after a failure too; the bytes gathered before the error are dropped.
  close_box(box);
  if (!ok) return error_from(error);
  return bytes_to_u8_array(reinterpret_cast<const uint8_t*>(out.data()), out.size());
}

TaggedVal* kiv_stream_read_text(const TaggedVal* s) {
  StreamBox* box = stream_box_of(s);
  if (box == nullptr) {
    if (auto msg = stream_arg_error(s)) return error_from(*msg);
    return string_to_tagged({});
  }
  std::string out, error;
  bool ok = collect_bytes(box, out, error);
  close_box(box);
  if (!ok) return error_from(error);
  // UTF-8 is checked on the joined text, so a character split between two chunks, such as C3 then
  // A9, survives.
  return string_to_tagged(out);
}

TaggedVal* kiv_stream_drain(const TaggedVal* s) {
  StreamBox* box = stream_box_of(s);
  if (box == nullptr) return not_stream_error(s);
  TaggedVal* result = nullptr;
  {
    // The inner scope ends the lock before close_box, which takes the same non-recursive mutex and
    // would deadlock otherwise.
    std::lock_guard<std::mutex> lock(box->mutex);
    if (!box->closed && !box->poisoned && box->stage) {
      try {
        result = box->stage->drive(box);
      } catch (...) {
        box->poisoned = true;
        throw;
      }
    }
  }
  close_box(box);
  return result;
}

// Takes over the caller's reference, released only after the drain because the box is borrowed
// from the value.
TaggedVal* kiv_stream_drive_owned(TaggedVal* s) {
  TaggedVal* result = kiv_stream_drain(s);
  kiv_tagged_release(s);
  return result;
}

TaggedVal* kiv_stream_close(const TaggedVal* s) {
  stream_close(s);
  return nullptr;
}

void kiv_stream_retain_box(StreamBox* s) {
  if (s != nullptr) s->count.fetch_add(1, std::memory_order_relaxed);
}

void kiv_stream_release_box(StreamBox* s) { release_box(s); }

}  // extern "C"
