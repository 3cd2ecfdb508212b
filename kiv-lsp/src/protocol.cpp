#include "kiv/lsp/protocol.hpp"

namespace kiv::lsp {

Json to_json(const Position& p) { return {{"line", p.line}, {"character", p.character}}; }

Json to_json(const Range& r) { return {{"start", to_json(r.start)}, {"end", to_json(r.end)}}; }

Json to_json(const LspDiagnostic& d) {
  Json j = {{"range", to_json(d.range)}, {"severity", int(d.severity)}, {"source", "kiv"}, {"message", d.message}};
  if (d.unnecessary) j["tags"] = Json::array({1});
  if (d.suggestion) j["data"] = {{"suggestion", *d.suggestion}};
  return j;
}

Position position_from_json(const Json& j) {
  Position p;
  if (!j.is_object()) return p;
  auto read = [&](const char* key) -> uint32_t {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number()) return 0;
    if (it->is_number_unsigned()) return uint32_t(std::min<uint64_t>(it->get<uint64_t>(), UINT32_MAX));
    if (it->is_number_integer()) return uint32_t(std::clamp<int64_t>(it->get<int64_t>(), 0, UINT32_MAX));
    return 0;
  };
  p.line = read("line");
  p.character = read("character");
  return p;
}

}  // namespace kiv::lsp
