/* JSON text of values and canonical value keys. */
#ifndef KIV_RUNTIME_JSON_TEXT_H
#define KIV_RUNTIME_JSON_TEXT_H

#include "kiv/runtime/values.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
