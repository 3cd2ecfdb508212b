// Regrouping byte streams into lines and fixed-size chunks.
#include <cstring>

#include "kiv/runtime/streams.h"
#include "rt/tagged.hpp"
#include "stream/stream_core.hpp"

namespace kiv::rt {

namespace {

// Cuts a byte stream at new places, either at newlines, giving strings, or every n bytes, giving
// UInt8 arrays. Both stages use Regrouper, which pulls upstream items and appends their bytes to
// one pending buffer. A read is served from that buffer first and pulls only when it holds too
// little, so one upstream chunk can feed several reads. When the input ends, what is left goes out
// as a last piece.
constexpr uint64_t DEFAULT_LINE_CAP = 67108864;

// The shared input side of both stages.
class Regrouper {
 public:
  explicit Regrouper(const TaggedVal* s) : up_(s) {}

  // Pulls once: true when bytes may have arrived or the input ended, false
  // with `error` set for an upstream error item.
  bool pull_more(std::string& error) {
    ReadOutcome o = up_.pull();
    if (o.is_end()) {
      ended_ = true;
      return true;
    }
    if (o.is_error()) {
      error = std::move(o.error);
      return false;
    }
    const uint8_t* bytes = nullptr;
    size_t n = 0;
    // Items that are not byte arrays add nothing and are dropped; the caller's loop then simply
    // pulls again.
    if (byte_chunk_of(o.item, bytes, n)) pending_.append(bytes, n);
    kiv_tagged_release(o.item);
    return true;
  }

  Upstream up_;
  PendingBytes pending_;
  bool ended_ = false;
};

class LinesSource : public StreamSource {
 public:
  LinesSource(const TaggedVal* s, uint64_t cap) : in_(s), cap_(cap) {}

  ReadOutcome read_tagged() override {
    for (;;) {
      PendingBytes& p = in_.pending_;
      if (const void* nl = find_newline()) {
        size_t len = static_cast<size_t>(static_cast<const uint8_t*>(nl) - p.data());
        // The cap counts the bytes before the newline, including a '\r'. With a cap of 4, "abcd"
        // passes and "abcde" is refused.
        if (len > cap_) return refuse();
        // For "abc\r\n" len is 4 and text_len is 3, while the consume below removes all 5 bytes.
        size_t text_len = (len > 0 && p.data()[len - 1] == '\r') ? len - 1 : len;
        TaggedVal* line = string_to_tagged({reinterpret_cast<const char*>(p.data()), text_len});
        p.consume(len + 1);
        // scanned_ is an offset from the front of the buffer, so it has to restart whenever the
        // front moves.
        scanned_ = 0;
        return ReadOutcome::of(line);
      }
      if (in_.ended_) {
        if (p.empty()) return ReadOutcome::end();
        if (p.size() > cap_) return refuse();
        // The last line has no newline, so a '\r' at its end is kept as text.
        TaggedVal* line = string_to_tagged({reinterpret_cast<const char*>(p.data()), p.size()});
        p.clear();
        scanned_ = 0;
        return ReadOutcome::of(line);
      }
      std::string error;
      if (!in_.pull_more(error)) return ReadOutcome::failure(std::move(error));
      // Stops the buffer from growing while no newline is in sight. If there is one, the next
      // round checks that line's own length.
      if (p.size() > cap_ && find_newline() == nullptr) return refuse();
    }
  }
  void close() override { in_.up_.close(); }

 private:
  // Only bytes not searched before are scanned again.
  const void* find_newline() {
    PendingBytes& p = in_.pending_;
    if (scanned_ >= p.size()) return nullptr;
    const void* nl = std::memchr(p.data() + scanned_, '\n', p.size() - scanned_);
    // On a hit the offset stays put, so the next call finds the same newline again; the check
    // after a pull relies on this.
    scanned_ = nl ? scanned_ : p.size();
    return nl;
  }
  ReadOutcome refuse() {
    in_.pending_.clear();
    scanned_ = 0;
    return ReadOutcome::failure("lines(): a single line exceeded " + std::to_string(cap_) +
                                " bytes without a newline \xE2\x80\x94 refusing to buffer unbounded input");
  }

  Regrouper in_;
  uint64_t cap_;
  size_t scanned_ = 0;
};

class ChunksSource : public StreamSource {
 public:
  ChunksSource(const TaggedVal* s, uint64_t size) : in_(s), size_(size) {}

  ReadOutcome read_tagged() override {
    for (;;) {
      PendingBytes& p = in_.pending_;
      // With size 4, 10 pending bytes give two chunks of 4, and the last 2 wait for more input or
      // the end.
      if (p.size() >= size_) {
        TaggedVal* chunk = bytes_to_u8_array(p.data(), size_);
        p.consume(size_);
        return ReadOutcome::of(chunk);
      }
      if (in_.ended_) {
        if (p.empty()) return ReadOutcome::end();
        TaggedVal* chunk = bytes_to_u8_array(p.data(), p.size());
        p.clear();
        return ReadOutcome::of(chunk);
      }
      std::string error;
      if (!in_.pull_more(error)) return ReadOutcome::failure(std::move(error));
    }
  }
  void close() override { in_.up_.close(); }

 private:
  Regrouper in_;
  uint64_t size_;
};

}  // namespace

}  // namespace kiv::rt

using namespace kiv::rt;

extern "C" {

TaggedVal* kiv_stream_lines(const TaggedVal* s, int32_t max_bytes) {
  // Zero or a negative max_bytes selects the default of 67108864 bytes, which is 64 MiB.
  uint64_t cap = max_bytes > 0 ? static_cast<uint64_t>(max_bytes) : DEFAULT_LINE_CAP;
  return new_stream<LinesSource>(s, cap);
}

TaggedVal* kiv_stream_chunks(const TaggedVal* s, int32_t n) {
  // Sizes below 1 become 1; a size of 0 would always pass the size check without consuming
  // anything.
  return new_stream<ChunksSource>(s, n > 1 ? static_cast<uint64_t>(n) : 1);
}

}  // extern "C"
