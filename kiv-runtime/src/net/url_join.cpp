// Reference resolution: liburiparser decides whether the base and the
// reference are well-formed; the resolution itself is RFC 3986's own algorithm
// on the texts, so the joined URL is exactly what that algorithm gives (the
// library adds a "/." before "//" paths even under an authority, and writes
// IPv6 hosts in full), with IPv6 hosts in their RFC 5952 form.
#include <arpa/inet.h>
#include <uriparser/Uri.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kiv/runtime/url.h"
#include "rt/string.hpp"
#include "text/text_arg.hpp"

namespace kiv::rt {
namespace {

// liburiparser keeps pointers into the text it parsed, so the text lives
// beside the parse.
struct ParsedUri {
  std::string text;
  UriUriA uri{};
  bool ok = false;
  explicit ParsedUri(std::string_view t) : text(t) {
    const char* error_pos = nullptr;
    ok = uriParseSingleUriExA(&uri, text.data(), text.data() + text.size(), &error_pos) == URI_SUCCESS;
  }
  ~ParsedUri() {
    if (ok) uriFreeUriMembersA(&uri);
  }
  ParsedUri(const ParsedUri&) = delete;
  ParsedUri& operator=(const ParsedUri&) = delete;
};

// The five components of a URI reference, cut as RFC 3986 appendix B cuts
// them; an absent component differs from an empty one.
struct Reference {
  std::optional<std::string_view> scheme;
  std::optional<std::string_view> authority;
  std::string_view path;
  std::optional<std::string_view> query;
  std::optional<std::string_view> fragment;
};

// The text up to the first of `stops` (all of it when none), removed from `rest`.
std::string_view take_until(std::string_view& rest, std::string_view stops) {
  std::size_t end = std::min(rest.find_first_of(stops), rest.size());
  std::string_view taken = rest.substr(0, end);
  rest.remove_prefix(end);
  return taken;
}

Reference split_reference(std::string_view rest) {
  Reference r;
  std::size_t colon = rest.find_first_of(":/?#");
  if (colon != std::string_view::npos && colon > 0 && rest[colon] == ':') {
    r.scheme = rest.substr(0, colon);
    rest.remove_prefix(colon + 1);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    r.authority = take_until(rest, "/?#");
  }
  r.path = take_until(rest, "?#");
  if (rest.starts_with('?')) {
    rest.remove_prefix(1);
    r.query = take_until(rest, "#");
  }
  if (rest.starts_with('#')) r.fragment = rest.substr(1);
  return r;
}

// Drops the last segment of the output and the "/" before it.
void drop_last_segment(std::string& out) {
  std::size_t slash = out.rfind('/');
  out.erase(slash == std::string::npos ? 0 : slash);
}

// RFC 3986 section 5.2.4, rule by rule.
std::string remove_dot_segments(std::string_view in) {
  std::string out;
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.remove_prefix(3);
    } else if (in.starts_with("./")) {
      in.remove_prefix(2);
    } else if (in.starts_with("/./")) {
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../")) {
      in.remove_prefix(3);
      drop_last_segment(out);
    } else if (in == "/..") {
      in = "/";
      drop_last_segment(out);
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      std::size_t next = std::min(in.find('/', 1), in.size());
      out.append(in.substr(0, next));
      in.remove_prefix(next);
    }
  }
  return out;
}

// RFC 3986 section 5.2.3.
std::string merge_paths(const Reference& base, std::string_view ref_path) {
  if (base.authority && base.path.empty()) return "/" + std::string(ref_path);
  std::size_t slash = base.path.rfind('/');
  if (slash == std::string_view::npos) return std::string(ref_path);
  return std::string(base.path.substr(0, slash + 1)) + std::string(ref_path);
}

struct Resolved {
  std::string_view scheme;
  std::optional<std::string_view> authority;
  std::string path;
  std::optional<std::string_view> query;
  std::optional<std::string_view> fragment;
};

// RFC 3986 section 5.2.2, strict: a scheme in the reference always counts.
Resolved resolve(const Reference& base, const Reference& ref) {
  Resolved t;
  t.fragment = ref.fragment;
  if (ref.scheme) {
    t.scheme = *ref.scheme;
    t.authority = ref.authority;
    t.path = remove_dot_segments(ref.path);
    t.query = ref.query;
    return t;
  }
  t.scheme = base.scheme.value_or("");
  if (ref.authority) {
    t.authority = ref.authority;
    t.path = remove_dot_segments(ref.path);
    t.query = ref.query;
    return t;
  }
  t.authority = base.authority;
  if (ref.path.empty()) {
    t.path = std::string(base.path);
    t.query = ref.query ? ref.query : base.query;
  } else {
    t.path = remove_dot_segments(ref.path.starts_with('/') ? std::string(ref.path) : merge_paths(base, ref.path));
    t.query = ref.query;
  }
  return t;
}

// The RFC 5952 text of an IPv6 address: lower-case hexadecimal without
// leading zeros, the first longest run of two or more zero groups as "::".
std::string ipv6_text(const std::uint8_t (&bytes)[16]) {
  std::uint16_t groups[8];
  for (int i = 0; i < 8; ++i) groups[i] = static_cast<std::uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
  int best_start = -1, best_len = 0;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && groups[j] == 0) ++j;
    if (j - i > best_len && j - i >= 2) best_start = i, best_len = j - i;
    i = j == i ? i + 1 : j;
  }
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 8; ++i) {
    if (i == best_start) {
      out += "::";
      i += best_len - 1;
      continue;
    }
    if (!out.empty() && out.back() != ':') out += ':';
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      int digit = groups[i] >> shift & 0xF;
      if (digit != 0 || started || shift == 0) out += hex[digit], started = true;
    }
  }
  return out;
}

// The authority with an IPv6 host literal in its RFC 5952 form; any other
// host (a name, IPv4, a future-format literal) is kept as written.
std::string authority_text(std::string_view authority) {
  std::size_t at = authority.rfind('@');
  std::size_t host = at == std::string_view::npos ? 0 : at + 1;
  std::size_t close = authority.find(']', host);
  if (host >= authority.size() || authority[host] != '[' || close == std::string_view::npos)
    return std::string(authority);
  std::string literal(authority.substr(host + 1, close - host - 1));
  std::uint8_t bytes[16];
  if (inet_pton(AF_INET6, literal.c_str(), bytes) != 1) return std::string(authority);
  return std::string(authority.substr(0, host + 1)) + ipv6_text(bytes) + std::string(authority.substr(close));
}

// RFC 3986 section 5.3. Without an authority a path that begins with "//"
// would read back as one, so it is written after "/." (the same path once
// dot segments are removed).
std::string recompose(const Resolved& t) {
  std::string out(t.scheme);
  out += ':';
  if (t.authority) {
    out += "//";
    out += authority_text(*t.authority);
  } else if (t.path.starts_with("//")) {
    out += "/.";
  }
  out += t.path;
  if (t.query) out.append("?").append(*t.query);
  if (t.fragment) out.append("#").append(*t.fragment);
  return out;
}

std::optional<std::string> join(std::string_view base_text, std::string_view ref_text) {
  ParsedUri base(base_text);
  if (!base.ok || base.uri.scheme.first == nullptr) return std::nullopt;
  ParsedUri ref(ref_text);
  if (!ref.ok) return std::nullopt;
  return recompose(resolve(split_reference(base_text), split_reference(ref_text)));
}

}  // namespace
}  // namespace kiv::rt

using namespace kiv::rt;

extern "C" {

KivString* kiv_url_join(const void* base, const void* reference) {
  std::optional<std::string_view> b = valid_text_arg(base);
  std::optional<std::string_view> r = valid_text_arg(reference);
  if (!b || !r) return make_string("");
  return make_string(join(*b, *r).value_or(std::string()));
}

}  // extern "C"
