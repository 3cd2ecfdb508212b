// Checker on arbitrary bytes: every text is checked to the end without a fault,
// parse errors or not (the server checks every document an editor sends, half
// typed ones most of all), and every diagnostic and typed span stays inside the
// source.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "kiv/check/module_check.hpp"
#include "kiv/lex/lexer.hpp"
#include "kiv/parse/parser.hpp"

namespace {

void require_inside(kiv::Span span, uint32_t length, const char* what) {
  if (span.start <= span.end && span.end <= length) return;
  std::fprintf(stderr, "%s span %u..%u outside a source of %u characters\n", what, static_cast<unsigned>(span.start),
               static_cast<unsigned>(span.end), static_cast<unsigned>(length));
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  kiv::lex::LexedSource src = kiv::lex::lex(text);
  uint32_t length = static_cast<uint32_t>(src.char_count);
  kiv::parse::ParseResult parsed = kiv::parse::parse_source(std::move(src));
  kiv::check::ModuleCheck result = kiv::check::check_module(parsed.program, {});
  for (const kiv::Diagnostic& d : result.diagnostics) require_inside(d.span, length, "diagnostic");
  for (const kiv::check::TypedSpan& t : result.typed_spans) require_inside(t.span, length, "typed");
  return 0;
}
