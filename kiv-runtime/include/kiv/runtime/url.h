/* URLs. */
#ifndef KIV_RUNTIME_URL_H
#define KIV_RUNTIME_URL_H

#include "kiv/runtime/values.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
