// One pass over a text that tells whether it is well-formed UTF-8 and whether
// it is all ASCII, at a few cycles per byte also on texts dense in non-ASCII
// characters.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kiv::rt::utf8 {

struct Scan {
  bool valid;
  bool ascii;
};

Scan scan(const uint8_t* bytes, size_t len);

}  // namespace kiv::rt::utf8
