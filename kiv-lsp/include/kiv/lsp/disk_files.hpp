#pragma once
// The texts of the files analyses read from disk, each kept with the stamp it was
// read under and read again only when the file's size or modification time differ.
// Inside a pass a file is stamped only when the kernel told of something happening
// to it since its last stamp, or cannot vouch for it (see analysis/file_watch.hpp).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kiv/common/text_hash.hpp"
#include "kiv/lsp/files.hpp"

namespace kiv::lsp {

struct DiskText {
  std::optional<std::string> text;  // none: missing, unreadable or not UTF-8
  std::optional<std::size_t> digest;
  std::optional<FileStamp> stamp;  // the file's when it was read; none: not a regular file
};

class FileWatch;

class DiskFiles {
 public:
  // `none`: every file is stamped at every pass, as where no notice of changes is to be had.
  enum class Notices { watched, none };
  explicit DiskFiles(Notices notices = Notices::watched);
  ~DiskFiles();
  DiskFiles(const DiskFiles&) = delete;
  DiskFiles& operator=(const DiskFiles&) = delete;

  // The file's text as it is now, shared while the file keeps its stamp.
  std::shared_ptr<const DiskText> read(const std::string& path);

  // Inside a pass, the reads of `paths` as they stand: each file read before is
  // stamped, several at once, unless the pass stamped it already or the watch
  // vouches for it, and keeps its read while the stamp matches. Null for a file
  // to be read (again) with `read`, and for every file outside a pass, which
  // remembers nothing. A whole workspace's stats are syscalls, not work: on a
  // few threads side by side they take a fraction of the time one after another.
  std::vector<std::shared_ptr<const DiskText>> look_at(const std::vector<std::string_view>& paths);

  // Changes whenever a read could differ from one given before it: a file read
  // anew, or a pass begun while the watch does not vouch for every file. A caller
  // that looked at files under the same generation may take its looks as current.
  uint64_t generation();

  // While a pass is open a file stamped once in it is taken as unchanged, so one
  // request that reaches a file through many modules asks the file system once.
  // Passes nest; the outermost decides, and takes in the notices of changes so far.
  class Pass {
   public:
    explicit Pass(DiskFiles& files);
    ~Pass();
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

   private:
    DiskFiles& files_;
  };

 private:
  struct Entry {
    std::optional<FileStamp> stamp;
    uint64_t pass = 0;  // the last pass that stamped it
    std::shared_ptr<const DiskText> read;
    std::size_t watch_id = 0;
  };
  Entry& entry_at(const std::string& path);
  // Counts as stamped in this pass.
  bool current_in_pass(Entry& entry);

  std::mutex lock_;
  std::unique_ptr<FileWatch> watch_;
  // By path as read, less inner "." segments; found by views of a path too.
  std::unordered_map<std::string, Entry, TextHash, std::equal_to<>> entries_;
  int open_passes_ = 0;
  uint64_t pass_ = 0;
  uint64_t generation_ = 0;
};

}  // namespace kiv::lsp
