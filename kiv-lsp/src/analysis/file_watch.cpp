#include "analysis/file_watch.hpp"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace kiv::lsp {
namespace {

// A directory tells of the names in it, and of itself (its permissions, its being
// moved or deleted). Writes to its files are told by the files' own watches, which
// see them through whichever link they are made.
constexpr uint32_t dir_mask = IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                              IN_MOVE_SELF | IN_ONLYDIR | IN_MASK_ADD;
constexpr uint32_t file_mask = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_MASK_ADD;
// Notices that mean the watch no longer stands for what its path names.
constexpr uint32_t watch_lost = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;

constexpr std::size_t notice_buffer_size = 64 * 1024;

// File systems on which every change is made through this kernel, so its watch
// tells of each. A network or user-space file system (NFS, SMB, FUSE, 9p, a
// virtual machine's shared folder) may change underneath without a notice.
bool tells_of_every_change(const struct statfs& fs) {
  switch (static_cast<uint64_t>(fs.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0x01021994:  // tmpfs
    case 0xF2F52010:  // f2fs
    case 0x2FC12FC1:  // zfs
    case 0x794C7630:  // overlayfs
    case 0xCA451A4E:  // bcachefs
    case 0x52654973:  // reiserfs
    case 0x3153464A:  // jfs
      return true;
    default:
      return false;
  }
}

// The directory and the name a path is watched by; none when its last segment
// names no entry of a directory ("a/", "a/.", a bare name).
bool split_path(std::string_view path, std::string_view& dir, std::string_view& name) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return false;
  name = path.substr(slash + 1);
  dir = slash == 0 ? std::string_view("/") : path.substr(0, slash);
  return !name.empty() && name != "." && name != "..";
}

template <class T>
void erase_value(std::vector<T>& values, const T& value) {
  values.erase(std::remove(values.begin(), values.end(), value), values.end());
}

}  // namespace

FileWatch::~FileWatch() {
  if (fd_ >= 0) ::close(fd_);
}

FileWatch::Id FileWatch::track(std::string_view path) {
  Id id = files_.size();
  files_.emplace_back();
  std::string_view dir, name;
  if (!split_path(path, dir, name)) return id;
  auto [it, added] = dir_index_.try_emplace(std::string(dir), dirs_.size());
  if (added) {
    dirs_.emplace_back();
    dirs_.back().path = std::string(dir);
  }
  dirs_[it->second].children.try_emplace(std::string(name), id);
  files_[id].dir = it->second;
  return id;
}

FileWatch::Ticket FileWatch::before_look(Id id, const std::string& path) {
  Ticket ticket{catch_ups_, false};
  File& file = files_[id];
  vouch(file, false);
  if (start_pending_) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    start_pending_ = false;  // one attempt: without it every file is stamped
  }
  if (fd_ < 0 || file.dir == SIZE_MAX) return ticket;
  Dir& dir = dirs_[file.dir];
  if (dir.wd < 0 && !place_dir_watch(dir, file.dir)) return ticket;
  place_file_watch(id, path);
  ticket.placed = true;
  return ticket;
}

void FileWatch::after_look(Id id, const Ticket& ticket, Found found, uint64_t dev) {
  // A catch-up in between may have taken in a notice of a change the look missed.
  if (!ticket.placed || ticket.catch_ups != catch_ups_) return;
  File& file = files_[id];
  const Dir& dir = dirs_[file.dir];
  if (dir.wd < 0) return;
  // A link is not followed by the watches; a file the stamp found needs its own, on
  // its directory's file system (not one mounted over the file).
  vouch(file, found == Found::missing || (found == Found::regular && file.wd >= 0 && dev == dir.dev));
}

void FileWatch::catch_up() {
  if (fd_ < 0) return;
  read_notices();
  check_dir_identities();
  ++catch_ups_;
}

// Stated before and after: the watch is known to be on the directory the path
// named, not on one that was moved there in between.
bool FileWatch::place_dir_watch(Dir& dir, std::size_t index) {
  if (dir.last_try == catch_ups_) return false;  // once per catch-up: a missing directory costs little
  struct stat before, after;
  struct statfs fs;
  int wd = -1;
  if (::stat(dir.path.c_str(), &before) == 0 && S_ISDIR(before.st_mode) && ::statfs(dir.path.c_str(), &fs) == 0 &&
      tells_of_every_change(fs))
    wd = ::inotify_add_watch(fd_, dir.path.c_str(), dir_mask);
  bool same = wd >= 0 && ::stat(dir.path.c_str(), &after) == 0 && before.st_dev == after.st_dev &&
              before.st_ino == after.st_ino;
  if (!same) {
    if (wd >= 0) forget_watch_if_unused(wd);
    dir.last_try = catch_ups_;
    return false;
  }
  dir.wd = wd;
  dir.dev = uint64_t(before.st_dev);
  dir.ino = uint64_t(before.st_ino);
  watched_[wd].dirs.push_back(index);
  return true;
}

// A missing file has no watch; its directory tells when it appears.
void FileWatch::place_file_watch(Id id, const std::string& path) {
  int wd = ::inotify_add_watch(fd_, path.c_str(), file_mask);
  if (wd == files_[id].wd) return;
  drop_file_watch(id);
  if (wd < 0) return;
  files_[id].wd = wd;
  watched_[wd].files.push_back(id);
}

template <class Holder>
void FileWatch::release_watch(int& wd, std::vector<Holder> Watched::*holders, Holder holder) {
  if (wd < 0) return;
  const int released = std::exchange(wd, -1);
  auto it = watched_.find(released);
  if (it == watched_.end()) return;
  erase_value(it->second.*holders, holder);
  forget_watch_if_unused(released);
}

void FileWatch::drop_file_watch(Id id) { release_watch(files_[id].wd, &Watched::files, id); }

void FileWatch::forget_watch_if_unused(int wd) {
  auto it = watched_.find(wd);
  if (it != watched_.end() && (!it->second.dirs.empty() || !it->second.files.empty())) return;
  if (it != watched_.end()) watched_.erase(it);
  ::inotify_rm_watch(fd_, wd);
}

void FileWatch::forget_dir_watch(std::size_t index) {
  Dir& dir = dirs_[index];
  doubt_dir(dir);
  release_watch(dir.wd, &Watched::dirs, index);
}

void FileWatch::vouch(File& file, bool vouched) {
  if (file.vouched == vouched) return;
  file.vouched = vouched;
  if (vouched) ++vouched_;
  else --vouched_;
}

void FileWatch::doubt_dir(const Dir& dir) {
  for (const auto& [name, id] : dir.children) vouch(files_[id], false);
}

void FileWatch::doubt_all() {
  for (File& file : files_) vouch(file, false);
}

void FileWatch::take_notice(int wd, uint32_t mask, std::string_view name) {
  // Notices were lost: nothing can be vouched for.
  if (mask & IN_Q_OVERFLOW) return doubt_all();
  auto it = watched_.find(wd);
  if (it == watched_.end()) return;
  Watched& watched = it->second;
  if (!name.empty()) {
    for (std::size_t index : watched.dirs) {
      auto child = dirs_[index].children.find(std::string(name));
      if (child != dirs_[index].children.end()) vouch(files_[child->second], false);
    }
  } else {
    for (std::size_t index : watched.dirs) doubt_dir(dirs_[index]);
    for (Id id : watched.files) vouch(files_[id], false);
  }
  if (mask & IN_IGNORED) {
    // The kernel has let the watch go (its inode is gone, or it was removed).
    for (std::size_t index : watched.dirs) dirs_[index].wd = -1;
    for (Id id : watched.files) files_[id].wd = -1;
    watched_.erase(it);
    return;
  }
  if ((mask & watch_lost) && !watched.dirs.empty()) {
    std::vector<std::size_t> dirs = watched.dirs;
    for (std::size_t index : dirs) forget_dir_watch(index);
  }
}

void FileWatch::read_notices() {
  notices_.resize(notice_buffer_size);
  for (;;) {
    ssize_t got = ::read(fd_, notices_.data(), notices_.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno != EAGAIN) doubt_all();  // not knowing what was missed
    if (got <= 0) return;
    for (std::size_t at = 0; at + sizeof(inotify_event) <= std::size_t(got);) {
      inotify_event notice;
      std::memcpy(&notice, notices_.data() + at, sizeof notice);
      const char* name = notices_.data() + at + sizeof notice;
      take_notice(notice.wd, notice.mask, std::string_view(name, ::strnlen(name, notice.len)));
      at += sizeof notice + notice.len;
    }
  }
}

// A directory's own watch does not tell when a directory above it is renamed or
// replaced, nor when a link on its path is pointed elsewhere: its path then names
// another directory, whose files no watch vouches for.
void FileWatch::check_dir_identities() {
  for (std::size_t index = 0; index < dirs_.size(); ++index) {
    Dir& dir = dirs_[index];
    if (dir.wd < 0) continue;
    struct stat now;
    bool same = ::stat(dir.path.c_str(), &now) == 0 && uint64_t(now.st_dev) == dir.dev && uint64_t(now.st_ino) == dir.ino;
    if (!same) forget_dir_watch(index);
  }
}

}  // namespace kiv::lsp
