// Sinks that write what they pull to a file when driven.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "kiv/runtime/streams.h"
#include "sys/os_error.hpp"
#include "rt/map.hpp"
#include "rt/tagged.hpp"
#include "stream/stream_core.hpp"

namespace kiv::rt {

namespace {

// 0, or the failure's text.
std::optional<std::string> write_all(int fd, const char* p, size_t n) {
  // A write may take fewer bytes than asked: if 6 of 10 go out, p advances by 6 and n drops to 4.
  // With n at 0 no call is made.
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return os_error_text(errno);
    }
    // A zero return makes no progress, so it counts as a failure instead of looping forever.
    if (w == 0) return std::string("failed to write whole buffer");
    p += w;
    n -= static_cast<size_t>(w);
  }
  return std::nullopt;
}

// Works only when driven: a plain read ends at once and touches neither the file nor the upstream.
class WriteSink : public StreamSource {
 public:
  WriteSink(std::string path, const TaggedVal* s, bool lines) : path_(std::move(path)), up_(s), lines_(lines) {}

  ReadOutcome read_tagged() override { return ReadOutcome::end(); }
  void close() override { up_.close(); }

  TaggedVal* drive(StreamBox*) override {
    int fd;
    do {
      // O_TRUNC empties an existing file before the first pull, so even an upstream that fails at
      // once leaves it emptied.
      fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return error_from(os_error_text(errno));
    TaggedVal* result = pump(fd);
    ::close(fd);
    return result;
  }

 private:
  TaggedVal* pump(int fd) {
    std::string bytes;
    for (;;) {
      ReadOutcome o = up_.pull();
      if (o.is_end()) return nullptr;
      // The first error stops the run; what was written before it stays in the file.
      if (o.is_error()) return error_from(o.error);
      bytes.clear();
      append_item_line_bytes(bytes, o.item);
      kiv_tagged_release(o.item);
      auto failed = write_all(fd, bytes.data(), bytes.size());
      // The newline follows every item, the last one included, and is skipped if the item's own
      // write failed.
      if (!failed && lines_) failed = write_all(fd, "\n", 1);
      if (failed) return error_from(*failed);
    }
  }

  std::string path_;
  Upstream up_;
  bool lines_;
};

TaggedVal* make_sink(const TaggedVal* s, const void* path, bool lines) {
  auto p = path_arg(path);
  return new_stream<WriteSink>(p ? *p : std::string(), s, lines);
}

}  // namespace

}  // namespace kiv::rt

using namespace kiv::rt;

extern "C" {

TaggedVal* kiv_stream_write(const TaggedVal* s, const void* path) { return make_sink(s, path, false); }

TaggedVal* kiv_stream_write_lines(const TaggedVal* s, const void* path) { return make_sink(s, path, true); }

}  // extern "C"
