// Incremental gzip and raw deflate codecs on zlib. Each writes its output
// into its own sink, from which the stream stage takes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <zlib.h>

namespace kiv::rt {

enum class CodecKind { GzipEncode, GzipDecode, DeflateEncode, InflateDecode };

// Most bytes a decoder puts in its sink before it hands them on.
inline constexpr size_t OUT_LIMIT = 65536;

class Codec {
 public:
  explicit Codec(CodecKind kind);
  ~Codec();
  Codec(const Codec&) = delete;
  Codec& operator=(const Codec&) = delete;

  // Takes the input or returns the failure text. An encoder consumes it
  // whole; a decoder stops once the sink holds OUT_LIMIT bytes and keeps
  // the rest for `resume`, so a high ratio never fills memory.
  std::optional<std::string> write(const uint8_t* bytes, size_t n);
  // A decoder holding input or output it has not yet delivered.
  bool has_pending() const { return zs_.avail_in > 0 || output_full_; }
  // Continues decoding held input into an empty sink, up to OUT_LIMIT.
  std::optional<std::string> resume();
  // Flushes the codec's pending output (and the gzip trailer); a decoder
  // that is inside an unfinished stream fails here.
  std::optional<std::string> finish();
  std::vector<uint8_t> take_sink();

 private:
  bool encoder() const { return kind_ == CodecKind::GzipEncode || kind_ == CodecKind::DeflateEncode; }
  void init();
  std::optional<std::string> encode(const uint8_t* bytes, size_t n, int flush);
  std::optional<std::string> decode();
  std::string zlib_error(int rc) const;

  CodecKind kind_;
  z_stream zs_{};
  std::vector<uint8_t> sink_;
  std::vector<uint8_t> input_;  // the decoder's held input, read through zs_
  bool output_full_ = false;    // the decoder may have output left without more input
  bool stream_ended_ = false;   // decoder: the current stream or member is complete
  bool saw_input_ = false;
};

}  // namespace kiv::rt
