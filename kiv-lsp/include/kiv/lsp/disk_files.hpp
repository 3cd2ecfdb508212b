#pragma once
// The texts of the files analyses read from disk, each kept with the stamp it was
// read under and read again only when the file's size or modification time differ.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "kiv/lsp/files.hpp"

namespace kiv::lsp {

struct DiskText {
  std::optional<std::string> text;  // none: missing, unreadable or not UTF-8
  std::optional<std::size_t> digest;
  std::optional<FileStamp> stamp;  // the file's when it was read; none: not a regular file
};

class DiskFiles {
 public:
  // The file's text as it is now, shared while the file keeps its stamp.
  std::shared_ptr<const DiskText> read(const std::string& path);

  // While a pass is open a file stamped once in it is taken as unchanged, so one
  // request that reaches a file through many modules asks the file system once.
  // Passes nest; the outermost decides.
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
  };
  std::mutex lock_;
  std::unordered_map<std::string, Entry> entries_;  // by path as read, less inner "." segments
  int open_passes_ = 0;
  uint64_t pass_ = 0;
};

}  // namespace kiv::lsp
