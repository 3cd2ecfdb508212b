/* TCP and UDP sockets. */
#ifndef KIV_RUNTIME_NET_H
#define KIV_RUNTIME_NET_H

#include "kiv/runtime/values.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
