// The text a program sees for an operating-system failure.
#pragma once

#include <string>

namespace kiv::rt {

// "{description} (os error {n})"
std::string os_error_text(int err);

}  // namespace kiv::rt
