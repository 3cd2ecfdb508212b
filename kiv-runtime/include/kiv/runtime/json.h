/* JSON documents, values and decoding into sealed records. */
#ifndef KIV_RUNTIME_JSON_H
#define KIV_RUNTIME_JSON_H

#include "kiv/runtime/values.h"

#ifdef __cplusplus
extern "C" {
#endif

/* String arguments are a KivString pointer or a String box; all arguments are
 * borrowed. Results are new values owned by the caller (null for null) or
 * error values. */
TaggedVal* kiv_parse_json(const void* text);
TaggedVal* kiv_fs_read_json(const void* path);
/* Null on success. Indented with two spaces, or compact with no whitespace. */
TaggedVal* kiv_fs_write_json(const void* path, const TaggedVal* value);
TaggedVal* kiv_fs_write_json_compact(const void* path, const TaggedVal* value);

#ifdef __cplusplus
}
#endif

#endif
