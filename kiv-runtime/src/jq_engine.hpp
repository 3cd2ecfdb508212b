// One jq run in the jq library, on documents only (no runtime values), so
// that it can run on the jq thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "json_doc.hpp"

namespace kiv::rt::jq {

struct EngineOutcome {
  bool ok = false;
  std::string error;                // the whole error message when !ok
  std::vector<json::Doc> outputs;   // each output when ok
};

// Must run on the jq thread. The input goes to the library as its own value
// where that gives what its JSON text would, else as that text.
EngineOutcome run_engine(const json::Doc& input, std::string_view filter);

}  // namespace kiv::rt::jq
