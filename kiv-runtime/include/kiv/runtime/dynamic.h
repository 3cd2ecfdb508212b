/* Dynamic operations on tagged values and sum nodes. */
#ifndef KIV_RUNTIME_DYNAMIC_H
#define KIV_RUNTIME_DYNAMIC_H

#include "kiv/runtime/values.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
