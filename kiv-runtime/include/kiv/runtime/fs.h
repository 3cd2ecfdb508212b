/* Synchronous file-system operations. Paths and texts are a String box or a
 * bare KivString; byte buffers an Array box or a bare ArrayHeader of UInt8.
 * Arguments are borrowed. Failures come back as error values whose message
 * begins with the standard-library name of the operation and the path. */
#ifndef KIV_RUNTIME_FS_H
#define KIV_RUNTIME_FS_H

#include "kiv/runtime/values.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Whole files -------------------------------------------------------------- */

TaggedVal* kiv_fs_read_file(const void* path);                    /* String */
TaggedVal* kiv_fs_read_file_bytes(const void* path);              /* UInt8 array */
TaggedVal* kiv_fs_read_lines(const void* path);                   /* String array, no line ends */
TaggedVal* kiv_fs_write_file(const void* path, const void* text); /* null */
TaggedVal* kiv_fs_append_file(const void* path, const void* text);
TaggedVal* kiv_fs_write_file_bytes(const void* path, const void* bytes);
TaggedVal* kiv_fs_write_lines(const void* path, const void* lines); /* each line then "\n" */

/* ---- Queries (follow symbolic links, except kiv_fs_is_symlink) -------------- */

bool kiv_fs_exists(const void* path);
bool kiv_fs_is_file(const void* path);
bool kiv_fs_is_dir(const void* path);
bool kiv_fs_is_symlink(const void* path);
/* Map {"size": Int64, "mode": Int32, "isFile", "isDir", "isSymlink": Boolean,
 * "modified", "accessed": Int64 Unix milliseconds}. kiv_fs_lstat describes a
 * symbolic link itself. */
TaggedVal* kiv_fs_stat(const void* path);
TaggedVal* kiv_fs_lstat(const void* path);
TaggedVal* kiv_fs_realpath(const void* path); /* String */
TaggedVal* kiv_fs_readlink(const void* path); /* String: the link's target */

/* ---- Directories --------------------------------------------------------------- */

/* Sorted entry names, without "." and "..". */
TaggedVal* kiv_fs_ls(const void* path);
/* Sorted paths relative to `path` of everything below it; symbolic links are
 * listed, never entered. */
TaggedVal* kiv_fs_ls_recursive(const void* path);
/* recursive: missing parents are made and an existing directory is no error. */
TaggedVal* kiv_fs_mkdir(const void* path, bool recursive);
/* Removes a file, a symbolic link (never its target) or an empty directory;
 * recursive removes a directory's contents first without following links;
 * force makes a missing path no error. */
TaggedVal* kiv_fs_rm(const void* path, bool recursive, bool force);
/* Sorted paths matching the pattern ("*", "?", "[...]"); none is no error. */
TaggedVal* kiv_fs_glob(const void* pattern);

/* ---- Copying, moving, links, modes --------------------------------------------- */

TaggedVal* kiv_fs_cp(const void* from, const void* to); /* a file, with its mode bits */
TaggedVal* kiv_fs_mv(const void* from, const void* to); /* rename; copies across devices */
TaggedVal* kiv_fs_chmod(const void* path, int32_t mode);
TaggedVal* kiv_fs_symlink(const void* target, const void* path);
TaggedVal* kiv_fs_touch(const void* path); /* creates, or sets both times to now */

/* ---- Temporary files ----------------------------------------------------------- */

/* A new empty file (mode 0600) or directory (0700) with a unique name made of
 * the prefix, random characters and the suffix, in `dir` (empty: $TMPDIR, else
 * /tmp). String of its path. */
TaggedVal* kiv_fs_temp_file(const void* prefix, const void* suffix, const void* dir);
TaggedVal* kiv_fs_temp_dir(const void* prefix, const void* dir);
/* Calls fn(path) with a new temporary file or directory and removes it
 * afterwards, also when a fault unwinds through the call; the result is fn's. */
TaggedVal* kiv_fs_with_temp_file(const void* fn);
TaggedVal* kiv_fs_with_temp_dir(const void* fn);

#ifdef __cplusplus
}
#endif

#endif
