// Lexer + parser on arbitrary bytes: must terminate without a fault and keep
// every span inside the source.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "kiv/lex/lexer.hpp"
#include "kiv/parse/parser.hpp"
#include "span_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  kiv::lex::LexedSource src = kiv::lex::lex(text);
  uint32_t length = static_cast<uint32_t>(src.char_count);
  kiv::parse::ParseResult r = kiv::parse::parse_source(std::move(src));
  std::string error = kiv::parse::testing::SpanCheck(length).program(r.program, r.diagnostics);
  if (!error.empty()) {
    std::fprintf(stderr, "span invariant broken: %s\n", error.c_str());
    std::abort();
  }
  return 0;
}
