/* jq queries. */
#ifndef KIV_RUNTIME_JQ_H
#define KIV_RUNTIME_JQ_H

#include "kiv/runtime/values.h"

#ifdef __cplusplus
extern "C" {
#endif

/* All outputs of the jq filter run on the input, as a new Array box, or an
 * error value. The filter is a KivString pointer or a String box. */
TaggedVal* kiv_jq_query(const TaggedVal* input, const void* filter);

#ifdef __cplusplus
}
#endif

#endif
