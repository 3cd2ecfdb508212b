/* String storage, interning, string buffers and display text of values. */
#ifndef KIV_RUNTIME_STRINGS_H
#define KIV_RUNTIME_STRINGS_H

#include "kiv/runtime/values.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
