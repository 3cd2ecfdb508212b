/*
 * Splits a byte stream into frames that carry a Content-Length header, and writes such frames to a
 * file descriptor. Bytes go in through feed and gather in buffer_; next gives at most one frame a
 * call, so it is called again until it returns nothing. pos_ marks the first unread byte and
 * scanned_ how far the search for a line feed has got. pending_length_ carries a finished header
 * over to the call that finds its body complete. A refused header comes out as a frame whose first
 * field is false.
 */
#include "kiv/lsp/jsonrpc/framing.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <sys/uio.h>
#include <unistd.h>

#include <array>

namespace kiv::lsp::jsonrpc {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Folds ASCII letters only, so the result does not depend on the locale.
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

// A header line without its line feed; a carriage return before it is optional.
std::string_view without_cr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

void FrameDecoder::feed(std::string_view bytes) { buffer_.append(bytes); }

void FrameDecoder::compact() {
  // Erasing moves the unread bytes to the front, so it waits until more than half the buffer is
  // consumed. With pos_ at 5000, a buffer of 9000 bytes is compacted and one of 12000 is left
  // alone.
  if (pos_ > 4096 && pos_ * 2 > buffer_.size()) {
    buffer_.erase(0, pos_);
    scanned_ = scanned_ > pos_ ? scanned_ - pos_ : 0;
    pos_ = 0;
  }
}

void FrameDecoder::read_header_line(std::string_view line) {
  // Counted for a blank or colonless line too: next_header takes a blank line as the end of the
  // block once this is above zero.
  ++header_.lines;
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  if (!iequals(trim(line.substr(0, colon)), "content-length")) return;
  std::string_view value = trim(line.substr(colon + 1));
  std::size_t n = 0;
  // from_chars takes no sign and stops at the first non-digit, so "+5" fails and "12x" leaves end
  // short of the value's end. A number too large for n is reported in ec.
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  // A bad length marks the whole block, and a good one after it does not clear the mark. Of
  // several good lengths the last counts.
  if (ec != std::errc{} || end != value.data() + value.size() || value.empty() || n > max_content_length)
    header_.bad = true;
  else header_.length = n;
}

// The line and the header block it belongs to are refused; the rest of an
// incomplete line is dropped as it arrives.
std::optional<Frame> FrameDecoder::refuse_overlong_line(bool line_complete) {
  header_ = Header{};
  if (!line_complete) {
    // The refusal is returned at once, before the line has ended. The flag lasts across calls so
    // that next_header discards the remainder without refusing it a second time.
    dropping_line_ = true;
    buffer_.clear();
    pos_ = scanned_ = 0;
  }
  compact();
  return Frame{false, {}};
}

// Reads header lines until the blank line that ends the block (a blank first
// line does not end it); nothing while the block is incomplete.
std::optional<Frame> FrameDecoder::next_header() {
  for (;;) {
    // Starting at scanned_ keeps a line that arrives in many small pieces from being searched from
    // its start on every call.
    std::size_t eol = buffer_.find('\n', std::max(pos_, scanned_));
    if (dropping_line_) {
      if (eol == std::string::npos) {
        buffer_.clear();
        pos_ = scanned_ = 0;
        return std::nullopt;
      }
      dropping_line_ = false;
      pos_ = scanned_ = eol + 1;
      continue;
    }
    if (eol == std::string::npos) {
      if (buffer_.size() - pos_ > max_header_line) return refuse_overlong_line(false);
      scanned_ = buffer_.size();
      compact();
      return std::nullopt;
    }
    std::string_view line = without_cr(std::string_view(buffer_).substr(pos_, eol - pos_));
    pos_ = scanned_ = eol + 1;
    if (line.size() > max_header_line) return refuse_overlong_line(true);
    if (!line.empty() || header_.lines == 0) {
      read_header_line(line);
      continue;
    }
    Header done = header_;
    header_ = Header{};
    // No body is skipped here, as there is no usable length: the bytes after the blank line are
    // read as the next header.
    if (done.bad || !done.length) {
      compact();
      return Frame{false, {}};
    }
    pending_length_ = done.length;
    // Nothing is returned for a finished header as well as for an incomplete one; next tells them
    // apart by pending_length_.
    return std::nullopt;
  }
}

std::optional<Frame> FrameDecoder::next() {
  if (!pending_length_) {
    if (auto refused = next_header()) return refused;
    if (!pending_length_) return std::nullopt;
  }
  // pos_ never passes the buffer's end, so the subtraction cannot wrap, whereas adding a large
  // length to pos_ could.
  if (buffer_.size() - pos_ < *pending_length_) return std::nullopt;
  Frame frame{true, buffer_.substr(pos_, *pending_length_)};
  pos_ += *pending_length_;
  scanned_ = pos_;
  pending_length_.reset();
  compact();
  return frame;
}

std::string frame_header(std::size_t body_bytes) {
  return "Content-Length: " + std::to_string(body_bytes) + "\r\n\r\n";
}

std::string encode_frame(std::string_view body) { return frame_header(body.size()).append(body); }

bool write_all(int fd, std::string_view bytes) { return write_all(fd, std::span<const std::string_view>(&bytes, 1)); }

// One gathering write for all the parts, retried from where a short write stopped.
bool write_all(int fd, std::span<const std::string_view> parts) {
  // writev limits how many parts it takes, so a longer list goes out over several rounds.
  constexpr std::size_t kMostParts = 16;
  std::array<iovec, kMostParts> vec;
  std::size_t next = 0, skip = 0;  // the first part not yet written whole, and its bytes written
  while (next < parts.size()) {
    std::size_t count = 0;
    for (std::size_t i = next; i < parts.size() && count < kMostParts; ++i) {
      std::string_view part = parts[i].substr(i == next ? skip : 0);
      vec[count++] = iovec{const_cast<char*>(part.data()), part.size()};
    }
    ssize_t n = ::writev(fd, vec.data(), int(count));
    if (n < 0) {
      if (errno == EINTR) continue;
      // Earlier rounds may already have written some of the bytes, so after a failure the stream
      // can end in the middle of a frame.
      return false;
    }
    // Turns the byte count into a new next and skip. For parts of 10, 5 and 20 bytes and 12
    // written, the first is done and the second resumes at byte 2. An empty part has nothing left
    // and is stepped over even when done is 0.
    for (std::size_t done = std::size_t(n); next < parts.size();) {
      std::size_t left = parts[next].size() - skip;
      if (done < left) {
        skip += done;
        break;
      }
      done -= left;
      skip = 0;
      ++next;
    }
  }
  return true;
}

}  // namespace kiv::lsp::jsonrpc
