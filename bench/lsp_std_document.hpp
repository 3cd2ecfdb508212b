#pragma once
// The generated document of the session benchmarks: eight standard-library
// imports, then ten-line groups of code.
#include <string>

namespace kiv::bench {

inline const char* const IMPORTS =
    "import { print } from \"std/io\"\n"
    "import { toJson } from \"std/json\"\n"
    "import { split, join } from \"std/string\"\n"
    "import { parseInt32 } from \"std/number\"\n"
    "import { sum } from \"std/array\"\n"
    "import { map, filter } from \"std/iter\"\n"
    "import { keys } from \"std/object\"\n"
    "import { floor } from \"std/math\"\n\n";

// Ten-line groups of functions, calls into the imported modules, records and
// conditionals; `errors` type errors spread evenly, each in place of the blank line
// that ends a group (any left over at the end). `variant` changes one literal so
// that two texts alternate.
inline std::string generated_document(int lines, int errors, int variant) {
  std::string text = IMPORTS;
  int groups = (lines - 9) / 10, placed = 0;
  auto error_line = [&](int n) {
    return "val wrong" + std::to_string(n) + ": String = add0(" + std::to_string(n) + ")\n";
  };
  for (int n = 0; n < groups; ++n) {
    std::string i = std::to_string(n);
    text += "// Adds " + i + " to its argument.\n";
    text += "export val add" + i + " = (x: Int32): Int32 =>\n";
    text += "  val y = x + " + i + "\n";
    text += "  if y > 100 then y - " + std::to_string(variant) + " else y * 2\n";
    text += "val items" + i + " = map([1, 2, 3], (v, _) => add" + i + "(v))\n";
    text += "val big" + i + " = filter(items" + i + ", (v, _) => v > 2)\n";
    text += "val words" + i + " = join(split(\"a b " + i + "\", \" \"), \",\")\n";
    text += "val record" + i + " = { \"name\": words" + i + ", \"total\": sum(big" + i + ") }\n";
    text += "print(\"${keys(record" + i + ")} ${floor(1.5)} ${parseInt32(words" + i + ")} ${toJson(big" + i + ")}\")\n";
    bool with_error = placed < errors && (n + 1) * errors / groups > placed;
    text += with_error ? error_line(placed++) : "\n";
  }
  while (placed < errors) text += error_line(placed++);
  return text;
}

}  // namespace kiv::bench
