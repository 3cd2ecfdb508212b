// kiv_jq_query: values to a document, the filter run on the jq thread, and
// its outputs made values again.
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
  json::Doc doc = json::tagged_to_json(input);
  jq::EngineOutcome outcome;
  jq::run_on_jq_thread([&] { outcome = jq::run_engine(doc, filter); });
  if (!outcome.ok) return make_error_tagged(outcome.error);
  json::Doc results = json::Doc::make_array();
  results.items = std::move(outcome.outputs);
  return json::json_to_tagged(results);
}
