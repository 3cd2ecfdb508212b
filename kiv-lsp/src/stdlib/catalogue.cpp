#include "kiv/lsp/stdlib.hpp"

namespace kiv::lsp {

// Defined by the source generated from stdlib/std at build time, in catalogue order.
extern const std::string_view embedded_std_texts[std_module_count];

const std::array<std::string_view, std_module_count> STD_MODULES = {
    "std/io",     "std/json",   "std/string",  "std/number",   "std/array",  "std/iter",
    "std/object", "std/fs",     "std/ffi",     "std/http",     "std/template", "std/async",
    "std/test",   "std/time",   "std/datetime", "std/path",    "std/math",   "std/env",
    "std/bytes",  "std/regex",  "std/crypto",  "std/csv",      "std/encoding", "std/random",
    "std/bignum", "std/decimal", "std/net",    "std/process",  "std/tty",    "std/signal",
    "std/yaml",   "std/jq",     "std/stream",  "std/compress", "std/archive", "std/event",
};

std::optional<std::string_view> std_module_source(std::string_view path) {
  for (std::size_t i = 0; i < STD_MODULES.size(); ++i) {
    const std::string_view known = STD_MODULES[i];
    if (known.size() == path.size() && known == path) return embedded_std_texts[i];
  }
  return std::nullopt;
}

}  // namespace kiv::lsp
