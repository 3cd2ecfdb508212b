#include "kiv/lsp/jsonrpc/framing.hpp"

#include <cerrno>
#include <charconv>
#include <unistd.h>

namespace kiv::lsp::jsonrpc {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Content-Length from a header block (lines separated by LF, CR optional).
std::optional<std::size_t> content_length(std::string_view block) {
  std::optional<std::size_t> length;
  while (!block.empty()) {
    std::size_t eol = block.find('\n');
    std::string_view line = block.substr(0, eol);
    block = eol == std::string_view::npos ? std::string_view{} : block.substr(eol + 1);
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (!iequals(trim(line.substr(0, colon)), "content-length")) continue;
    std::string_view value = trim(line.substr(colon + 1));
    std::size_t n = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (ec != std::errc{} || end != value.data() + value.size() || value.empty()) return std::nullopt;
    length = n;
  }
  if (length && *length > max_content_length) return std::nullopt;
  return length;
}

// End of the header block starting at `from`: index after the blank line, or npos.
std::size_t header_end(const std::string& buf, std::size_t from) {
  for (std::size_t i = buf.find('\n', from); i != std::string::npos; i = buf.find('\n', i + 1)) {
    std::size_t j = i + 1;
    if (j < buf.size() && buf[j] == '\r') ++j;
    if (j < buf.size() && buf[j] == '\n') return j + 1;
    if (j >= buf.size()) return std::string::npos;
  }
  return std::string::npos;
}

}  // namespace

void FrameDecoder::feed(std::string_view bytes) { buffer_.append(bytes); }

void FrameDecoder::compact() {
  if (pos_ > 4096 && pos_ * 2 > buffer_.size()) {
    buffer_.erase(0, pos_);
    pos_ = 0;
  }
}

std::optional<Frame> FrameDecoder::next() {
  if (!pending_length_) {
    std::size_t end = header_end(buffer_, pos_);
    if (end == std::string::npos) return std::nullopt;
    auto length = content_length(std::string_view(buffer_).substr(pos_, end - pos_));
    pos_ = end;
    if (!length) {
      compact();
      return Frame{false, {}};
    }
    pending_length_ = length;
  }
  if (buffer_.size() - pos_ < *pending_length_) return std::nullopt;
  Frame frame{true, buffer_.substr(pos_, *pending_length_)};
  pos_ += *pending_length_;
  pending_length_.reset();
  compact();
  return frame;
}

std::string encode_frame(std::string_view body) {
  std::string out = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  out.append(body);
  return out;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(std::size_t(n));
  }
  return true;
}

}  // namespace kiv::lsp::jsonrpc
