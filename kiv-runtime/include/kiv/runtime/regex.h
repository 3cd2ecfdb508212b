/* Regular expressions. */
#ifndef KIV_RUNTIME_REGEX_H
#define KIV_RUNTIME_REGEX_H

#include "kiv/runtime/values.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
