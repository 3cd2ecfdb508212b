/* HTTP client and HTTP server. */
#ifndef KIV_RUNTIME_HTTP_H
#define KIV_RUNTIME_HTTP_H

#include "kiv/runtime/values.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
