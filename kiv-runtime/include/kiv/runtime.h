/* The C ABI of the Kiv runtime: every function that compiled Kiv programs call.
 * One header for the whole interface; each area's declarations live in its own
 * file under kiv/runtime/ and are all included here. */
#ifndef KIV_RUNTIME_H
#define KIV_RUNTIME_H

#include <stddef.h>
#include <stdint.h>

#include "kiv/runtime/values.h"
#include "kiv/runtime/strings.h"
#include "kiv/runtime/maps.h"
#include "kiv/runtime/io.h"
#include "kiv/runtime/arrays.h"
#include "kiv/runtime/dynamic.h"
#include "kiv/runtime/string_ops.h"
#include "kiv/runtime/json_text.h"
#include "kiv/runtime/numbers.h"
#include "kiv/runtime/bignum.h"
#include "kiv/runtime/decimal.h"
#include "kiv/runtime/schema.h"
#include "kiv/runtime/regex.h"
#include "kiv/runtime/streams.h"
#include "kiv/runtime/process.h"
#include "kiv/runtime/env.h"
#include "kiv/runtime/net.h"
#include "kiv/runtime/async.h"
#include "kiv/runtime/json.h"
#include "kiv/runtime/jq.h"
#include "kiv/runtime/http.h"
#include "kiv/runtime/url.h"
#include "kiv/runtime/template.h"
#include "kiv/runtime/datetime.h"
#include "kiv/runtime/crypto.h"
#include "kiv/runtime/yaml.h"
#include "kiv/runtime/random.h"
#include "kiv/runtime/fs.h"
#include "kiv/runtime/ffi.h"
#include "kiv/runtime/os.h"
#include "kiv/runtime/path.h"
#include "kiv/runtime/tty.h"

#endif
