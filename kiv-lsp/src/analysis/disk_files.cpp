#include "kiv/lsp/disk_files.hpp"

#include "kiv/lsp/import_resolution.hpp"

namespace kiv::lsp {

std::shared_ptr<const DiskText> DiskFiles::read(const std::string& path) {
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
