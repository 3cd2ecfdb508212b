/* Calendar and time values, formatting and parsing. */
#ifndef KIV_RUNTIME_DATETIME_H
#define KIV_RUNTIME_DATETIME_H

#include "kiv/runtime/values.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
