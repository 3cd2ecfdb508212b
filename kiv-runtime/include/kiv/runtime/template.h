/* Templates. */
#ifndef KIV_RUNTIME_TEMPLATE_H
#define KIV_RUNTIME_TEMPLATE_H

#include "kiv/runtime/values.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
