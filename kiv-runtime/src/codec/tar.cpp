// Streaming tar archives: entries with one-shot bodies, and untar.
#include <cstring>

#include "kiv/runtime/maps.h"
#include "kiv/runtime/streams.h"
#include "rt/alloc.hpp"
#include "rt/counters.hpp"
#include "rt/map.hpp"
#include "rt/tagged.hpp"
#include "stream/stream_core.hpp"
#include "codec/tar_format.hpp"
#include "codec/tar_meta.hpp"

namespace kiv::rt {

// The archive state shared by an entries stream, its entries and their
// bodies (or by one untar run and its bodies). Counted intrusively because
// entry boxes hold it as one plain word.
struct TarState {
  explicit TarState(const TaggedVal* s) : up(s) {}
  // Starts at one for the reference that make() hands to its caller; a StateShare built straight
  // from make() adopts it without another share().
  std::atomic<uint32_t> refs{1};
  std::mutex mutex;
  // Bytes pulled from upstream and not yet consumed; whatever lies past the current body or header
  // waits here for the next take.
  PendingBytes buffer;
  Upstream up;
  std::optional<std::string> stored_error;
  // Body bytes of the current entry not yet handed out. discard() does not lower it, so a caller
  // that skips the rest must set it to zero itself.
  uint64_t remaining = 0;
  uint64_t current_size = 0;
  // Number of the entry the archive stands at. Entries remember the value they were made under,
  // and a mismatch means the archive has moved on.
  uint64_t generation = 0;
  bool input_ended = false;

  TarState* share() {
    // Relaxed is enough because the caller already holds a reference, so the count cannot reach
    // zero meanwhile.
    refs.fetch_add(1, std::memory_order_relaxed);
    return this;
  }
  void drop() {
    // The last holder must see what the other holders wrote before it destroys the state, hence
    // acquire and release. The destructor is called by hand because make() builds the object in
    // mem_alloc memory.
    if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      this->~TarState();
      mem_free(this);
    }
  }
  static TarState* make(const TaggedVal* s) { return new (mem_alloc(sizeof(TarState), alignof(TarState))) TarState(s); }

  // Pulls until n bytes are buffered or the input has ended (lock held).
  void fill(size_t n) {
    while (buffer.size() < n && !input_ended) {
      ReadOutcome o = up.pull();
      if (o.is_end()) {
        input_ended = true;
      } else if (o.is_error()) {
        // An error also ends the input, so no later fill() pulls again. The error waits in
        // stored_error until take_error() collects it, and bytes buffered before it can still be
        // taken.
        input_ended = true;
        if (!stored_error) stored_error = std::move(o.error);
      } else {
        const uint8_t* bytes = nullptr;
        size_t len = 0;
        // The bytes are appended before the item is released, since they are read through a
        // pointer obtained from it. An item that is not a byte chunk adds nothing and the loop
        // pulls on.
        if (byte_chunk_of(o.item, bytes, len)) buffer.append(bytes, len);
        kiv_tagged_release(o.item);
      }
    }
  }
  // Returns fewer than n bytes only when the input has ended, and none when nothing is left;
  // callers tell an error from a plain end through take_error().
  std::vector<uint8_t> take_front(size_t n) {
    fill(n);
    size_t k = std::min(n, buffer.size());
    std::vector<uint8_t> out(buffer.data(), buffer.data() + k);
    buffer.consume(k);
    return out;
  }
  // Drops n bytes, one upstream chunk at a time.
  void discard(uint64_t n) {
    while (n > 0) {
      // Asking for a single byte pulls just until something arrives, so a large body is skipped
      // without being buffered whole.
      if (buffer.empty()) fill(1);
      if (buffer.empty()) return;
      size_t k = static_cast<size_t>(std::min<uint64_t>(n, buffer.size()));
      buffer.consume(k);
      n -= k;
    }
  }
  std::optional<std::string> take_error() {
    auto e = std::move(stored_error);
    stored_error.reset();
    return e;
  }
  // Next body chunk of the current entry, or null at its end (lock held).
  TaggedVal* body_chunk() {
    if (remaining == 0) return nullptr;
    auto bytes = take_front(static_cast<size_t>(std::min<uint64_t>(remaining, CHUNK_BYTES)));
    // The input stopped inside the body. Clearing remaining makes later calls report the end too;
    // an upstream error stays stored for whoever next calls take_error().
    if (bytes.empty()) {
      remaining = 0;
      return nullptr;
    }
    remaining -= bytes.size();
    return bytes_to_u8_array(bytes);
  }
};

}  // namespace kiv::rt

// Heap box behind a tar entry value, with its own count. It owns the name block and one reference
// on the state, both given up at the last release.
struct TarEntryBox {
  uint64_t name_capacity;
  char* name_data;
  uint64_t name_length;
  kiv::rt::TarState* state;
  uint64_t generation;
  uint64_t size;
  std::atomic<uint32_t> count;
  uint8_t typeflag;
  std::atomic<uint8_t> body_taken;
};
static_assert(sizeof(TarEntryBox) == 56, "TarEntryBox is 56 bytes");
static_assert(offsetof(TarEntryBox, state) == 24, "state share at 24");
static_assert(offsetof(TarEntryBox, generation) == 32, "generation at 32");
static_assert(offsetof(TarEntryBox, size) == 40, "size at 40");
static_assert(offsetof(TarEntryBox, count) == 48, "count at 48");
static_assert(offsetof(TarEntryBox, typeflag) == 52, "typeflag at 52");
static_assert(offsetof(TarEntryBox, body_taken) == 53, "body flag at 53");

namespace kiv::rt {

namespace {

constexpr const char* EXPIRED = "tar entry expired: archive advanced past this entry";

// A reference of its own on a TarState.
class StateShare {
 public:
  explicit StateShare(TarState* s) : s_(s) {}
  ~StateShare() { s_->drop(); }
  StateShare(const StateShare&) = delete;
  StateShare& operator=(const StateShare&) = delete;
  TarState* operator->() const { return s_; }
  TarState* get() const { return s_; }

 private:
  TarState* s_;
};

TaggedVal* make_entry(TarState* state, const tar::EntryMeta& meta) {
  auto* e = mem_new_zeroed<TarEntryBox>();
  // The name block holds the name, a NUL and the link target (empty but for
  // links), so the entry keeps its layout.
  size_t n = meta.name.size(), link = meta.link_target.size();
  // The capacity leaves out the final NUL, which lets kiv_tar_header work out the link length. For
  // the name "a.txt" and the link "b" it is 5 + 1 + 1 = 7 in a block of 8 bytes; the link starts
  // at 6 and its length is 7 - 5 - 1 = 1.
  e->name_capacity = n + 1 + link;
  e->name_data = static_cast<char*>(mem_alloc(n + 1 + link + 1, 8));
  std::memcpy(e->name_data, meta.name.data(), n);
  e->name_data[n] = '\0';
  std::memcpy(e->name_data + n + 1, meta.link_target.data(), link);
  e->name_data[n + 1 + link] = '\0';
  e->name_length = n;
  e->state = state->share();
  e->generation = state->generation;
  e->size = meta.size;
  e->count.store(1, std::memory_order_relaxed);
  e->typeflag = meta.typeflag;
  e->body_taken.store(0, std::memory_order_relaxed);
  return alloc_tagged(KIV_TAG_TARENTRY, ptr_payload(e));
}

class TarEntriesSource : public StreamSource {
 public:
  explicit TarEntriesSource(const TaggedVal* s) : state_(TarState::make(s)) {}
  ReadOutcome read_tagged() override {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Skips what the body reader left, plus the fill up to the next block boundary. With tar's
    // 512-byte blocks, an unread 700-byte body drops 700 + 324 bytes, a fully read one only the
    // 324.
    state_->discard(state_->remaining + tar::padding(state_->current_size));
    state_->remaining = 0;
    state_->current_size = 0;
    if (auto e = state_->take_error()) return ReadOutcome::failure(std::move(*e));
    // Raised before the header is read, so earlier entries expire even if this read finds the end
    // of the archive or an error.
    ++state_->generation;
    auto block = state_->take_front(tar::BLOCK);
    // Checked before parsing, so that a block cut short by an upstream failure is reported as that
    // failure and not as the end of the archive.
    if (auto e = state_->take_error()) return ReadOutcome::failure(std::move(*e));
    auto meta = tar::parse_header(block.data(), block.size());
    if (!meta) return ReadOutcome::end();
    state_->remaining = meta->size;
    state_->current_size = meta->size;
    return ReadOutcome::of(make_entry(state_.get(), *meta));
  }

 private:
  StateShare state_;
};

class TarBodySource : public StreamSource {
 public:
  TarBodySource(TarState* s, uint64_t generation) : state_(s->share()), generation_(generation) {}
  ReadOutcome read_tagged() override {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Checked under the lock at each read, because the entries stream may advance between two
    // reads and the buffer would then hold another entry's bytes.
    if (state_->generation != generation_) return ReadOutcome::failure(EXPIRED);
    TaggedVal* chunk = state_->body_chunk();
    return chunk ? ReadOutcome::of(chunk) : ReadOutcome::end();
  }

 private:
  StateShare state_;
  uint64_t generation_;
};

// The body stream of one untar callback: no generation, the run skips what
// the callback leaves unread.
class BoundedSource : public StreamSource {
 public:
  explicit BoundedSource(TarState* s) : state_(s->share()) {}
  ReadOutcome read_tagged() override {
    std::lock_guard<std::mutex> lock(state_->mutex);
    TaggedVal* chunk = state_->body_chunk();
    return chunk ? ReadOutcome::of(chunk) : ReadOutcome::end();
  }

 private:
  StateShare state_;
};

TarEntryBox* entry_of(const TaggedVal* v) {
  if (v == nullptr || v->tag != KIV_TAG_TARENTRY) return nullptr;
  return payload_ptr<TarEntryBox>(v);
}

}  // namespace

}  // namespace kiv::rt

using namespace kiv::rt;

extern "C" {

TaggedVal* kiv_stream_tar_entries(const TaggedVal* s) { return new_stream<TarEntriesSource>(s); }

KivMap* kiv_tar_header(const TaggedVal* entry) {
  KivMap* map = kiv_map_alloc_mixed(8, 0);
  // Works from the entry's own copies, so it takes no lock and still answers after the entry has
  // expired. A value that is not a tar entry gives an empty map.
  if (TarEntryBox* e = entry_of(entry)) {
    std::string_view link(e->name_data + e->name_length + 1, e->name_capacity - e->name_length - 1);
    tar::fill_meta(map, std::string_view(e->name_data, e->name_length), e->size, e->typeflag, link);
  }
  return map;
}

TaggedVal* kiv_tar_body(const TaggedVal* entry) {
  if (entry == nullptr) return new_stream<ErrorOnceSource>("kiv_tar_body: null entry");
  TarEntryBox* e = entry_of(entry);
  if (e == nullptr) return new_stream<ErrorOnceSource>("kiv_tar_body: not a TarEntry");
  {
    std::lock_guard<std::mutex> lock(e->state->mutex);
    if (e->state->generation != e->generation) return new_stream<ErrorOnceSource>(EXPIRED);
  }
  uint8_t expected = 0;
  // The exchange lets just one caller have the body, even when several ask at once. It comes after
  // the expiry check, so an expired entry reports expiry first.
  if (!e->body_taken.compare_exchange_strong(expected, 1))
    return new_stream<ErrorOnceSource>("tar entry body already read");
  // The source takes its own reference on the state, so the body stream may outlive the entry box.
  return new_stream<TarBodySource>(e->state, e->generation);
}

void kiv_tar_entry_retain_box(TarEntryBox* t) {
  if (t != nullptr) t->count.fetch_add(1, std::memory_order_relaxed);
}

void kiv_tar_entry_release_box(TarEntryBox* t) {
  if (t == nullptr) return;
  if (t->count.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  t->state->drop();
  mem_free(t->name_data);
  mem_free(t);
}

// Returns null when the archive ends normally, otherwise an error value. Every way out of the loop
// reaches the close of the upstream below.
TaggedVal* kiv_stream_untar(const TaggedVal* s, const void* fn) {
  StateShare state(TarState::make(s));
  KivFn callback(fn);
  TaggedVal* result = nullptr;
  for (uint64_t index = 0;; ++index) {
    std::optional<tar::EntryMeta> meta;
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      auto block = state->take_front(tar::BLOCK);
      if (auto e = state->take_error()) {
        result = error_from(*e);
        break;
      }
      meta = tar::parse_header(block.data(), block.size());
      if (!meta) break;
      state->remaining = meta->size;
    }
    OwnedVal header(tar::make_meta_object(*meta));
    OwnedVal body(new_stream<BoundedSource>(state.get()));
    // The mutex must not be held here: the callback reads the body through BoundedSource, which
    // locks the same non-recursive mutex.
    auto r = callback.call2(header.get(), body.get(), index);
    if (r.faulted) {
      result = error_from(TRANSFORM_FAULTED);
      break;
    }
    kiv_tagged_release(r.value);
    header = OwnedVal();
    body = OwnedVal();
    std::lock_guard<std::mutex> lock(state->mutex);
    // Moves to the next header however much the callback read. An upstream failure met during its
    // reads or during this skip surfaces just below.
    state->discard(state->remaining + tar::padding(meta->size));
    state->remaining = 0;
    if (auto e = state->take_error()) {
      result = error_from(*e);
      break;
    }
  }
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->up.close();
  }
  return result;
}

}  // extern "C"
