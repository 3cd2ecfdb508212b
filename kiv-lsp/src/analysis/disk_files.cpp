#include "kiv/lsp/disk_files.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>

#include "analysis/file_watch.hpp"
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

// A file's stamp, and what the watch is to know of what was found.
struct Look {
  std::optional<FileStamp> stamp;
  FileWatch::Found found = FileWatch::Found::other;
  uint64_t dev = 0;  // of a file found
};

// The stamp is the one `file_stamp` takes (links followed); the path itself is
// looked at without following a link, which the watch cannot vouch for.
Look look_at_file(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0)
    return Look{std::nullopt, errno == ENOENT ? FileWatch::Found::missing : FileWatch::Found::other};
  if (S_ISLNK(st.st_mode)) return Look{file_stamp(path), FileWatch::Found::other};
  if (!S_ISREG(st.st_mode)) return Look{};
  return Look{FileStamp{int64_t(st.st_size), int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec},
              FileWatch::Found::regular, uint64_t(st.st_dev)};
}

// Fewer files than this are stamped on the calling thread alone: starting a thread
// costs more than the stats it would take over.
constexpr std::size_t files_per_thread = 256;
constexpr std::size_t max_stamping_threads = 4;

// The looks at `paths`, in their order, taken on up to four threads side by side.
std::vector<Look> looks_at(const std::vector<const std::string*>& paths) {
  std::vector<Look> looks(paths.size());
  auto stamp_range = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) looks[i] = look_at_file(*paths[i]);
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
  return looks;
}

}  // namespace

DiskFiles::DiskFiles(Notices notices) : watch_(std::make_unique<FileWatch>(notices == Notices::watched)) {}

DiskFiles::~DiskFiles() = default;

DiskFiles::Entry& DiskFiles::entry_at(const std::string& path) {
  auto [it, added] = entries_.try_emplace(path);
  if (added) it->second.watch_id = watch_->track(path);
  return it->second;
}

bool DiskFiles::current_in_pass(Entry& entry) {
  if (!entry.read || open_passes_ == 0) return false;
  if (entry.pass == pass_) return true;
  if (!watch_->unchanged(entry.watch_id)) return false;
  entry.pass = pass_;
  return true;
}

std::vector<std::shared_ptr<const DiskText>> DiskFiles::look_at(const std::vector<std::string_view>& paths) {
  std::vector<std::shared_ptr<const DiskText>> current(paths.size());
  // Entries are never erased and map nodes stay put, so these stay valid unlocked.
  std::vector<const std::string*> due_paths;
  std::vector<std::pair<std::size_t, Entry*>> due;  // by index into `paths`
  std::vector<FileWatch::Ticket> tickets;
  uint64_t pass = 0;
  {
    std::lock_guard guard(lock_);
    if (open_passes_ == 0) return current;
    pass = pass_;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      auto it = entries_.find(entry_path(paths[i]));
      if (it == entries_.end() || !it->second.read) continue;
      if (current_in_pass(it->second)) {
        current[i] = it->second.read;
        continue;
      }
      due_paths.push_back(&it->first);
      due.emplace_back(i, &it->second);
      tickets.push_back(watch_->before_look(it->second.watch_id, it->first));
    }
  }
  std::vector<Look> looks = looks_at(due_paths);
  std::lock_guard guard(lock_);
  // What a pass that has closed meanwhile found vouches for nothing in a later one.
  if (open_passes_ == 0 || pass_ != pass) return std::vector<std::shared_ptr<const DiskText>>(paths.size());
  // A file whose stamp changed keeps its old one: its next read stamps and reads it.
  for (std::size_t k = 0; k < due.size(); ++k) {
    auto [i, entry] = due[k];
    if (entry->stamp != looks[k].stamp) continue;
    entry->pass = pass_;
    current[i] = entry->read;
    watch_->after_look(entry->watch_id, tickets[k], looks[k].found, looks[k].dev);
  }
  return current;
}

std::shared_ptr<const DiskText> DiskFiles::read(const std::string& spelled) {
  const std::string& path = entry_path(spelled);
  std::lock_guard guard(lock_);
  Entry& entry = entry_at(path);
  if (current_in_pass(entry)) return entry.read;
  // Only a pass makes use of what the watch vouches for: a read outside one places no watch.
  auto ticket = open_passes_ > 0 ? watch_->before_look(entry.watch_id, path) : FileWatch::Ticket{};
  Look look = look_at_file(path);
  entry.pass = pass_;
  if (!entry.read || entry.stamp != look.stamp) {
    ++generation_;
    // Stamped before the read: a write during the read leaves a stamp that differs next time.
    auto text = look.stamp ? read_utf8_file(path) : std::nullopt;
    auto digest = text ? std::optional(text_digest(*text)) : std::nullopt;
    entry.stamp = look.stamp;
    entry.read = std::make_shared<const DiskText>(DiskText{std::move(text), digest, look.stamp});
  }
  watch_->after_look(entry.watch_id, ticket, look.found, look.dev);
  return entry.read;
}

DiskFiles::Pass::Pass(DiskFiles& files) : files_(files) {
  std::lock_guard guard(files_.lock_);
  if (files_.open_passes_++ != 0) return;
  ++files_.pass_;
  files_.watch_->catch_up();
  if (!files_.watch_->vouches_for_all()) ++files_.generation_;
}

uint64_t DiskFiles::generation() {
  std::lock_guard guard(lock_);
  return generation_;
}

DiskFiles::Pass::~Pass() {
  std::lock_guard guard(files_.lock_);
  --files_.open_passes_;
}

}  // namespace kiv::lsp
