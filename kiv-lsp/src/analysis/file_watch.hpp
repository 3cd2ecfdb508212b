#pragma once
// Which files can be taken as unchanged since they were last stamped, from the
// kernel's notices of changes (inotify) rather than a stat of each: a request that
// consults a whole workspace then stats only the files something happened to.
// A file counts as unchanged only while everything that could change it is watched:
// its directory (names created, deleted, renamed over) and its inode (writes and
// attribute changes through any of its links), both in place before the stamp that
// is vouched for was taken. Whatever the watch cannot vouch for (a symbolic link,
// a failed or lost watch, an overflowed queue, a directory whose path now names
// another one, a file system whose changes may come from elsewhere than this
// kernel) counts as changed, and the caller stats it as it would without one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kiv::lsp {

class FileWatch {
 public:
  using Id = std::size_t;
  // What a stamp found at a path; only `regular` and `missing` can be vouched for.
  enum class Found { regular, missing, other };
  // Taken before a look at a file and handed back after it.
  struct Ticket {
    uint64_t catch_ups = 0;
    bool placed = false;  // the directory and, if there was one, the file are watched
  };

  // `enabled`: false watches nothing, so every file counts as changed. The kernel's
  // watch is set up by the first look, so a watch that never looks costs nothing.
  explicit FileWatch(bool enabled = true) : start_pending_(enabled) {}
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  // One id per path, asked for once; no system call.
  Id track(std::string_view path);
  // Vouched for since its last look, and nothing noticed since the last catch-up.
  bool unchanged(Id id) const { return files_[id].vouched; }
  // Every file tracked is vouched for.
  bool vouches_for_all() const { return vouched_ == files_.size(); }
  // Before the file at `path` (the tracked one) is stamped: watches its directory and the file.
  Ticket before_look(Id id, const std::string& path);
  // After the stamp: vouches for the file from now on when nothing could have
  // slipped between the watches and the stamp. `dev`: the device of a file found.
  void after_look(Id id, const Ticket& ticket, Found found, uint64_t dev);
  // Takes in the notices so far, and checks that each watched directory's path
  // still names the directory watched.
  void catch_up();

 private:
  struct Dir {
    std::string path;
    int wd = -1;
    uint64_t dev = 0, ino = 0;      // what `path` named when the watch was placed
    uint64_t last_try = UINT64_MAX;  // the catch-up of the last failed attempt
    std::unordered_map<std::string, Id> children;  // by name
  };
  struct File {
    std::size_t dir = SIZE_MAX;  // none: the path cannot be watched
    int wd = -1;
    bool vouched = false;
  };
  // What one watch descriptor stands for: directories (spellings of one) and files.
  struct Watched {
    std::vector<std::size_t> dirs;
    std::vector<Id> files;
  };

  void vouch(File& file, bool vouched);
  bool place_dir_watch(Dir& dir, std::size_t index);
  void place_file_watch(Id id, const std::string& path);
  void drop_file_watch(Id id);
  void forget_dir_watch(std::size_t index);
  void doubt_dir(const Dir& dir);
  void doubt_all();
  void take_notice(int wd, uint32_t mask, std::string_view name);
  void read_notices();
  void forget_watch_if_unused(int wd);
  // Lets go of one holder's share of a watch (its descriptor in `wd`), and of
  // the watch once nothing holds it.
  template <class Holder>
  void release_watch(int& wd, std::vector<Holder> Watched::*holders, Holder holder);
  void check_dir_identities();

  bool start_pending_;  // the kernel's watch is yet to be set up
  int fd_ = -1;
  uint64_t catch_ups_ = 0;
  std::vector<File> files_;  // by id
  std::size_t vouched_ = 0;  // of them
  std::vector<Dir> dirs_;
  std::unordered_map<std::string, std::size_t> dir_index_;  // by path
  std::unordered_map<int, Watched> watched_;                // by watch descriptor
  std::vector<char> notices_;                               // the read buffer
};

}  // namespace kiv::lsp
