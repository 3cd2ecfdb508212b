/* Runtime faults are raised and caught inside the runtime; compiled code
 * raises one with kiv_panic (kiv/runtime/io.h). */
#ifndef KIV_RUNTIME_FAULT_H
#define KIV_RUNTIME_FAULT_H

#include "kiv/runtime/values.h"

#endif
