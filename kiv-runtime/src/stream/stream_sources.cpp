// Byte sources: files, standard input, TCP connections and child output.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kiv/runtime/streams.h"
#include "rt/alloc.hpp"
#include "sys/os_error.hpp"
#include "rt/map.hpp"
#include "rt/stdio.hpp"
#include "rt/string.hpp"
#include "stream/stream_core.hpp"
#include "text/utf8_lossy.hpp"

namespace kiv::rt {

namespace {

// Turns a byte outcome into a tagged one for the sources that only have a byte read(). The error
// case leaves the switch and is returned below it, so every path returns a value.
ReadOutcome outcome_of(ByteReadOutcome&& r) {
  switch (r.kind) {
    case ByteReadOutcome::Kind::Bytes: return ReadOutcome::of(bytes_to_u8_array(r.bytes));
    case ByteReadOutcome::Kind::End: return ReadOutcome::end();
    case ByteReadOutcome::Kind::Error: break;
  }
  return ReadOutcome::failure(std::move(r.error));
}

class FileSource : public StreamSource {
 public:
  explicit FileSource(int fd) : fd_(fd) {}
  ~FileSource() override { close(); }

  // Returns at most CHUNK_BYTES per call. A closed source reports the end instead of an error, and
  // a read interrupted by a signal is tried again.
  ByteReadOutcome read() override {
    if (fd_ < 0) return ByteReadOutcome::end();
    std::vector<uint8_t> buf(CHUNK_BYTES);
    ssize_t n;
    do {
      n = ::read(fd_, buf.data(), buf.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) return ByteReadOutcome::failure(os_error_text(errno));
    if (n == 0) return ByteReadOutcome::end();
    // A short read is normal, so the buffer shrinks to the bytes received; without this the zero
    // filling would be passed on as data.
    buf.resize(static_cast<size_t>(n));
    return ByteReadOutcome::data(std::move(buf));
  }
  // Reads straight into the chunk's own block, sparing the buffer that
  // read() clears and then copies.
  ReadOutcome read_tagged() override {
    if (fd_ < 0) return ReadOutcome::end();
    auto* block = static_cast<uint8_t*>(mem_alloc(CHUNK_BYTES, 8));
    ssize_t n;
    do {
      n = ::read(fd_, block, CHUNK_BYTES);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
      // errno is saved first because freeing the block may change it before the message is built.
      int err = errno;
      mem_free(block);
      if (n < 0) return ReadOutcome::failure(os_error_text(err));
      return ReadOutcome::end();
    }
    // The array takes over the block here, which is why only the branch above frees it. Both the
    // filled length and the full capacity are handed over.
    return ReadOutcome::of(u8_array_of_block(block, static_cast<size_t>(n), CHUNK_BYTES));
  }
  void close() override {
    // The field is cleared before the descriptor is closed, so the destructor running after an
    // explicit close() cannot close a number the system has since given to another file.
    int fd = fd_;
    fd_ = -1;
    if (fd >= 0) ::close(fd);
  }

 private:
  int fd_;
};

class StdinSource : public StreamSource {
 public:
  ByteReadOutcome read() override {
    if (at_end_) return ByteReadOutcome::end();
    std::vector<uint8_t> buf(CHUNK_BYTES);
    size_t got = 0;
    int rc;
    {
      // The lock covers only the shared standard input read; at_end_ belongs to this stream alone.
      std::lock_guard<std::mutex> lock(stdin_lock());
      rc = stdin_read_some(buf.data(), buf.size(), got);
    }
    // A negative result carries the errno, hence the sign change. The end flag stays unset, so a
    // later read tries again.
    if (rc < 0) return ByteReadOutcome::failure(os_error_text(-rc));
    if (rc == 0 || got == 0) {
      at_end_ = true;
      return ByteReadOutcome::end();
    }
    buf.resize(got);
    return ByteReadOutcome::data(std::move(buf));
  }
  ReadOutcome read_tagged() override { return outcome_of(read()); }
  // Ends this stream only; descriptor 0 stays open.
  void close() override { at_end_ = true; }

 private:
  bool at_end_ = false;
};

class TcpSource : public StreamSource {
 public:
  explicit TcpSource(int32_t fd) : fd_(fd) {}
  ByteReadOutcome read() override {
    if (!open_) return ByteReadOutcome::end();
    return tcp_stream_read(fd_, CHUNK_BYTES);
  }
  ReadOutcome read_tagged() override { return outcome_of(read()); }
  void close() override {
    // The flag lets tcp_stream_close run at most once, and read() reports the end afterwards.
    if (open_) tcp_stream_close(fd_);
    open_ = false;
  }

 private:
  int32_t fd_;
  bool open_ = true;
};

class ProcessSource : public StreamSource {
 public:
  explicit ProcessSource(int64_t handle) : handle_(handle) {}
  // Keeps no end flag of its own: each read asks the process handle again.
  ByteReadOutcome read() override { return process_stdout_read(handle_, CHUNK_BYTES); }
  ReadOutcome read_tagged() override { return outcome_of(read()); }

 private:
  int64_t handle_;
};

}  // namespace

// The path argument of the file functions: a String box or a bare string,
// whose bytes must be UTF-8 without NUL.
std::optional<std::string> path_arg(const void* arg) {
  const KivString* s = arg == nullptr ? nullptr : string_arg(arg);
  if (s == nullptr) return std::nullopt;
  std::string_view v = string_view_of(s);
  // A NUL would cut the path short in c_str() and so name a different file.
  if (!utf8_valid(v) || v.find('\0') != std::string_view::npos) return std::nullopt;
  return std::string(v);
}

}  // namespace kiv::rt

using namespace kiv::rt;

extern "C" {

TaggedVal* kiv_fs_open(const void* path) {
  auto p = path_arg(path);
  if (!p) return make_error_tagged("invalid UTF-8 path");
  int fd;
  do {
    fd = ::open(p->c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return make_error_tagged(os_error_text(errno));
  // The new source takes over the descriptor and closes it in close() or its destructor.
  return new_stream<FileSource>(fd);
}

TaggedVal* kiv_io_stdin_stream(void) { return new_stream<StdinSource>(); }

TaggedVal* kiv_net_tcp_stream(int32_t fd) { return new_stream<TcpSource>(fd); }

TaggedVal* kiv_process_stdout_stream(int64_t handle) { return new_stream<ProcessSource>(handle); }

}  // extern "C"
