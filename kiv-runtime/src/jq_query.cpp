// kiv_jq_query: values to JSON text, the filter run on the jq thread, and
// its outputs read back as values.
#include <limits>

#include "jq_engine.hpp"
#include "jq_thread.hpp"
#include "json_doc.hpp"
#include "kiv/runtime/jq.h"
#include "rt/map.hpp"
#include "rt/string.hpp"
#include "rt/tagged.hpp"

using namespace kiv::rt;

extern "C" TaggedVal* kiv_jq_query(const TaggedVal* input, const void* filter_arg) {
  if (filter_arg == nullptr) return make_error_tagged("invalid jq filter string");
  std::string_view filter = string_view_of(string_arg(filter_arg));
  if (!utf8_valid(filter)) return make_error_tagged("invalid jq filter string");
  std::string input_text;
  json::write_compact(json::tagged_to_json(input), input_text);
  if (input_text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    return make_error_tagged("jq: cannot serialise input: text too long");
  jq::EngineOutcome outcome;
  jq::run_on_jq_thread([&] { outcome = jq::run_engine(input_text, filter); });
  if (!outcome.ok) return make_error_tagged(outcome.error);
  json::Doc results = json::Doc::make_array();
  results.items.reserve(outcome.outputs.size());
  for (const std::string& text : outcome.outputs) {
    json::ReadResult r = json::read_json(text);
    if (!r.ok) return make_error_tagged("jq: cannot read output: " + r.error);
    results.items.push_back(std::move(r.doc));
  }
  return json::json_to_tagged(results);
}
