// The lazy pull pipeline: stream boxes, stages, upstreams, callbacks and the
// conversions every stage shares.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stream/byte_read.hpp"
#include "kiv/runtime/values.h"

namespace kiv::rt {

// What one pull yields: an owned item (possibly the null value), the end, or
// an error item with its message.
struct ReadOutcome {
  enum class Kind { Item, End, Error };
  Kind kind = Kind::End;
  TaggedVal* item = nullptr;
  std::string error;

  static ReadOutcome end() { return {}; }
  static ReadOutcome of(TaggedVal* v) {
    ReadOutcome o;
    o.kind = Kind::Item;
    o.item = v;
    return o;
  }
  static ReadOutcome failure(std::string message) {
    ReadOutcome o;
    o.kind = Kind::Error;
    o.error = std::move(message);
    return o;
  }
  bool is_item() const { return kind == Kind::Item; }
  bool is_end() const { return kind == Kind::End; }
  bool is_error() const { return kind == Kind::Error; }
};

class StreamSource {
 public:
  virtual ~StreamSource() = default;
  // Raw bytes: only the byte sources implement it.
  virtual ByteReadOutcome read();
  virtual ReadOutcome read_tagged() = 0;
  // Releases what the stage holds; called at most once.
  virtual void close() {}
  // Runs the stage to its end: null or an owned error value.
  virtual TaggedVal* drive(StreamBox* self);
};

}  // namespace kiv::rt

struct StreamBox {
  std::mutex mutex;
  bool poisoned = false;
  std::unique_ptr<kiv::rt::StreamSource> stage;
  bool closed = false;
  std::atomic<uint32_t> count{1};
};

namespace kiv::rt {

inline constexpr size_t CHUNK_BYTES = 65536;
inline constexpr const char* TRANSFORM_FAULTED = "stream transform faulted";

// A new stream value (tag 19) over a fresh box holding the stage.
TaggedVal* new_boxed(std::unique_ptr<StreamSource> stage);
template <typename Stage, typename... Args>
TaggedVal* new_stream(Args&&... args) {
  return new_boxed(std::make_unique<Stage>(std::forward<Args>(args)...));
}

ReadOutcome pull_tagged(StreamBox* box);
void close_box(StreamBox* box);
void release_box(StreamBox* box);
// The box of a stream value, or null for any other value.
StreamBox* stream_box_of(const TaggedVal* v);
void stream_close(const TaggedVal* v);
// The message an Error value carries where a stream is expected.
std::optional<std::string> stream_arg_error(const TaggedVal* v);

// An adapter's input: one reference of its own on the upstream box, or a
// one-shot error taken from an Error argument.
class Upstream {
 public:
  explicit Upstream(const TaggedVal* arg);
  ~Upstream() { close(); }
  Upstream(const Upstream&) = delete;
  Upstream& operator=(const Upstream&) = delete;
  ReadOutcome pull();
  void close();
  bool present() const { return box_ != nullptr || pending_.has_value(); }

 private:
  std::optional<std::string> pending_;
  StreamBox* box_ = nullptr;
};

// A callback held by a stage, with one reference of its own.
class KivFn {
 public:
  explicit KivFn(const void* fn_arg);
  ~KivFn();
  KivFn(const KivFn&) = delete;
  KivFn& operator=(const KivFn&) = delete;
  bool present() const { return closure_ != nullptr; }

  // The owned result, or the message "stream transform faulted".
  struct Result {
    bool faulted = false;
    TaggedVal* value = nullptr;
  };
  Result call(const TaggedVal* item, uint64_t index) const;
  Result call2(const TaggedVal* a, const TaggedVal* b, uint64_t index) const;

 private:
  Closure* closure_ = nullptr;
};

// Truth of a callback result; both release the result.
bool strictly_true(TaggedVal* v);
bool loosely_true(TaggedVal* v);

TaggedVal* string_to_tagged(std::string_view bytes);
TaggedVal* bytes_to_u8_array(const uint8_t* bytes, size_t n);
inline TaggedVal* bytes_to_u8_array(const std::vector<uint8_t>& b) { return bytes_to_u8_array(b.data(), b.size()); }
ArrayHeader* new_u8_array(const uint8_t* bytes, size_t n);
// A UInt8 array value taking over `block` (from mem_alloc, `size` bytes) with
// its first n bytes, 0 < n <= size; the block shrinks to what it holds.
TaggedVal* u8_array_of_block(uint8_t* block, size_t n, size_t size);
// The bytes of a UInt8 or Int8 array item; false for any other value.
bool byte_chunk_of(const TaggedVal* item, const uint8_t*& bytes, size_t& n);
void append_item_line_bytes(std::string& out, const TaggedVal* item);
// Element i of any array as a new box (tagged slots cloned).
TaggedVal* array_element(const ArrayHeader* a, int64_t i);
uint64_t array_length(const ArrayHeader* a);

// A stage that yields one error item and then ends.
class ErrorOnceSource : public StreamSource {
 public:
  explicit ErrorOnceSource(std::string message) : message_(std::move(message)) {}
  ReadOutcome read_tagged() override;
  TaggedVal* drive(StreamBox* self) override;

 private:
  std::string message_;
  bool done_ = false;
};

// Repeats read_tagged to the end, releasing items.
TaggedVal* drive_by_reading(StreamSource& stage);
TaggedVal* error_from(const std::string& message);

// A path argument (String box or bare string) that is UTF-8 without NUL.
std::optional<std::string> path_arg(const void* arg);

// Bytes pulled but not yet consumed, consumed from the front.
class PendingBytes {
 public:
  size_t size() const { return data_.size() - start_; }
  bool empty() const { return size() == 0; }
  const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(data_.data()) + start_; }
  void append(const uint8_t* p, size_t n) { data_.append(reinterpret_cast<const char*>(p), n); }
  void consume(size_t n) {
    start_ += n;
    if (start_ == data_.size()) {
      data_.clear();
      start_ = 0;
    } else if (start_ > 65536 && start_ * 2 > data_.size()) {
      data_.erase(0, start_);
      start_ = 0;
    }
  }
  void clear() {
    data_.clear();
    start_ = 0;
  }

 private:
  std::string data_;
  size_t start_ = 0;
};

}  // namespace kiv::rt
