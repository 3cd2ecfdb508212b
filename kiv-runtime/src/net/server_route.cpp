// Matching a request path against a route pattern such as "/users/:id".
#include <vector>

#include "kiv/runtime/http.h"
#include "rt/map.hpp"
#include "rt/string.hpp"
#include "rt/tagged.hpp"

namespace kiv::rt {
namespace {

// Every "/"-separated segment, empty ones kept.
std::vector<std::string_view> path_segments(std::string_view text) {
  // "/users/7" gives "", "users" and "7". Even an empty text gives one empty segment. The views
  // point into the text, which has to outlive them.
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = text.find('/', start);
    if (slash == std::string_view::npos) {
      segments.push_back(text.substr(start));
      return segments;
    }
    segments.push_back(text.substr(start, slash - start));
    start = slash + 1;
  }
}

}  // namespace
}  // namespace kiv::rt

using namespace kiv::rt;

// Null means no match; a match without captures still gives a map, just an empty one.
extern "C" TaggedVal* kiv_server_path_match(const void* pattern_arg, const void* path_arg) {
  const KivString* pattern = string_arg(pattern_arg);
  const KivString* path = string_arg(path_arg);
  if (pattern == nullptr || path == nullptr) return nullptr;
  if (!utf8_valid(string_view_of(pattern)) || !utf8_valid(string_view_of(path))) return nullptr;
  auto wanted = path_segments(string_view_of(pattern));
  auto given = path_segments(string_view_of(path));
  // Equal counts keep given[i] in range below. A trailing slash counts: "/users/" has three
  // segments, "/users" two.
  if (wanted.size() != given.size()) return nullptr;

  KivMap* captures = kiv_map_alloc(0, 0);
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if (!wanted[i].empty() && wanted[i].front() == ':') {
      // "/users/:id" against "/users/7" stores "7" under "id"; against "/users/" it stores an
      // empty text.
      map_set_text(captures, wanted[i].substr(1), given[i]);
    } else if (wanted[i] != given[i]) {
      // A mismatch can follow earlier captures, so the partly filled map is released here.
      kiv_map_release(captures);
      return nullptr;
    }
  }
  return alloc_tagged(KIV_TAG_MAP, ptr_payload(captures));
}
