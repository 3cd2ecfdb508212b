// JSON text and canonical value keys for the runtime's own use.
#pragma once

#include <cstdint>
#include <string>

#include "kiv/runtime/values.h"

namespace kiv::rt {

void push_json_value(std::string& out, const TaggedVal* v);
void push_json_map(std::string& out, const KivMap* m);
void push_json_escaped(std::string& out, const uint8_t* bytes, std::size_t len);

// The canonical key: equal for structurally equal values of one kind, different
// across kinds.
std::string tagged_to_key_string(const TaggedVal* v);

}  // namespace kiv::rt
