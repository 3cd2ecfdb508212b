// Lazy gzip, gunzip, deflate and inflate stages over byte streams.
#include "codec/codec.hpp"
#include "kiv/runtime/streams.h"
#include "rt/tagged.hpp"
#include "stream/stream_core.hpp"

namespace kiv::rt {

namespace {

// Turns a stream of byte chunks into compressed or decompressed byte chunks, doing its work only
// when read. Each read drains the codec's pending work first, then pulls upstream chunks and
// writes them in until the sink holds output. Once the upstream has ended, the codec is finished a
// single time and later reads yield the end. The four entry points build this same stage and
// differ only in the codec kind.
class CodecSource : public StreamSource {
 public:
  CodecSource(const TaggedVal* s, CodecKind kind) : up_(s), codec_(kind) {}

  ReadOutcome read_tagged() override {
    if (failure_) {
      // Output produced before a failure goes out first, then the error.
      finished_ = true;
      ReadOutcome o = ReadOutcome::failure(std::move(*failure_));
      failure_.reset();
      return o;
    }
    if (finished_) return ReadOutcome::end();
    for (;;) {
      if (codec_.has_pending()) {
        // One write can leave work pending, so it is continued here before new input is pulled. An
        // empty sink just goes round the loop again.
        if (auto failed = codec_.resume()) return fail(std::move(*failed));
        std::vector<uint8_t> out = codec_.take_sink();
        if (!out.empty()) return ReadOutcome::of(bytes_to_u8_array(out));
        continue;
      }
      if (upstream_ended_) return finish();
      ReadOutcome o = up_.pull();
      if (o.is_end()) {
        upstream_ended_ = true;
        continue;
      }
      // An upstream error passes through without ending this stage, so a later read pulls again.
      if (o.is_error()) return o;
      const uint8_t* bytes = nullptr;
      size_t n = 0;
      std::optional<std::string> failed;
      // Items other than UInt8 or Int8 arrays are skipped. The bytes belong to the item, so the
      // write has to come before its release.
      if (byte_chunk_of(o.item, bytes, n)) failed = codec_.write(bytes, n);
      kiv_tagged_release(o.item);
      if (failed) return fail(std::move(*failed));
      std::vector<uint8_t> out = codec_.take_sink();
      if (!out.empty()) return ReadOutcome::of(bytes_to_u8_array(out));
    }
  }
  void close() override { up_.close(); }

 private:
  ReadOutcome fail(std::string message) {
    std::vector<uint8_t> out = codec_.take_sink();
    if (out.empty()) {
      finished_ = true;
      return ReadOutcome::failure(std::move(message));
    }
    // The message waits here while the bytes produced before it go out; the next read reports it
    // and sets finished_.
    failure_ = std::move(message);
    return ReadOutcome::of(bytes_to_u8_array(out));
  }
  ReadOutcome finish() {
    finished_ = true;
    auto failed = codec_.finish();
    std::vector<uint8_t> out = codec_.take_sink();
    if (failed) {
      // The decoders' output is already delivered; a failing finish
      // only drops what finishing itself produced.
      return ReadOutcome::failure(std::move(*failed));
    }
    if (out.empty()) return ReadOutcome::end();
    return ReadOutcome::of(bytes_to_u8_array(out));
  }

  Upstream up_;
  Codec codec_;
  bool upstream_ended_ = false;
  bool finished_ = false;
  std::optional<std::string> failure_;
};

}  // namespace

}  // namespace kiv::rt

using namespace kiv::rt;

extern "C" {

TaggedVal* kiv_stream_gzip(const TaggedVal* s) { return new_stream<CodecSource>(s, CodecKind::GzipEncode); }
TaggedVal* kiv_stream_gunzip(const TaggedVal* s) { return new_stream<CodecSource>(s, CodecKind::GzipDecode); }
TaggedVal* kiv_stream_deflate(const TaggedVal* s) { return new_stream<CodecSource>(s, CodecKind::DeflateEncode); }
TaggedVal* kiv_stream_inflate(const TaggedVal* s) { return new_stream<CodecSource>(s, CodecKind::InflateDecode); }

}  // extern "C"
