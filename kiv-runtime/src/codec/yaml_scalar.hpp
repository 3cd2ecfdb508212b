// How a plain YAML scalar is typed: the YAML 1.2 core schema, shared by the
// reader (to type what it reads) and the writer (to quote strings that would
// otherwise read back as something else).
#pragma once

#include <string_view>

#include "kiv/runtime/values.h"

namespace kiv::rt::yaml {

// The value a plain (unquoted, untagged) scalar stands for, as a slot the
// JSON reader would make. A string is left to the caller, which may not need
// it: its slot has the String tag and no payload.
TaggedVal resolve_plain_scalar(std::string_view text);

// True when the text, written plain, would read back as the same string.
inline bool reads_back_as_string(std::string_view text) { return resolve_plain_scalar(text).tag == KIV_TAG_STRING; }

}  // namespace kiv::rt::yaml
