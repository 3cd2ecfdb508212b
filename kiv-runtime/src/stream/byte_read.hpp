// What one raw read of a byte source yields.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kiv::rt {

struct ByteReadOutcome {
  enum class Kind { Bytes, End, Error };
  Kind kind = Kind::End;
  std::vector<uint8_t> bytes;  // 1..max bytes when kind is Bytes
  std::string error;

  static ByteReadOutcome end() { return {}; }
  static ByteReadOutcome failure(std::string message) {
    ByteReadOutcome o;
    o.kind = Kind::Error;
    o.error = std::move(message);
    return o;
  }
  static ByteReadOutcome data(std::vector<uint8_t> b) {
    ByteReadOutcome o;
    o.kind = Kind::Bytes;
    o.bytes = std::move(b);
    return o;
  }
};

// The internal readers behind the process and TCP stream sources.
ByteReadOutcome process_stdout_read(int64_t handle, size_t max);
ByteReadOutcome tcp_stream_read(int32_t fd, size_t max);
void tcp_stream_close(int32_t fd);

}  // namespace kiv::rt
