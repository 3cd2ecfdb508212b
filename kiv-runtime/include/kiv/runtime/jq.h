/* jq queries. */
#ifndef KIV_RUNTIME_JQ_H
#define KIV_RUNTIME_JQ_H

#include "kiv/runtime/values.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
