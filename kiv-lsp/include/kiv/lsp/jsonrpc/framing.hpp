#pragma once
// "Content-Length" framing of JSON-RPC messages, both directions.
#include <cstddef>
#include <optional>
#include <string>
#include <span>
#include <string_view>

namespace kiv::lsp::jsonrpc {

// A body larger than this is refused rather than buffered.
inline constexpr std::size_t max_content_length = std::size_t{1} << 30;
// A header line longer than this is refused; its bytes are dropped unread.
inline constexpr std::size_t max_header_line = 8 * 1024;

struct Frame {
  bool ok = true;    // false: the header block had no usable Content-Length, or an overlong line
  std::string body;  // the message text when ok
};

// Splits a byte stream into frames; bytes may arrive in pieces of any size.
// Header lines are read one at a time as they complete, so the bytes of a
// header block are looked at once and at most one line is held.
class FrameDecoder {
 public:
  void feed(std::string_view bytes);
  // The next complete frame, or nothing until more bytes are fed.
  std::optional<Frame> next();
  bool has_partial_input() const { return pos_ < buffer_.size(); }

 private:
  // The header block read so far.
  struct Header {
    std::size_t lines = 0;
    std::optional<std::size_t> length;
    bool bad = false;  // a Content-Length that is no number or too large
  };
  std::optional<std::size_t> pending_length_;
  std::string buffer_;
  std::size_t pos_ = 0;
  std::size_t scanned_ = 0;     // the current header line has no line feed before this
  bool dropping_line_ = false;  // inside an overlong header line, up to its line feed
  Header header_;
  void compact();
  std::optional<Frame> next_header();
  std::optional<Frame> refuse_overlong_line(bool line_complete);
  void read_header_line(std::string_view line);
};

std::string encode_frame(std::string_view body);
// The header that frames a body of that many bytes.
std::string frame_header(std::size_t body_bytes);

// Writes all of `bytes` to `fd`, retrying short writes; false when the peer is gone.
bool write_all(int fd, std::string_view bytes);
// The same for the parts in order, as one stream of bytes.
bool write_all(int fd, std::span<const std::string_view> parts);

}  // namespace kiv::lsp::jsonrpc
