/*
 * Drives one zlib stream in one direction and collects its output in `sink_`, which the caller
 * empties with take_sink. Encoders consume their whole input on each write and end the stream in
 * finish. Decoders copy the input, stop at OUT_LIMIT bytes of output and go on in resume, so a
 * caller alternates take_sink and resume while has_pending is true, and only then writes more or
 * finishes.
 */
#include "codec/codec.hpp"

#include <algorithm>

namespace kiv::rt {

namespace {
constexpr size_t OUT_STEP = 32768;
constexpr const char* CORRUPT_DEFLATE = "corrupt deflate stream";
constexpr const char* TRAILING_BYTES = "failed to write whole buffer";
constexpr const char* TRUNCATED_GZIP = "unexpected end of gzip stream";
}  // namespace

Codec::Codec(CodecKind kind) : kind_(kind) { init(); }

// deflateEnd and inflateEnd are not interchangeable, so the choice must match the init call made
// for the same kind.
Codec::~Codec() {
  if (encoder()) deflateEnd(&zs_);
  else inflateEnd(&zs_);
}

void Codec::init() {
  int rc = Z_OK;
  switch (kind_) {
    // Adding 16 to the window bits selects the gzip wrapper and a negative value selects raw
    // deflate, so each encoder must agree with its decoder.
    case CodecKind::GzipEncode: rc = deflateInit2(&zs_, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY); break;
    case CodecKind::DeflateEncode: rc = deflateInit2(&zs_, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY); break;
    case CodecKind::GzipDecode: rc = inflateInit2(&zs_, 15 + 16); break;
    case CodecKind::InflateDecode: rc = inflateInit2(&zs_, -15); break;
  }
  if (rc != Z_OK) throw std::bad_alloc();
}

std::string Codec::zlib_error(int rc) const {
  if (kind_ == CodecKind::InflateDecode) return CORRUPT_DEFLATE;
  if (zs_.msg) return std::string("gzip: ") + zs_.msg;
  return "gzip: " + std::string(zError(rc));
}

// Grows the sink by a step, then trims what deflate left unused. For 40000 bytes of output the
// first round fills 32768 and loops, the second adds 7232 and stops with room to spare. Z_FINISH
// loops until Z_STREAM_END instead.
std::optional<std::string> Codec::encode(const uint8_t* bytes, size_t n, int flush) {
  zs_.next_in = const_cast<Bytef*>(bytes);
  zs_.avail_in = static_cast<uInt>(n);
  for (;;) {
    size_t used = sink_.size();
    sink_.resize(used + OUT_STEP);
    zs_.next_out = sink_.data() + used;
    zs_.avail_out = OUT_STEP;
    int rc = deflate(&zs_, flush);
    sink_.resize(sink_.size() - zs_.avail_out);
    if (rc == Z_STREAM_END) return std::nullopt;
    // Z_BUF_ERROR only means no progress was possible, as when the previous round exactly filled
    // the step.
    if (rc != Z_OK && rc != Z_BUF_ERROR) return "deflate: " + std::string(zError(rc));
    if (zs_.avail_out != 0 && zs_.avail_in == 0 && flush != Z_FINISH) return std::nullopt;
  }
}

std::optional<std::string> Codec::decode() {
  while ((zs_.avail_in > 0 || output_full_) && sink_.size() < OUT_LIMIT) {
    if (stream_ended_) {
      if (zs_.avail_in == 0) break;
      // A raw stream admits nothing after its end; a gzip member may be
      // followed by another member.
      if (kind_ == CodecKind::InflateDecode) return TRAILING_BYTES;
      // Resets the decoder for the next member but leaves next_in and avail_in, so reading
      // continues in the held input.
      inflateReset(&zs_);
      stream_ended_ = false;
    }
    saw_input_ = true;
    size_t used = sink_.size();
    // With 50000 bytes in the sink the room is 15536, so the sink never passes OUT_LIMIT.
    size_t room = std::min(OUT_STEP, OUT_LIMIT - used);
    sink_.resize(used + room);
    zs_.next_out = sink_.data() + used;
    zs_.avail_out = static_cast<uInt>(room);
    int rc = inflate(&zs_, Z_NO_FLUSH);
    // A full buffer may hide more output inside zlib even with no input left, so the loop must
    // call inflate again.
    output_full_ = zs_.avail_out == 0;
    sink_.resize(sink_.size() - zs_.avail_out);
    if (rc == Z_STREAM_END) {
      stream_ended_ = true;
      saw_input_ = false;
      output_full_ = false;
      continue;
    }
    if (rc == Z_BUF_ERROR) {
      // Being stuck with input and room available means bad data; without input the decoder is
      // just waiting for the next write.
      if (zs_.avail_in > 0) return zlib_error(Z_DATA_ERROR);
      output_full_ = false;
      break;
    }
    if (rc != Z_OK) return zlib_error(rc);
  }
  return std::nullopt;
}

std::optional<std::string> Codec::write(const uint8_t* bytes, size_t n) {
  if (n == 0) return std::nullopt;
  if (encoder()) return encode(bytes, n, Z_NO_FLUSH);
  // zs_ reads from this copy across calls, so overwriting it while has_pending is true would lose
  // the held input.
  input_.assign(bytes, bytes + n);
  zs_.next_in = input_.data();
  zs_.avail_in = static_cast<uInt>(n);
  return decode();
}

// Does nothing while the sink still holds OUT_LIMIT bytes, so take_sink has to come first.
std::optional<std::string> Codec::resume() { return decode(); }

std::optional<std::string> Codec::finish() {
  if (encoder()) return encode(nullptr, 0, Z_FINISH);
  // Pending output of a decoder is already in the sink; what is left to
  // check is that the input did not stop inside a stream.
  if (saw_input_ && !stream_ended_)
    return kind_ == CodecKind::InflateDecode ? std::string(CORRUPT_DEFLATE) : std::string(TRUNCATED_GZIP);
  return std::nullopt;
}

std::vector<uint8_t> Codec::take_sink() {
  std::vector<uint8_t> out;
  out.swap(sink_);
  return out;
}

}  // namespace kiv::rt
