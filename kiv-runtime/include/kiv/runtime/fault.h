/* Runtime faults and async boundaries. */
#ifndef KIV_RUNTIME_FAULT_H
#define KIV_RUNTIME_FAULT_H

#include "kiv/runtime/values.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
