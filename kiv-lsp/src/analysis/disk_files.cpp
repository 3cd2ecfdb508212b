#include "kiv/lsp/disk_files.hpp"

#include <algorithm>
#include <system_error>
#include <thread>

#include "kiv/lsp/import_resolution.hpp"

namespace kiv::lsp {
namespace {

// Imports are read as "<dir>/./m.kiv" and the index reads the same file as "<dir>/m.kiv":
// without the inner "." segments both spellings share one entry, so a pass stamps the
// file once. An inner "." never changes which file a path names (a trailing one would).
// Copies the runs between the segments, not one character at a time: every import
// of a workspace's modules spells its file so.
void write_without_inner_dot_segments(std::string_view path, std::string& out) {
  out.clear();
  std::size_t from = 0;
  for (std::size_t slash = path.find("/./"); slash != std::string_view::npos; slash = path.find("/./", from)) {
    out.append(path, from, slash + 1 - from);
    from = slash + 1;
    while (path.substr(from, 2) == "./") from += 2;
  }
  out.append(path.substr(from));
}

// Kept by the thread, so the many reads that spell a file with inner "." segments
// allocate nothing.
std::string& cleaned_path_buffer() {
  thread_local std::string cleaned;
  return cleaned;
}

// The path an entry is kept under.
const std::string& entry_path(const std::string& path) {
  if (path.find("/./") == std::string::npos) return path;
  write_without_inner_dot_segments(path, cleaned_path_buffer());
  return cleaned_path_buffer();
}

std::string_view entry_path(std::string_view path) {
  if (path.find("/./") == std::string_view::npos) return path;
  write_without_inner_dot_segments(path, cleaned_path_buffer());
  return cleaned_path_buffer();
}

// Fewer files than this are stamped on the calling thread alone: starting a thread
// costs more than the stats it would take over.
constexpr std::size_t files_per_thread = 256;
constexpr std::size_t max_stamping_threads = 4;

// The stamps of `paths`, in their order, taken on up to four threads side by side.
std::vector<std::optional<FileStamp>> stamps_of(const std::vector<const std::string*>& paths) {
  std::vector<std::optional<FileStamp>> stamps(paths.size());
  auto stamp_range = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) stamps[i] = file_stamp(*paths[i]);
  };
  std::size_t threads = std::clamp<std::size_t>(paths.size() / files_per_thread, 1, max_stamping_threads);
  std::size_t chunk = (paths.size() + threads - 1) / threads;
  std::vector<std::thread> helpers;
  std::size_t own_from = 0, own_to = std::min(chunk, paths.size());
  for (std::size_t from = own_to; from < paths.size(); from += chunk) {
    std::size_t to = std::min(from + chunk, paths.size());
    try {
      helpers.emplace_back(stamp_range, from, to);
    } catch (const std::system_error&) {
      // No thread to be had: the calling thread takes the rest.
      own_to = paths.size();
      break;
    }
  }
  stamp_range(own_from, own_to);
  for (auto& helper : helpers) helper.join();
  return stamps;
}

}  // namespace

std::vector<std::shared_ptr<const DiskText>> DiskFiles::look_at(const std::vector<std::string_view>& paths) {
  std::vector<std::shared_ptr<const DiskText>> current(paths.size());
  // Entries are never erased and map nodes stay put, so these stay valid unlocked.
  std::vector<const std::string*> due_paths;
  std::vector<std::pair<std::size_t, Entry*>> due;  // by index into `paths`
  uint64_t pass = 0;
  {
    std::lock_guard guard(lock_);
    if (open_passes_ == 0) return current;
    pass = pass_;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      auto it = entries_.find(entry_path(paths[i]));
      if (it == entries_.end() || !it->second.read) continue;
      if (it->second.pass == pass_) {
        current[i] = it->second.read;
        continue;
      }
      due_paths.push_back(&it->first);
      due.emplace_back(i, &it->second);
    }
  }
  std::vector<std::optional<FileStamp>> stamps = stamps_of(due_paths);
  std::lock_guard guard(lock_);
  // What a pass that has closed meanwhile found vouches for nothing in a later one.
  if (open_passes_ == 0 || pass_ != pass) return std::vector<std::shared_ptr<const DiskText>>(paths.size());
  // A file whose stamp changed keeps its old one: its next read stamps and reads it.
  for (std::size_t k = 0; k < due.size(); ++k) {
    auto [i, entry] = due[k];
    if (entry->stamp != stamps[k]) continue;
    entry->pass = pass_;
    current[i] = entry->read;
  }
  return current;
}

std::shared_ptr<const DiskText> DiskFiles::read(const std::string& spelled) {
  const std::string& path = entry_path(spelled);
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
