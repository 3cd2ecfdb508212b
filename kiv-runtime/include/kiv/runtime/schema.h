/* Schema validation. */
#ifndef KIV_RUNTIME_SCHEMA_H
#define KIV_RUNTIME_SCHEMA_H

#include "kiv/runtime/values.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
