/* Promises, tasks, parallel, race, retry, time-out, thread pools, workers and shared cells. */
#ifndef KIV_RUNTIME_ASYNC_H
#define KIV_RUNTIME_ASYNC_H

#include "kiv/runtime/values.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
