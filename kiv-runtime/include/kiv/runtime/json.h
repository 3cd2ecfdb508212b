/* JSON documents, values and decoding into sealed records. */
#ifndef KIV_RUNTIME_JSON_H
#define KIV_RUNTIME_JSON_H

#include "kiv/runtime/values.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
