#include "sys/os_error.hpp"

#include <cstring>

namespace kiv::rt {

std::string os_error_text(int err) {
  char buf[256];
  // The GNU strerror_r returns its text, which may not be buf.
  const char* text = strerror_r(err, buf, sizeof buf);
  return std::string(text) + " (os error " + std::to_string(err) + ")";
}

}  // namespace kiv::rt
