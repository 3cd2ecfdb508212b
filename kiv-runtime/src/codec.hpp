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

class Codec {
public:
    explicit Codec(CodecKind kind);
    ~Codec();
    Codec(const Codec&) = delete;
    Codec& operator=(const Codec&) = delete;

    // Consumes every input byte or returns the failure text.
    std::optional<std::string> write(const uint8_t* bytes, size_t n);
    // Flushes the codec's pending output (and the gzip trailer); a decoder
    // that is inside an unfinished stream fails here.
    std::optional<std::string> finish();
    std::vector<uint8_t> take_sink();

private:
    bool encoder() const { return kind_ == CodecKind::GzipEncode || kind_ == CodecKind::DeflateEncode; }
    void init();
    std::optional<std::string> encode(const uint8_t* bytes, size_t n, int flush);
    std::optional<std::string> decode(const uint8_t* bytes, size_t n);
    std::string zlib_error(int rc) const;

    CodecKind kind_;
    z_stream zs_{};
    std::vector<uint8_t> sink_;
    bool stream_ended_ = false;  // decoder: the current stream or member is complete
    bool saw_input_ = false;
};

}  // namespace kiv::rt
