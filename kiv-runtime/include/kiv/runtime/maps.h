/* Maps, error values, closures, sealed records and cross-thread copies. */
#ifndef KIV_RUNTIME_MAPS_H
#define KIV_RUNTIME_MAPS_H

#include "kiv/runtime/values.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
