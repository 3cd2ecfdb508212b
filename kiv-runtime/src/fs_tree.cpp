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
#include <string>
#include <vector>

#include "fs_support.hpp"
#include "kiv/runtime/fs.h"
#include "rt/stdio.hpp"
#include "rt/string.hpp"

namespace kiv::rt::fs {
namespace {

// The names in an open directory, without "." and ".."; takes over dir_fd.
int read_names(int dir_fd, std::vector<std::string>& names) {
  // On success the stream owns the descriptor and closedir closes it. On failure it is still open
  // and must be closed here, with errno saved first because close may change it.
  DIR* d = ::fdopendir(dir_fd);
  if (d == nullptr) {
    int err = errno;
    ::close(dir_fd);
    return err;
  }
  // readdir returns null both at the end and on an error, and only errno tells them apart. It is
  // cleared again before each call because storing a name may set it.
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

// O_NOFOLLOW covers just the last component of name. The walks pass single entry names relative to
// an open parent, so no link can be followed there.
int open_dir_at(int parent, const char* name) {
  return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Appends prefix/name for everything below the open directory; 0 or errno.
int walk(int dir_fd, const std::string& prefix, std::vector<std::string>& out) {
  std::vector<std::string> names;
  // read_names closes the descriptor it gets, so it is given a duplicate; dir_fd is still needed
  // to look up the entries.
  if (int err = read_names(::dup(dir_fd), names)) return err;
  for (const auto& name : names) {
    // The top call passes an empty prefix, so paths are relative to the walked directory: "a",
    // then "a/b".
    std::string rel = prefix.empty() ? name : prefix + "/" + name;
    out.push_back(rel);
    struct stat st {};
    // An entry that cannot be examined, perhaps because it has just been removed, stays in the
    // list but is not entered.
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
  // All names are read before the first removal, so deleting does not disturb the directory scan.
  if (int err = read_names(::dup(dir_fd), names)) return err;
  for (const auto& name : names) {
    if (::unlinkat(dir_fd, name.c_str(), 0) == 0) continue;
    // Unlinking a directory fails with EISDIR on Linux and EPERM under POSIX. If EPERM came from
    // something else, such as a protected file, opening it as a directory fails next and that
    // error is returned.
    if (errno != EISDIR && errno != EPERM) return errno;
    int child = open_dir_at(dir_fd, name.c_str());
    if (child < 0) return errno;
    int err = empty_dir(child);
    ::close(child);
    if (err) return err;
    // A directory can be removed only when empty, so this follows the recursion.
    if (::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) != 0) return errno;
  }
  return 0;
}

int remove_tree(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno;
  // lstat does not follow links, so a link to a directory is unlinked here and its target is left
  // alone.
  if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0 ? 0 : errno;
  int fd = open_dir_at(AT_FDCWD, path.c_str());
  if (fd < 0) return errno;
  int err = empty_dir(fd);
  ::close(fd);
  if (err) return err;
  return ::rmdir(path.c_str()) == 0 ? 0 : errno;
}

int remove_one(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno;
  int r = S_ISDIR(st.st_mode) ? ::rmdir(path.c_str()) : ::unlink(path.c_str());
  return r == 0 ? 0 : errno;
}

// Creates each prefix that ends before a slash or at the end of the path. For "a//b/" it makes "a"
// and then "a//b": the test on the preceding character skips the doubled and the trailing slash,
// as well as a leading one.
int make_dirs(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/') continue;
    if (path[i - 1] == '/') continue;
    std::string prefix = path.substr(0, i);
    if (::mkdir(prefix.c_str(), 0777) == 0) continue;
    int err = errno;
    struct stat st {};
    // An existing directory is fine, also as the last component. stat follows links, so a link to
    // a directory counts as one.
    if (err != EEXIST || ::stat(prefix.c_str(), &st) != 0) return err;
    if (S_ISDIR(st.st_mode)) continue;
    // A file where a parent directory should be.
    return i == path.size() ? EEXIST : ENOTDIR;
  }
  return 0;
}

// Negative, so it cannot clash with an errno value, which is positive.
constexpr int SAME_FILE = -1;

// Copies a regular file with its permission bits; 0, an errno or SAME_FILE.
// Copying a file onto itself would truncate it first, so that is refused.
int copy_file(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    int err = S_ISDIR(st.st_mode) ? EISDIR : (errno != 0 ? errno : EINVAL);
    ::close(in);
    return err;
  }
  struct stat dst {};
  // Equal device and inode numbers also reveal hard links and symbolic links to the source. The
  // check must come before the open below, which truncates.
  if (::stat(to.c_str(), &dst) == 0 && dst.st_dev == st.st_dev && dst.st_ino == st.st_ino) {
    ::close(in);
    return SAME_FILE;
  }
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 07777);
  if (out < 0) {
    int err = errno;
    ::close(in);
    return err;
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
    // A read may return less than a full buffer, so only the n bytes received are written.
    if ((err = write_all_fd(out, std::string_view(buf, static_cast<size_t>(n)))) != 0) break;
  }
  // The mode given to open is reduced by the umask and ignored for an existing file: a 0775 source
  // under umask 022 would give 0755. Setting it after the writes also restores set-ID bits that
  // writing can clear.
  if (err == 0 && ::fchmod(out, st.st_mode & 07777) != 0) err = errno;
  // Closing can report a delayed write error, which must count as a failed copy; an earlier error
  // takes precedence.
  if (::close(out) != 0 && err == 0) err = errno;
  ::close(in);
  return err;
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
  // read_names has taken over fd, so there is nothing to close here, unlike in the recursive
  // listing.
  if (int err = read_names(fd, names)) return os_path_error("ls", *p, err);
  // Directory order is arbitrary; sorting compares bytes, so "B" comes before "a".
  std::sort(names.begin(), names.end());
  return string_array_value(names);
}

TaggedVal* kiv_fs_ls_recursive(const void* path) {
  auto p = path_text(path);
  if (!p) return invalid_path("ls");
  // The starting path is opened without O_NOFOLLOW, so a link to a directory can be listed; only
  // links below it are not entered.
  int fd = ::open(p->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return os_path_error("ls", *p, errno);
  std::vector<std::string> paths;
  int err = walk(fd, "", paths);
  ::close(fd);
  if (err) return os_path_error("ls", *p, err);
  std::sort(paths.begin(), paths.end());
  return string_array_value(paths);
}

TaggedVal* kiv_fs_mkdir(const void* path, bool recursive) {
  auto p = path_text(path);
  if (!p || p->empty()) return invalid_path("mkdir");
  // The recursive form accepts a directory that already exists, while the plain one reports
  // EEXIST.
  int err = recursive ? make_dirs(*p) : (::mkdir(p->c_str(), 0777) == 0 ? 0 : errno);
  if (err) return os_path_error("mkdir", *p, err);
  return nullptr;
}

TaggedVal* kiv_fs_rm(const void* path, bool recursive, bool force) {
  auto p = path_text(path);
  if (!p || p->empty()) return invalid_path("rm");
  int err = recursive ? remove_tree(*p) : remove_one(*p);
  // force hides only a missing path; other failures, such as a directory that is not empty, are
  // still reported.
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
  // No match is not an error and gives an empty array.
  if (r != 0 && r != GLOB_NOMATCH) return op_error("glob", *p + ": " + (r == GLOB_NOSPACE ? "out of memory" : "read error"));
  // Names that are not UTF-8 cannot be Kiv strings.
  paths.erase(std::remove_if(paths.begin(), paths.end(), [](const std::string& s) { return !utf8_valid(s); }),
              paths.end());
  return string_array_value(paths);
}

TaggedVal* kiv_fs_cp(const void* from, const void* to) {
  auto f = path_text(from);
  auto t = path_text(to);
  if (!f || !t) return invalid_path("cp");
  int err = copy_file(*f, *t);
  if (err == SAME_FILE) return op_error("cp", *f + ": source and destination are the same file");
  if (err) return os_path_error("cp", *f, err);
  return nullptr;
}

TaggedVal* kiv_fs_mv(const void* from, const void* to) {
  auto f = path_text(from);
  auto t = path_text(to);
  if (!f || !t) return invalid_path("mv");
  // rename replaces an existing destination file in one step, so the slower copy is needed only
  // across file systems.
  if (::rename(f->c_str(), t->c_str()) == 0) return nullptr;
  int err = errno;
  if (err == EXDEV) {
    // Another file system: copy the file, then remove the original.
    err = copy_file(*f, *t);
    // The original goes only after a complete copy, so a failed copy leaves it in place. copy_file
    // takes regular files only, so a directory cannot be moved this way.
    if (err == 0 && ::unlink(f->c_str()) != 0) err = errno;
  }
  // SAME_FILE must be handled before the general case, since it is not an errno.
  if (err == SAME_FILE) return op_error("mv", *f + ": source and destination are the same file");
  return err == 0 ? nullptr : os_path_error("mv", *f, err);
}

TaggedVal* kiv_fs_chmod(const void* path, int32_t mode) {
  auto p = path_text(path);
  if (!p) return invalid_path("chmod");
  // Only the permission, set-ID and sticky bits of mode are passed on.
  if (::chmod(p->c_str(), static_cast<mode_t>(mode) & 07777) != 0) return os_path_error("chmod", *p, errno);
  return nullptr;
}

TaggedVal* kiv_fs_symlink(const void* target, const void* path) {
  auto t = path_text(target);
  auto p = path_text(path);
  if (!t || !p) return invalid_path("symlink");
  // The target is stored as given and need not exist; a relative one is resolved from the link's
  // own directory.
  if (::symlink(t->c_str(), p->c_str()) != 0) return os_path_error("symlink", *p, errno);
  return nullptr;
}

TaggedVal* kiv_fs_touch(const void* path) {
  auto p = path_text(path);
  if (!p) return invalid_path("touch");
  // Null times set both access and modification time to now. Only a missing file goes on to be
  // created.
  if (::utimensat(AT_FDCWD, p->c_str(), nullptr, 0) == 0) return nullptr;
  if (errno != ENOENT) return os_path_error("touch", *p, errno);
  // Without O_EXCL or O_TRUNC, a file that another process creates in between is opened with its
  // contents kept.
  int fd = ::open(p->c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return os_path_error("touch", *p, errno);
  ::close(fd);
  return nullptr;
}

}  // extern "C"
