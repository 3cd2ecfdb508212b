/* String operations. */
#ifndef KIV_RUNTIME_STRING_OPS_H
#define KIV_RUNTIME_STRING_OPS_H

#include "kiv/runtime/values.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
