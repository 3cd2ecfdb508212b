#pragma once
// Generated Kiv sources shared by the front-end benchmarks.
#include <string>

namespace kiv::bench {

// One chunk of dense generated code: short names, every statement form, many
// tokens per byte (about one token per three bytes).
inline std::string dense_module_chunk(int i) {
  std::string n = std::to_string(i);
  return "import { map" + n + ", filter as f" + n + " } from \"std/iter\"\n"
         "type Shape" + n + " =\n"
         "  | { \"kind\": \"circle\", \"r\": Float64 }\n"
         "  | { \"kind\": \"rect\", \"w\": Float64, \"h\": Float64 }\n"
         "export val area" + n + " = (s: Shape" + n + "): Float64 =>\n"
         "  match s\n"
         "    is { \"kind\": \"circle\", \"r\": r } => 3.14159 * r * r\n"
         "    is { \"kind\": \"rect\", \"w\": w, \"h\": h } => w * h\n"
         "    else => 0.0\n"
         "var total" + n + ": Int64 = 0\n"
         "val items" + n + " = [1, 2, 3, ...rest, { \"a\": x ?? 1, b }]\n"
         "val label" + n + " = if total" + n + " > 10 && ready then \"big ${total" + n +
         "}\" else \"small\"\n"
         "val sum" + n + " = items" + n + "\n"
         "  .map(x => x * 2 + offset)\n"
         "  .filter((x) => x % 3 != 0 || x << 1 == 4)\n"
         "  .reduce((acc, x) =>\n"
         "    val next = acc + x\n"
         "    next, 0)\n"
         "xs[i] = !done\n";
}

inline std::string dense_source(std::size_t bytes) {
  std::string text;
  for (int i = 0; text.size() < bytes; ++i) text += dense_module_chunk(i);
  return text;
}

}  // namespace kiv::bench
