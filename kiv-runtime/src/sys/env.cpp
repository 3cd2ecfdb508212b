// Environment variables and waiting for a signal.
#include <pthread.h>

#include <csignal>
#include <optional>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "kiv/runtime/env.h"
#include "kiv/runtime/maps.h"
#include "rt/map.hpp"
#include "rt/string.hpp"
#include "rt/tagged.hpp"
#include "text/utf8_lossy.hpp"

extern char** environ;

namespace kiv::rt {
namespace {

// A name or value the system can take: UTF-8 without NUL.
std::optional<std::string> env_text(const KivString* s) {
  // An empty optional covers a null string, bad UTF-8 and an embedded NUL, which would cut the
  // text short in c_str().
  if (s == nullptr) return std::nullopt;
  std::string_view v = string_view_of(s);
  if (!utf8_valid(v) || v.find('\0') != std::string_view::npos) return std::nullopt;
  return std::string(v);
}

// An "=" separates name from value in an environment entry, so a name cannot hold one.
bool acceptable_name(const std::string& name) { return !name.empty() && name.find('=') == std::string::npos; }

}  // namespace
}  // namespace kiv::rt

using namespace kiv::rt;

extern "C" {

// Null stands for an unusable name, an unset variable and a value that is not UTF-8 alike. A
// variable set to the empty text still gives a string.
TaggedVal* kiv_env_get(const KivString* name) {
  auto n = env_text(name);
  if (!n || !acceptable_name(*n)) return nullptr;
  const char* v = std::getenv(n->c_str());
  if (v == nullptr || !utf8_valid(v)) return nullptr;
  return alloc_tagged(KIV_TAG_STRING, ptr_payload(make_string(v)));
}

void kiv_env_set(const KivString* name, const KivString* value) {
  auto n = env_text(name);
  auto v = env_text(value);
  if (!n || !v || !acceptable_name(*n)) return;
  // The last argument replaces an existing value. Unusable names or values are ignored without a
  // report.
  setenv(n->c_str(), v->c_str(), 1);
}

void kiv_env_unset(const KivString* name) {
  auto n = env_text(name);
  if (!n || !acceptable_name(*n)) return;
  unsetenv(n->c_str());
}

TaggedVal* kiv_env_environ(void) {
  std::vector<std::pair<std::string, std::string>> snapshot;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    // Splits at the first "=" only, so "A=b=c" gives the name "A" and the value "b=c".
    size_t eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view name = entry.substr(0, eq), value = entry.substr(eq + 1);
    // Variables that are not UTF-8 cannot be Kiv strings; they are left out.
    if (!utf8_valid(name) || !utf8_valid(value)) continue;
    snapshot.emplace_back(name, value);
  }
  // Collecting the entries first gives the map its size.
  KivMap* map = kiv_map_alloc_mixed(static_cast<uint32_t>(snapshot.size()), 0);
  for (const auto& [name, value] : snapshot) map_set_text(map, name, value);
  return alloc_tagged(KIV_TAG_MAP, ptr_payload(map));
}

int32_t kiv_signal_wait(int32_t sig) {
  sigset_t set;
  if (sigemptyset(&set) != 0 || sigaddset(&set, sig) != 0) return -1;
  // sigwait needs the signal blocked, or its normal action could run instead. The block applies to
  // the calling thread and stays in force after the return.
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return -1;
  int got = 0;
  if (sigwait(&set, &got) != 0) return -1;
  return got;
}

}  // extern "C"
