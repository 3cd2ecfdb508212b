/* Pure manipulation of POSIX path strings: nothing here touches the file
 * system. Arguments are a String box or a bare KivString, borrowed; null reads
 * as the empty path. Results are new strings and arrays. */
#ifndef KIV_RUNTIME_PATH_H
#define KIV_RUNTIME_PATH_H

#include "kiv/runtime/values.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The last component, trailing "/" ignored: "/a/b/" gives "b", "/" gives "". */
KivString* kiv_path_basename(const void* path);
/* All but the last component: "/a/b" gives "/a", "a" gives ".", "/" gives "/". */
KivString* kiv_path_dirname(const void* path);
/* The last component's extension from its last ".", not counting a leading
 * one: "a.tar.gz" gives ".gz", ".profile" and "a" give "". */
KivString* kiv_path_extname(const void* path);
/* The last component without its extension. */
KivString* kiv_path_stem(const void* path);
/* "." and empty components dropped, ".." resolved (kept at the start of a
 * relative path, dropped at the root), no trailing "/"; "" gives ".". */
KivString* kiv_path_normalize(const void* path);
/* The two paths joined with "/" and normalised; an empty side is left out. */
KivString* kiv_path_join(const void* a, const void* b);
/* The components of the normalised path; an absolute path starts with "/". */
ArrayHeader* kiv_path_split(const void* path);
/* The path that leads from `from` to `to` after normalising both; "." when
 * they are the same. Both should be absolute, or both relative. */
KivString* kiv_path_relative(const void* from, const void* to);

#ifdef __cplusplus
}
#endif

#endif
