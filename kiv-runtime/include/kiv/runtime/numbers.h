/* Number parsing, conversion and maths. */
#ifndef KIV_RUNTIME_NUMBERS_H
#define KIV_RUNTIME_NUMBERS_H

#include "kiv/runtime/values.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
