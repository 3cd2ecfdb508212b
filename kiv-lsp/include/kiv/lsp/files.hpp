#pragma once
// File-system helpers of the server: canonical keys and strict UTF-8 reads.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::lsp {

// Non-UTF-8 bytes become U+FFFD.
std::string lossy_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// The canonical absolute path, or the path unchanged when that fails; both lossy.
std::string canonical_key(const std::string& path);

// The whole file when it can be read and is valid UTF-8.
std::optional<std::string> read_utf8_file(const std::string& path);

// What tells, without reading it, that a file may have changed.
struct FileStamp {
  int64_t size = 0;
  int64_t mtime_ns = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};
// None when the path is not a regular file (links followed).
std::optional<FileStamp> file_stamp(const std::string& path);

// `dir` joined with `name`: an absolute name replaces `dir`; a "/" goes between
// unless `dir` is empty or already ends with one.
std::string join_path(std::string_view dir, std::string_view name);
// The parent directory, or none for a path without one.
std::optional<std::string> parent_dir(std::string_view path);

}  // namespace kiv::lsp
