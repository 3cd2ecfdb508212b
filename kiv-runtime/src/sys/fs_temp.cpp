// Temporary files and directories of std/fs, and the helpers that remove them
// again once a callback is done with them.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "sys/fs_support.hpp"
#include "kiv/runtime/fs.h"
#include "rt/string.hpp"
#include "rt/tagged.hpp"

namespace kiv::rt::fs {
namespace {

constexpr std::string_view DEFAULT_PREFIX = "kiv-";

// Text of an optional argument: null means `fallback`.
std::optional<std::string> text_or(const void* arg, std::string_view fallback) {
  if (arg == nullptr) return std::string(fallback);
  return path_text(arg);
}

// The template "{dir}/{prefix}XXXXXX{suffix}"; nothing when a part is not a
// plain name (a "/" would place the file outside `dir`).
std::optional<std::string> name_template(const void* prefix, const void* suffix, const void* dir) {
  auto pre = text_or(prefix, DEFAULT_PREFIX);
  auto suf = text_or(suffix, "");
  auto d = text_or(dir, "");
  if (!pre || !suf || !d) return std::nullopt;
  if (pre->find('/') != std::string::npos || suf->find('/') != std::string::npos) return std::nullopt;
  std::string base = d->empty() ? system_temp_dir() : *d;
  if (base.empty() || base.back() != '/') base.push_back('/');
  return base + *pre + "XXXXXX" + *suf;
}

// Creates the file or directory; the path, or the errno in `err`.
std::optional<std::string> create_temp(std::string tmpl, size_t suffix_len, bool directory, int& err) {
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (directory) {
    if (::mkdtemp(buf.data()) == nullptr) {
      err = errno;
      return std::nullopt;
    }
  } else {
    int fd = ::mkstemps(buf.data(), static_cast<int>(suffix_len));
    if (fd < 0) {
      err = errno;
      return std::nullopt;
    }
    ::close(fd);
  }
  return std::string(buf.data());
}

// Removes the temporary path at scope exit, also while a fault unwinds.
class TempGuard {
 public:
  TempGuard(std::string path, bool directory) : path_(std::move(path)), directory_(directory) {}
  ~TempGuard() {
    TaggedVal* r = kiv_fs_rm(reinterpret_cast<const void*>(path_box_), directory_, true);
    kiv_tagged_release(r);
    kiv_tagged_release(path_box_);
  }
  TempGuard(const TempGuard&) = delete;
  TempGuard& operator=(const TempGuard&) = delete;
  TaggedVal* path_box() const { return path_box_; }

 private:
  std::string path_;
  bool directory_;
  TaggedVal* path_box_ = string_value(path_);
};

using Callback = TaggedVal* (*)(void* env, TaggedVal* arg);

TaggedVal* with_temp(std::string_view op, const void* fn, bool directory) {
  const Closure* c = closure_arg(fn);
  if (c == nullptr || c->code == nullptr) return op_error(op, "not a function");
  auto tmpl = name_template(nullptr, nullptr, nullptr);
  int err = 0;
  auto path = create_temp(*tmpl, 0, directory, err);
  if (!path) return os_path_error(op, *tmpl, err);
  TempGuard guard(*path, directory);
  return reinterpret_cast<Callback>(c->code)(c->env, guard.path_box());
}

}  // namespace
}  // namespace kiv::rt::fs

using namespace kiv::rt;
using namespace kiv::rt::fs;

extern "C" {

TaggedVal* kiv_fs_temp_file(const void* prefix, const void* suffix, const void* dir) {
  auto tmpl = name_template(prefix, suffix, dir);
  if (!tmpl) return op_error("tempFile", "prefix and suffix must be names without \"/\"");
  size_t suffix_len = suffix == nullptr ? 0 : string_arg(suffix)->length;
  int err = 0;
  auto path = create_temp(*tmpl, suffix_len, false, err);
  if (!path) return os_path_error("tempFile", *tmpl, err);
  return string_value(*path);
}

TaggedVal* kiv_fs_temp_dir(const void* prefix, const void* dir) {
  auto tmpl = name_template(prefix, nullptr, dir);
  if (!tmpl) return op_error("tempDir", "prefix must be a name without \"/\"");
  int err = 0;
  auto path = create_temp(*tmpl, 0, true, err);
  if (!path) return os_path_error("tempDir", *tmpl, err);
  return string_value(*path);
}

TaggedVal* kiv_fs_with_temp_file(const void* fn) { return with_temp("withTempFile", fn, false); }

TaggedVal* kiv_fs_with_temp_dir(const void* fn) { return with_temp("withTempDir", fn, true); }

}  // extern "C"
