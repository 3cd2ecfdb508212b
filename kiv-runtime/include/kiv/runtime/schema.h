/* Schema validation: a compiled schema (a byte program laid out by the
 * compiler, top node at offset 0) checked against a dynamic value. */
#ifndef KIV_RUNTIME_SCHEMA_H
#define KIV_RUNTIME_SCHEMA_H

#include "kiv/runtime/values.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The value itself (a new reference) when it fits, else the decode error
 * {"type": "error", "message": ..., "path": ...}; the path starts at "$". */
TaggedVal* kiv_from_json(const TaggedVal* value, const uint8_t* schema);
bool kiv_matches_schema(const TaggedVal* value, const uint8_t* schema);

#ifdef __cplusplus
}
#endif

#endif
