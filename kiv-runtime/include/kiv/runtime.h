/* The C ABI of the Kiv runtime: every function that compiled Kiv programs call.
 * One header for the whole interface; each area's declarations live in its own
 * file under kiv/runtime/ and are all included here. */
#ifndef KIV_RUNTIME_H
#define KIV_RUNTIME_H

#include <stddef.h>
#include <stdint.h>

#include "kiv/runtime/values.h"

#endif
