// Formatter on arbitrary bytes: a text that parses formats to a text that
// parses cleanly to the same tree, keeps every comment, and formats to itself,
// or is left as written when the printers cannot manage that. Such refusals are
// logged, so a run tells how many texts the printers still get wrong, and kept
// in $KIV_FUZZ_REFUSED_DIR when it is set.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "format_property.hpp"

namespace {

void keep_refused(const std::string& text) {
  const char* dir = std::getenv("KIV_FUZZ_REFUSED_DIR");
  if (!dir) return;
  uint64_t hash = 14695981039346656037ull;  // FNV-1a names the file by its content
  for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  char path[4096];
  std::snprintf(path, sizeof path, "%s/refused-%016llx", dir, static_cast<unsigned long long>(hash));
  if (FILE* f = std::fopen(path, "wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  bool refused = false;
  std::string failure = kiv::parse::testing::format_property_failure(text, &refused);
  if (refused) {
    std::fprintf(stderr, "formatter refused an input of %zu bytes\n", size);
    keep_refused(text);
  }
  if (!failure.empty()) {
    std::fprintf(stderr, "formatter property broken: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
