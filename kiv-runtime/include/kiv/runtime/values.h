/* Tagged values, reference counting, strings, maps, records and faults. */
#ifndef KIV_RUNTIME_VALUES_H
#define KIV_RUNTIME_VALUES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif
