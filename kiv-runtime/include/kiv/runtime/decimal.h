/* Decimals. */
#ifndef KIV_RUNTIME_DECIMAL_H
#define KIV_RUNTIME_DECIMAL_H

#include "kiv/runtime/values.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
