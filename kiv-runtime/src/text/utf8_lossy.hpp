// UTF-8 decoding that replaces each invalid sequence by U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "rt/string.hpp"

namespace kiv::rt {

std::string utf8_lossy(std::string_view bytes);

}  // namespace kiv::rt
