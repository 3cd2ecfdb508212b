#pragma once
// Generated Kiv sources shared by the front-end benchmarks.
#include <string>

namespace kiv::bench {

// One chunk of dense generated code: short names, every statement form, many
// tokens per byte (about one token per three bytes). `untidy` adds what gives
// the formatter work: comments to place, spacing to mend, a long lambda call.
inline std::string dense_module_chunk(int i, bool untidy = false) {
  std::string n = std::to_string(i);
  auto when_untidy = [untidy](const char* text) { return untidy ? std::string(text) : std::string(); };
  return (untidy ? "// chunk " + n + "\n" : std::string()) + "import { map" + n + ", filter as f" + n +
         " } from \"std/iter\"\n"
         "type Shape" +
         n +
         " =\n"
         "  | { \"kind\": \"circle\", \"r\": Float64 }\n"
         "  | { \"kind\": \"rect\", \"w\": Float64, \"h\": Float64 }\n"
         "export val area" +
         n + " = (s: Shape" + n +
         "): Float64 =>\n"
         "  match s\n"
         "    is { \"kind\": \"circle\", \"r\": r } => 3.14159 * r * r" +
         when_untidy("  // round") +
         "\n"
         "    is { \"kind\": \"rect\", \"w\": w, \"h\": h } => w * h\n"
         "    else => 0.0\n"
         "var total" +
         n + ": Int64 " + when_untidy(" ") +
         "= 0\n"
         "val items" +
         n +
         " = [1, 2, 3, ...rest, { \"a\": x ?? 1, b }]\n"
         "val label" +
         n + " = if total" + n + " > 10 && ready then \"big ${total" + n +
         "}\" else \"small\"\n"
         "val sum" +
         n + " = items" + n +
         "\n"
         "  .map(x => x * 2 + offset)\n"
         "  .filter((x) => x % 3 != 0 || x << 1 == 4)\n"
         "  .reduce((acc, x) =>\n"
         "    val next = acc + x" +
         when_untidy(" // step") +
         "\n"
         "    next, 0)\n" +
         when_untidy("render(header, (row) => { \"id\": row.id, \"name\": row.name, \"size\": row.size })\n") +
         "xs[i] = !done\n" + when_untidy("\n");
}

inline std::string dense_source(std::size_t bytes, bool untidy = false) {
  std::string text;
  for (int i = 0; text.size() < bytes; ++i) text += dense_module_chunk(i, untidy);
  return text;
}

}  // namespace kiv::bench
