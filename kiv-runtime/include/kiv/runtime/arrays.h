/* Arrays, array combination, flat typed arrays, dynamic push and sealed arrays. */
#ifndef KIV_RUNTIME_ARRAYS_H
#define KIV_RUNTIME_ARRAYS_H

#include "kiv/runtime/values.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
