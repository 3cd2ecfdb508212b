/* YAML text to and from values, through the JSON data model. */
#ifndef KIV_RUNTIME_YAML_H
#define KIV_RUNTIME_YAML_H

#include "kiv/runtime/values.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Text arguments are a KivString pointer or a String box; all arguments are
 * borrowed. Results are new values owned by the caller: the value of the one
 * document (null for an empty text), or an error value whose message names the
 * line and column. */
TaggedVal* kiv_yaml_parse(const void* text);
/* An Array box with one value per document, or an error value. */
TaggedVal* kiv_yaml_parse_all(const void* text);
/* Block-style YAML of the value; kinds without a JSON form are written as null. */
KivString* kiv_yaml_stringify(const TaggedVal* value);
/* One document per element of an Array box or a bare array, each opened by
 * "---"; any other value is written as one document. */
KivString* kiv_yaml_stringify_all(const void* values);

#ifdef __cplusplus
}
#endif

#endif
