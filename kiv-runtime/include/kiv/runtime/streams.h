/* Lazy streams: core, sources, lines, sinks, transforms, CSV, tar and compression. */
#ifndef KIV_RUNTIME_STREAMS_H
#define KIV_RUNTIME_STREAMS_H

#include "kiv/runtime/values.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
