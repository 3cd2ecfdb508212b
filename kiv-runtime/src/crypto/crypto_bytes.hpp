// Byte buffers as the crypto exports take and give them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "kiv/runtime/values.h"

namespace kiv::rt {

// The bytes of an Array box or bare ArrayHeader, copied; null is empty.
// Arrays of other element kinds give the low byte of each element's payload.
std::vector<std::uint8_t> read_byte_buf(const void* arg);

// The same bytes without a copy when the elements already are bytes (UInt8
// or Int8); other arrays are converted into `scratch`, which the view uses.
std::span<const std::uint8_t> byte_buf_view(const void* arg, std::vector<std::uint8_t>& scratch);

// A new Array box of a new UInt8 array holding the bytes.
TaggedVal* box_byte_array(const std::uint8_t* bytes, std::size_t len);

}  // namespace kiv::rt
