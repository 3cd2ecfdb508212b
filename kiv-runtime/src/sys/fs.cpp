// Whole-file reads and writes and the stat-style queries of std/fs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "sys/fs_support.hpp"
#include "kiv/runtime/fs.h"
#include "kiv/runtime/maps.h"
#include "rt/map.hpp"
#include "rt/stdio.hpp"
#include "rt/string.hpp"
#include "rt/tagged.hpp"

namespace kiv::rt::fs {
namespace {

// The whole content of a file; 0 or the errno.
int read_whole(const std::string& path, std::string& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      // Appends, so out should be empty at the start; after an error it may hold part of the file.
      out.append(buf, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      // Saved because close may overwrite errno.
      int err = errno;
      ::close(fd);
      return err;
    }
  }
  ::close(fd);
  return 0;
}

// Writes the bytes, creating the file (mode 0666 less the umask) or
// truncating or appending to it; 0 or the errno.
int write_whole(const std::string& path, std::string_view bytes, bool append) {
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) return errno;
  int err = write_all_fd(fd, bytes);
  // Some file systems report a failed write only at close, so that result counts too, but an
  // earlier write error takes precedence.
  if (::close(fd) != 0 && err == 0) err = errno;
  return err;
}

// Null means success, with content and path filled in; otherwise the result is the error value to
// return. Text that is not UTF-8 is refused because it would end up in a Kiv string.
TaggedVal* read_text(std::string_view op, const void* path_arg, std::string& content, std::string& path) {
  auto p = path_text(path_arg);
  if (!p) return invalid_path(op);
  path = *p;
  if (int err = read_whole(path, content)) return os_path_error(op, path, err);
  if (!utf8_valid(content)) return op_error(op, path + ": not valid UTF-8");
  return nullptr;
}

TaggedVal* write_bytes(std::string_view op, const void* path_arg, std::string_view bytes, bool append) {
  auto p = path_text(path_arg);
  if (!p) return invalid_path(op);
  if (int err = write_whole(*p, bytes, append)) return os_path_error(op, *p, err);
  return nullptr;
}

// Lines split at "\n" with a "\r" before it dropped; a final line end adds no
// empty line.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Stopping at the end of the text is what keeps a final line end from adding a line:
  // "a\r\nb\n\n" gives "a", "b" and one empty line, and empty text gives none.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    size_t stop = end == std::string_view::npos ? text.size() : end;
    std::string_view line = text.substr(start, stop - start);
    // Drops a single "\r", also from a last line that has no "\n".
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

// 5 s and 250000000 ns give 5250. Times before 1970 work as well, since the nanoseconds count
// forward: -1 s and 500000000 ns give -500.
int64_t millis_of(const struct timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000; }

// Builds the map behind both stat and lstat. The mode keeps only the permission, set-id and sticky
// bits, so a regular file's 0100644 becomes 0644; the file type is given by the three booleans
// instead. Times are in milliseconds since 1970.
TaggedVal* stat_value(const struct stat& st) {
  KivMap* m = kiv_map_alloc_mixed(7, 0);
  auto set = [m](std::string_view key, TaggedVal slot) { map_set_owned(m, key, slot); };
  set("size", TaggedVal{KIV_TAG_INT64, {}, static_cast<uint64_t>(static_cast<int64_t>(st.st_size))});
  set("mode", TaggedVal{KIV_TAG_INT32, {}, static_cast<uint64_t>(static_cast<int64_t>(st.st_mode & 07777))});
  set("isFile", TaggedVal{KIV_TAG_BOOLEAN, {}, S_ISREG(st.st_mode) ? 1u : 0u});
  set("isDir", TaggedVal{KIV_TAG_BOOLEAN, {}, S_ISDIR(st.st_mode) ? 1u : 0u});
  set("isSymlink", TaggedVal{KIV_TAG_BOOLEAN, {}, S_ISLNK(st.st_mode) ? 1u : 0u});
  set("modified", TaggedVal{KIV_TAG_INT64, {}, static_cast<uint64_t>(millis_of(st.st_mtim))});
  set("accessed", TaggedVal{KIV_TAG_INT64, {}, static_cast<uint64_t>(millis_of(st.st_atim))});
  return kiv_box_map(m);
}

// With follow a symbolic link is replaced by its target, so isSymlink can be true only for lstat.
TaggedVal* stat_of(std::string_view op, const void* path_arg, bool follow) {
  auto p = path_text(path_arg);
  if (!p) return invalid_path(op);
  struct stat st {};
  int r = follow ? ::stat(p->c_str(), &st) : ::lstat(p->c_str(), &st);
  if (r != 0) return os_path_error(op, *p, errno);
  return stat_value(st);
}

// The file's mode, or nothing when it cannot be examined.
std::optional<mode_t> mode_of(const void* path_arg, bool follow) {
  auto p = path_text(path_arg);
  if (!p) return std::nullopt;
  struct stat st {};
  int r = follow ? ::stat(p->c_str(), &st) : ::lstat(p->c_str(), &st);
  if (r != 0) return std::nullopt;
  return st.st_mode;
}

}  // namespace
}  // namespace kiv::rt::fs

using namespace kiv::rt;
using namespace kiv::rt::fs;

extern "C" {

TaggedVal* kiv_fs_read_file(const void* path) {
  std::string content, p;
  if (TaggedVal* err = read_text("readFile", path, content, p)) return err;
  return string_value(content);
}

// Skips read_text because raw bytes need no UTF-8 check.
TaggedVal* kiv_fs_read_file_bytes(const void* path) {
  auto p = path_text(path);
  if (!p) return invalid_path("readFileBytes");
  std::string content;
  if (int err = read_whole(*p, content)) return os_path_error("readFileBytes", *p, err);
  return byte_array_value(content);
}

TaggedVal* kiv_fs_read_lines(const void* path) {
  std::string content, p;
  if (TaggedVal* err = read_text("readLines", path, content, p)) return err;
  return string_array_value(split_lines(content));
}

TaggedVal* kiv_fs_write_file(const void* path, const void* text) {
  // Refused before the file is opened, so a null text does not truncate an existing file.
  if (text == nullptr) return op_error("writeFile", "null text");
  return write_bytes("writeFile", path, string_view_of(string_arg(text)), false);
}

TaggedVal* kiv_fs_append_file(const void* path, const void* text) {
  if (text == nullptr) return op_error("appendFile", "null text");
  return write_bytes("appendFile", path, string_view_of(string_arg(text)), true);
}

TaggedVal* kiv_fs_write_file_bytes(const void* path, const void* bytes) {
  // The bytes are copied out of the array and checked first, so a wrong argument leaves the file
  // untouched.
  auto data = byte_array_bytes(bytes);
  if (!data) return op_error("writeFileBytes", "not a byte array");
  return write_bytes("writeFileBytes", path, *data, false);
}

TaggedVal* kiv_fs_write_lines(const void* path, const void* lines) {
  auto texts = string_array_texts(lines);
  if (!texts) return op_error("writeLines", "not an array of strings");
  std::string joined;
  // Each line gets its own "\n", the last included, so "a", "b" becomes "a\nb\n", which
  // kiv_fs_read_lines turns back into two lines. An empty array writes an empty file.
  for (const auto& line : *texts) joined.append(line).push_back('\n');
  return write_bytes("writeLines", path, joined, false);
}

// False also covers an invalid path, a link whose target is missing and a file that cannot be
// examined for lack of permission.
bool kiv_fs_exists(const void* path) { return mode_of(path, true).has_value(); }

bool kiv_fs_is_file(const void* path) {
  auto m = mode_of(path, true);
  return m && S_ISREG(*m);
}

bool kiv_fs_is_dir(const void* path) {
  auto m = mode_of(path, true);
  return m && S_ISDIR(*m);
}

bool kiv_fs_is_symlink(const void* path) {
  // Must not follow the link, or the mode would be that of its target.
  auto m = mode_of(path, false);
  return m && S_ISLNK(*m);
}

TaggedVal* kiv_fs_stat(const void* path) { return stat_of("stat", path, true); }

TaggedVal* kiv_fs_lstat(const void* path) { return stat_of("lstat", path, false); }

TaggedVal* kiv_fs_realpath(const void* path) {
  auto p = path_text(path);
  if (!p) return invalid_path("realpath");
  // With a null buffer realpath allocates the result itself, so it has to be freed here once the
  // string value is made. A path that does not exist is an error.
  char* resolved = ::realpath(p->c_str(), nullptr);
  if (resolved == nullptr) return os_path_error("realpath", *p, errno);
  TaggedVal* v = string_value(resolved);
  std::free(resolved);
  return v;
}

TaggedVal* kiv_fs_readlink(const void* path) {
  auto p = path_text(path);
  if (!p) return invalid_path("readlink");
  std::string target(256, '\0');
  for (;;) {
    ssize_t n = ::readlink(p->c_str(), target.data(), target.size());
    if (n < 0) return os_path_error("readlink", *p, errno);
    // readlink neither ends the text with a NUL nor reports that it was cut, so a completely
    // filled buffer may be incomplete and is doubled. A 300-byte target fills 256 bytes first,
    // then fits in 512; one of exactly 256 bytes is also read twice.
    if (static_cast<size_t>(n) < target.size()) {
      target.resize(static_cast<size_t>(n));
      break;
    }
    target.resize(target.size() * 2);
  }
  if (!utf8_valid(target)) return op_error("readlink", *p + ": target is not valid UTF-8");
  return string_value(target);
}

}  // extern "C"
