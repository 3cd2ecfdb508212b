/* Environment variables and signal waiting. */
#ifndef KIV_RUNTIME_ENV_H
#define KIV_RUNTIME_ENV_H

#include "kiv/runtime/values.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
