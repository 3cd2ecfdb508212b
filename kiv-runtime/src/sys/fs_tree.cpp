// Directories, copying, moving, links and modes of std/fs. Recursive walks go
// through directory descriptors opened with O_NOFOLLOW, so a symbolic link met
// on the way (or swapped in meanwhile) is removed or listed, never entered.
#include <dirent.h>
#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "sys/fs_support.hpp"
#include "kiv/runtime/fs.h"
#include "rt/stdio.hpp"
#include "rt/string.hpp"

namespace kiv::rt::fs {
namespace {

// The names in an open directory, without "." and ".."; takes over dir_fd.
int read_names(int dir_fd, std::vector<std::string>& names) {
  DIR* d = ::fdopendir(dir_fd);
  if (d == nullptr) {
    int err = errno;
    ::close(dir_fd);
    return err;
  }
  errno = 0;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view name(e->d_name);
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  int err = errno;
  ::closedir(d);
  return err;
}

// As read_names, for a directory that stays open: reads through a duplicate
// descriptor, and a failed duplicate (no descriptors left) is its own error.
int read_names_of_open(int dir_fd, std::vector<std::string>& names) {
  int copy = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return errno;
  return read_names(copy, names);
}

// Names that are not UTF-8 cannot be Kiv strings, so listings leave them out.
void drop_non_utf8(std::vector<std::string>& texts) {
  texts.erase(std::remove_if(texts.begin(), texts.end(), [](const std::string& s) { return !utf8_valid(s); }),
              texts.end());
}

int open_dir_at(int parent, const char* name) {
  return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Appends prefix/name for everything below the open directory; 0 or errno.
int walk(int dir_fd, const std::string& prefix, std::vector<std::string>& out) {
  std::vector<std::string> names;
  if (int err = read_names_of_open(dir_fd, names)) return err;
  for (const auto& name : names) {
    std::string rel = prefix.empty() ? name : prefix + "/" + name;
    out.push_back(rel);
    struct stat st {};
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
    int child = open_dir_at(dir_fd, name.c_str());
    if (child < 0) return errno;
    int err = walk(child, rel, out);
    ::close(child);
    if (err) return err;
  }
  return 0;
}

// Removes everything inside the open directory; 0 or errno.
int empty_dir(int dir_fd) {
  std::vector<std::string> names;
  if (int err = read_names_of_open(dir_fd, names)) return err;
  for (const auto& name : names) {
    if (::unlinkat(dir_fd, name.c_str(), 0) == 0) continue;
    if (errno != EISDIR && errno != EPERM) return errno;
    int child = open_dir_at(dir_fd, name.c_str());
    if (child < 0) return errno;
    int err = empty_dir(child);
    ::close(child);
    if (err) return err;
    if (::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) != 0) return errno;
  }
  return 0;
}

// The path without trailing slashes ("/" stays "/").
std::string without_trailing_slashes(const std::string& path) {
  std::size_t end = path.find_last_not_of('/');
  return end == std::string::npos ? path.substr(0, 1) : path.substr(0, end + 1);
}

// A trailing slash makes the system follow a final symbolic link, so the
// entry itself is examined without it: a link is removed, never entered, and
// a link or file named with a trailing slash is not a directory.
int remove_tree(const std::string& path) {
  std::string entry = without_trailing_slashes(path);
  struct stat st {};
  if (::lstat(entry.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) {
    if (entry.size() != path.size()) return ENOTDIR;
    return ::unlink(entry.c_str()) == 0 ? 0 : errno;
  }
  int fd = open_dir_at(AT_FDCWD, entry.c_str());
  if (fd < 0) return errno;
  int err = empty_dir(fd);
  ::close(fd);
  if (err) return err;
  return ::rmdir(entry.c_str()) == 0 ? 0 : errno;
}

int remove_one(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno;
  int r = S_ISDIR(st.st_mode) ? ::rmdir(path.c_str()) : ::unlink(path.c_str());
  return r == 0 ? 0 : errno;
}

int make_dirs(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/') continue;
    if (path[i - 1] == '/') continue;
    std::string prefix = path.substr(0, i);
    if (::mkdir(prefix.c_str(), 0777) == 0) continue;
    int err = errno;
    struct stat st {};
    if (err != EEXIST || ::stat(prefix.c_str(), &st) != 0) return err;
    if (S_ISDIR(st.st_mode)) continue;
    // A file where a parent directory should be.
    return i == path.size() ? EEXIST : ENOTDIR;
  }
  return 0;
}

// How a copy failed: an errno, or a refusal in words.
struct CopyFailure {
  int err = 0;
  std::string refusal;
  explicit operator bool() const { return err != 0 || !refusal.empty(); }
};

// Why a file of this kind is not copied, or nothing for a regular file.
std::optional<CopyFailure> refusal_for_kind(mode_t mode) {
  if (S_ISREG(mode)) return std::nullopt;
  if (S_ISDIR(mode)) return CopyFailure{EISDIR, {}};
  if (S_ISFIFO(mode)) return CopyFailure{0, "is a FIFO"};
  if (S_ISSOCK(mode)) return CopyFailure{0, "is a socket"};
  if (S_ISCHR(mode)) return CopyFailure{0, "is a character device"};
  if (S_ISBLK(mode)) return CopyFailure{0, "is a block device"};
  return CopyFailure{0, "is not a regular file"};
}

// Copies a regular file with its permission bits. Other kinds are refused
// before they are opened: opening a FIFO waits for a writer, and a device can
// be endless. Copying a file onto itself would truncate it first, so that is
// refused too.
CopyFailure copy_file(const std::string& from, const std::string& to) {
  struct stat st {};
  if (::stat(from.c_str(), &st) != 0) return CopyFailure{errno, {}};
  if (auto refused = refusal_for_kind(st.st_mode)) return *refused;
  // Without waiting, should a FIFO have taken the file's place meanwhile.
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return CopyFailure{errno, {}};
  if (::fstat(in, &st) != 0) {
    int err = errno;
    ::close(in);
    return CopyFailure{err, {}};
  }
  if (auto refused = refusal_for_kind(st.st_mode)) {
    ::close(in);
    return *refused;
  }
  struct stat dst {};
  if (::stat(to.c_str(), &dst) == 0 && dst.st_dev == st.st_dev && dst.st_ino == st.st_ino) {
    ::close(in);
    return CopyFailure{0, "source and destination are the same file"};
  }
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 07777);
  if (out < 0) {
    int err = errno;
    ::close(in);
    return CopyFailure{err, {}};
  }
  int err = 0;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    if ((err = write_all_fd(out, std::string_view(buf, static_cast<size_t>(n)))) != 0) break;
  }
  if (err == 0 && ::fchmod(out, st.st_mode & 07777) != 0) err = errno;
  if (::close(out) != 0 && err == 0) err = errno;
  ::close(in);
  return CopyFailure{err, {}};
}

TaggedVal* copy_error(std::string_view op, const std::string& from, const CopyFailure& failure) {
  if (!failure.refusal.empty()) return op_error(op, from + ": " + failure.refusal);
  return os_path_error(op, from, failure.err);
}

}  // namespace
}  // namespace kiv::rt::fs

using namespace kiv::rt;
using namespace kiv::rt::fs;

extern "C" {

TaggedVal* kiv_fs_ls(const void* path) {
  auto p = path_text(path);
  if (!p) return invalid_path("ls");
  int fd = ::open(p->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return os_path_error("ls", *p, errno);
  std::vector<std::string> names;
  if (int err = read_names(fd, names)) return os_path_error("ls", *p, err);
  drop_non_utf8(names);
  std::sort(names.begin(), names.end());
  return string_array_value(names);
}

TaggedVal* kiv_fs_ls_recursive(const void* path) {
  auto p = path_text(path);
  if (!p) return invalid_path("ls");
  int fd = ::open(p->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return os_path_error("ls", *p, errno);
  std::vector<std::string> paths;
  int err = walk(fd, "", paths);
  ::close(fd);
  if (err) return os_path_error("ls", *p, err);
  drop_non_utf8(paths);
  std::sort(paths.begin(), paths.end());
  return string_array_value(paths);
}

TaggedVal* kiv_fs_mkdir(const void* path, bool recursive) {
  auto p = path_text(path);
  if (!p || p->empty()) return invalid_path("mkdir");
  int err = recursive ? make_dirs(*p) : (::mkdir(p->c_str(), 0777) == 0 ? 0 : errno);
  if (err) return os_path_error("mkdir", *p, err);
  return nullptr;
}

TaggedVal* kiv_fs_rm(const void* path, bool recursive, bool force) {
  auto p = path_text(path);
  if (!p || p->empty()) return invalid_path("rm");
  int err = recursive ? remove_tree(*p) : remove_one(*p);
  if (err == 0 || (force && err == ENOENT)) return nullptr;
  return os_path_error("rm", *p, err);
}

TaggedVal* kiv_fs_glob(const void* pattern) {
  auto p = path_text(pattern);
  if (!p) return op_error("glob", "invalid pattern");
  glob_t g{};
  int r = ::glob(p->c_str(), 0, nullptr, &g);
  std::vector<std::string> paths;
  if (r == 0) {
    for (size_t i = 0; i < g.gl_pathc; ++i) paths.emplace_back(g.gl_pathv[i]);
  }
  ::globfree(&g);
  if (r != 0 && r != GLOB_NOMATCH)
    return op_error("glob", *p + ": " + (r == GLOB_NOSPACE ? "out of memory" : "read error"));
  drop_non_utf8(paths);
  return string_array_value(paths);
}

TaggedVal* kiv_fs_cp(const void* from, const void* to) {
  auto f = path_text(from);
  auto t = path_text(to);
  if (!f || !t) return invalid_path("cp");
  if (CopyFailure failure = copy_file(*f, *t)) return copy_error("cp", *f, failure);
  return nullptr;
}

TaggedVal* kiv_fs_mv(const void* from, const void* to) {
  auto f = path_text(from);
  auto t = path_text(to);
  if (!f || !t) return invalid_path("mv");
  if (::rename(f->c_str(), t->c_str()) == 0) return nullptr;
  CopyFailure failure{errno, {}};
  if (failure.err == EXDEV) {
    // Another file system: copy the file, then remove the original.
    failure = copy_file(*f, *t);
    if (!failure && ::unlink(f->c_str()) != 0) failure.err = errno;
  }
  return failure ? copy_error("mv", *f, failure) : nullptr;
}

TaggedVal* kiv_fs_chmod(const void* path, int32_t mode) {
  auto p = path_text(path);
  if (!p) return invalid_path("chmod");
  // Bits beyond 0o7777 are no permission, and masking a negative number
  // would grant setuid, setgid and sticky.
  if (mode < 0 || mode > 07777)
    return op_error("chmod", *p + ": invalid mode " + std::to_string(mode) + " (expected 0 to 0o7777)");
  if (::chmod(p->c_str(), static_cast<mode_t>(mode)) != 0) return os_path_error("chmod", *p, errno);
  return nullptr;
}

TaggedVal* kiv_fs_symlink(const void* target, const void* path) {
  auto t = path_text(target);
  auto p = path_text(path);
  if (!t || !p) return invalid_path("symlink");
  if (::symlink(t->c_str(), p->c_str()) != 0) return os_path_error("symlink", *p, errno);
  return nullptr;
}

TaggedVal* kiv_fs_touch(const void* path) {
  auto p = path_text(path);
  if (!p) return invalid_path("touch");
  if (::utimensat(AT_FDCWD, p->c_str(), nullptr, 0) == 0) return nullptr;
  if (errno != ENOENT) return os_path_error("touch", *p, errno);
  int fd = ::open(p->c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return os_path_error("touch", *p, errno);
  ::close(fd);
  return nullptr;
}

}  // extern "C"
