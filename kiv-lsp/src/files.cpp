/*
 * Helpers for file contents and paths: UTF-8 checks and repair, canonical keys, whole-file reads,
 * change stamps, and joining or splitting paths. A file that cannot be read or examined gives an
 * empty optional, while join_path and parent_dir work on the text alone and do not touch the disk.
 */
#include "kiv/lsp/files.hpp"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "kiv/common/utf8.hpp"

namespace kiv::lsp {

bool is_valid_utf8(std::string_view s) { return kiv::is_valid_utf8(s); }

std::string lossy_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  return encode_utf8(decode_utf8(bytes));
}

// Resolves symbolic links and dot segments, so different spellings of an existing file share one
// key. When realpath fails, the path is kept as given.
std::string canonical_key(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf)) return lossy_utf8(buf);
  return lossy_utf8(path);
}

std::optional<std::string> read_utf8_file(const std::string& path) {
  std::error_code ec;
  // Tested before opening, because opening a named pipe could block.
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  // An empty file sets the fail bit on `content`, not on `in`, and so still yields an empty
  // string.
  content << in.rdbuf();
  if (in.bad()) return std::nullopt;
  std::string text = std::move(content).str();
  if (!is_valid_utf8(text)) return std::nullopt;
  return text;
}

std::optional<FileStamp> file_stamp(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileStamp{int64_t(st.st_size), int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

std::string join_path(std::string_view dir, std::string_view name) {
  // An absolute name replaces the directory instead of being appended to it.
  if (name.starts_with('/') || dir.empty()) return std::string(name);
  std::string out(dir);
  if (!out.ends_with('/')) out.push_back('/');
  out.append(name);
  return out;
}

// "/a/b/" gives "/a", "/a" gives "/", "a" gives "", and "/" gives nothing.
std::optional<std::string> parent_dir(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) {
    // A bare file name lies in the current directory.
    return path.empty() || path == "." || path == ".." ? std::nullopt : std::optional<std::string>("");
  }
  if (path == "/") return std::nullopt;
  return slash == 0 ? std::string("/") : std::string(path.substr(0, slash));
}

}  // namespace kiv::lsp
