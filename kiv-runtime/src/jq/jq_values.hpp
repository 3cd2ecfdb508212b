// Runtime values handed to the jq library as its own values and its outputs
// made runtime values again, without writing and re-reading JSON text. Each
// conversion gives exactly what the text round trip would give, and declines
// (false) where it could not, so the caller takes the text road for that
// value instead.
#pragma once

#include "kiv/runtime/values.h"

extern "C" {
#include <jv.h>
}

namespace kiv::rt::jq {

// The value (borrowed) as a jq value owned by the caller, or false when it
// holds a string or key that is not UTF-8 or nests deeper than jq reads text.
bool tagged_to_jv(const TaggedVal* v, jv& out);

// The jq value (borrowed) as the slot the JSON reader would make of its text
// (the payload then belongs to the caller), or false when only that text can
// tell (deep nesting, a string the library holds as bytes that are not UTF-8).
bool jv_to_slot(jv v, TaggedVal& out);

}  // namespace kiv::rt::jq
