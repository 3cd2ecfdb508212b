#include "kiv/lsp/disk_files.hpp"

#include "kiv/lsp/import_resolution.hpp"

namespace kiv::lsp {
namespace {

// Imports are read as "<dir>/./m.kiv" and the index reads the same file as "<dir>/m.kiv":
// without the inner "." segments both spellings share one entry, so a pass stamps the
// file once. An inner "." never changes which file a path names (a trailing one would).
std::string without_inner_dot_segments(const std::string& path) {
  std::string out;
  out.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    out.push_back(path[i]);
    while (path[i] == '/' && path.compare(i + 1, 2, "./") == 0) i += 2;
  }
  return out;
}

}  // namespace

std::shared_ptr<const DiskText> DiskFiles::read(const std::string& path) {
  if (path.find("/./") != std::string::npos) return read(without_inner_dot_segments(path));
  std::lock_guard guard(lock_);
  Entry& entry = entries_[path];
  if (entry.read && open_passes_ > 0 && entry.pass == pass_) return entry.read;
  auto stamp = file_stamp(path);
  entry.pass = pass_;
  if (entry.read && entry.stamp == stamp) return entry.read;
  // Stamped before the read: a write during the read leaves a stamp that differs next time.
  auto text = stamp ? read_utf8_file(path) : std::nullopt;
  auto digest = text ? std::optional(text_digest(*text)) : std::nullopt;
  entry.stamp = stamp;
  entry.read = std::make_shared<const DiskText>(DiskText{std::move(text), digest, stamp});
  return entry.read;
}

DiskFiles::Pass::Pass(DiskFiles& files) : files_(files) {
  std::lock_guard guard(files_.lock_);
  if (files_.open_passes_++ == 0) ++files_.pass_;
}

DiskFiles::Pass::~Pass() {
  std::lock_guard guard(files_.lock_);
  --files_.open_passes_;
}

}  // namespace kiv::lsp
