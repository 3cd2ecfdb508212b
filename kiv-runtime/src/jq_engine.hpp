// One jq run in the jq library, on JSON texts only (no runtime values), so
// that it can run on the jq thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kiv::rt::jq {

struct EngineOutcome {
  bool ok = false;
  std::string error;                 // the whole error message when !ok
  std::vector<std::string> outputs;  // JSON text of each output when ok
};

// Must run on the jq thread.
EngineOutcome run_engine(const std::string& input_json, std::string_view filter);

}  // namespace kiv::rt::jq
