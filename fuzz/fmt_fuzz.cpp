// Formatter on arbitrary bytes: a text that parses formats to a text that
// parses cleanly to the same tree, keeps every comment, and formats to itself.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "format_property.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string failure = kiv::parse::testing::format_property_failure(text);
  if (!failure.empty()) {
    std::fprintf(stderr, "formatter property broken: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
