// kiv_jq_query: the filter checked here, then run on the jq thread.
#include "jq/jq_engine.hpp"
#include "jq/jq_thread.hpp"
#include "kiv/runtime/jq.h"
#include "rt/map.hpp"
#include "rt/string.hpp"

using namespace kiv::rt;

extern "C" TaggedVal* kiv_jq_query(const TaggedVal* input, const void* filter_arg) {
  if (filter_arg == nullptr) return make_error_tagged("invalid jq filter string");
  std::string_view filter = string_view_of(string_arg(filter_arg));
  if (!utf8_valid(filter)) return make_error_tagged("invalid jq filter string");
  // The lambda captures by reference, which holds because run_on_jq_thread returns only once the
  // job is done, so input, filter and result are still alive while the other thread uses them.
  TaggedVal* result = nullptr;
  jq::run_on_jq_thread([&] { result = jq::run_engine(input, filter); });
  return result;
}
