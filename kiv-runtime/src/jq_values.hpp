// Documents handed to the jq library as its own values and its outputs taken
// back, without writing and re-reading JSON text. Each conversion gives
// exactly what the text round trip would give, and declines (false) where it
// could not, so the caller takes the text road for that value instead.
#pragma once

#include "json_doc.hpp"

extern "C" {
#include <jv.h>
}

namespace kiv::rt::jq {

// The document as a jq value (owned by the caller), or false when it holds a
// string that is not UTF-8 or nests deeper than jq reads text.
bool doc_to_jv(const json::Doc& d, jv& out);

// The jq value (borrowed) as the document the JSON reader would make of its
// text, or false when only that text can tell (deep nesting, a string the
// library holds as bytes that are not UTF-8).
bool jv_to_doc(jv v, json::Doc& out);

}  // namespace kiv::rt::jq
