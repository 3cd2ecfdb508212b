#pragma once
// "Content-Length" framing of JSON-RPC messages, both directions.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::lsp::jsonrpc {

// A body larger than this is refused rather than buffered.
inline constexpr std::size_t max_content_length = std::size_t{1} << 30;

struct Frame {
  bool ok = true;    // false: the header block had no usable Content-Length
  std::string body;  // the message text when ok
};

// Splits a byte stream into frames; bytes may arrive in pieces of any size.
class FrameDecoder {
 public:
  void feed(std::string_view bytes);
  // The next complete frame, or nothing until more bytes are fed.
  std::optional<Frame> next();
  bool has_partial_input() const { return pos_ < buffer_.size(); }

 private:
  std::optional<std::size_t> pending_length_;
  std::string buffer_;
  std::size_t pos_ = 0;
  void compact();
};

std::string encode_frame(std::string_view body);

// Writes all of `bytes` to `fd`, retrying short writes; false when the peer is gone.
bool write_all(int fd, std::string_view bytes);

}  // namespace kiv::lsp::jsonrpc
