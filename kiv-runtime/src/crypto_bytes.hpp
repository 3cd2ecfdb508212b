// Byte buffers as the crypto exports take and give them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kiv/runtime/values.h"

namespace kiv::rt {

// The bytes of an Array box or bare ArrayHeader, copied; null is empty.
// Arrays of other element kinds give the low byte of each element's payload.
std::vector<std::uint8_t> read_byte_buf(const void* arg);

// A new Array box of a new UInt8 array holding the bytes.
TaggedVal* box_byte_array(const std::uint8_t* bytes, std::size_t len);

}  // namespace kiv::rt
