/* Standard I/O, printing, panics and exit. */
#ifndef KIV_RUNTIME_IO_H
#define KIV_RUNTIME_IO_H

#include "kiv/runtime/values.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
