// URL splitting of our own: components cut out verbatim and checked, never
// decoded.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kiv/runtime/maps.h"
#include "kiv/runtime/url.h"
#include "rt/map.hpp"
#include "rt/string.hpp"
#include "text/text_arg.hpp"

namespace kiv::rt {
namespace {

// Except for the scheme, which is lower-cased and so needs its own storage, the texts are views
// into the string given to split_url and are valid only while it lives. An unset optional means
// the component was absent; "?" with nothing after it gives a query that is present but empty.
struct UrlParts {
  std::string scheme;
  std::optional<std::string_view> userinfo;
  std::optional<std::string_view> host;
  std::optional<std::int32_t> port;
  std::string_view path;
  std::optional<std::string_view> query;
  std::optional<std::string_view> fragment;
};

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_scheme(std::string_view s) {
  if (s.empty() || !is_alpha(s[0])) return false;
  for (char c : s) {
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// Empty on success, else the message.
std::string parse_port(std::string_view text, std::int32_t& port) {
  if (text.empty()) return "empty port";
  for (char c : text) {
    if (!is_digit(c)) return "port is not numeric: '" + std::string(text) + "'";
  }
  std::int64_t value = 0;
  for (char c : text) {
    value = value * 10 + (c - '0');
    // Checking after each digit keeps the value small enough that the next multiplication by ten
    // cannot overflow 64 bits, however long the text is.
    if (value > INT32_MAX) return "port out of range: '" + std::string(text) + "'";
  }
  port = static_cast<std::int32_t>(value);
  return {};
}

// Bytes from 0x80 up pass, so raw UTF-8 is accepted. Escapes are checked for form only and stay
// encoded.
std::string validate_component(std::string_view bytes, const char* name) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    if (b == '%') {
      // Both hex digits must lie inside the component: "%4" at its end fails because i + 2 equals
      // the size.
      if (i + 2 >= bytes.size() || !is_hex(bytes[i + 1]) || !is_hex(bytes[i + 2])) {
        return std::string("invalid percent-escape in ") + name;
      }
      // Skips the two digits; the loop's own increment steps over the percent sign.
      i += 2;
    } else if (b <= 0x20 || b == 0x7F) {
      return std::string("invalid control/space byte in ") + name;
    }
  }
  return {};
}

// Returns an empty string on success, else the message. A colon with nothing after it is refused
// as an empty port.
std::string split_host_port(std::string_view host_port, UrlParts& parts) {
  // The colons inside an IPv6 literal are no port separators, so the closing bracket is found
  // first. "[::1]:80" gives the host "[::1]", brackets kept, and port 80.
  if (!host_port.empty() && host_port[0] == '[') {
    std::size_t close = host_port.find(']');
    if (close == std::string_view::npos) return "unterminated IPv6 host";
    parts.host = host_port.substr(0, close + 1);
    if (close + 1 == host_port.size()) return {};
    if (host_port[close + 1] != ':') return "invalid characters after IPv6 host";
    std::int32_t port = 0;
    std::string err = parse_port(host_port.substr(close + 2), port);
    if (err.empty()) parts.port = port;
    return err;
  }
  std::size_t colon = host_port.rfind(':');
  if (colon == std::string_view::npos) {
    parts.host = host_port;
    return {};
  }
  parts.host = host_port.substr(0, colon);
  std::int32_t port = 0;
  std::string err = parse_port(host_port.substr(colon + 1), port);
  if (err.empty()) parts.port = port;
  return err;
}

std::string split_url(std::string_view text, UrlParts& parts) {
  // The order of the cuts matters. The fragment goes first because a "?" after "#" belongs to it:
  // "a#b?c" has the fragment "b?c" and no query. With the query gone too, a colon or slash in
  // either cannot be mistaken for a scheme or path separator.
  if (std::size_t hash = text.find('#'); hash != std::string_view::npos) {
    parts.fragment = text.substr(hash + 1);
    text = text.substr(0, hash);
  }
  if (std::size_t q = text.find('?'); q != std::string_view::npos) {
    parts.query = text.substr(q + 1);
    text = text.substr(0, q);
  }
  std::string_view rest = text;
  // A colon counts only when a valid scheme precedes it, so "/a:b" stays a path, while "mailto:x"
  // splits into the scheme "mailto" and the path "x".
  if (std::size_t colon = text.find(':'); colon != std::string_view::npos && is_scheme(text.substr(0, colon))) {
    parts.scheme = ascii_lower(text.substr(0, colon));
    rest = text.substr(colon + 1);
  }
  if (rest.substr(0, 2) == "//") {
    std::string_view after = rest.substr(2);
    // Only "/" can end the authority here, as "?" and "#" are already cut off. The path keeps its
    // leading slash.
    std::size_t slash = after.find('/');
    std::string_view authority = after.substr(0, slash);
    parts.path = slash == std::string_view::npos ? std::string_view() : after.substr(slash);
    std::string_view host_port = authority;
    // The last "@" separates, so "a@b@h" has the userinfo "a@b" and the host "h".
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
      parts.userinfo = authority.substr(0, at);
      host_port = authority.substr(at + 1);
    }
    if (std::string err = split_host_port(host_port, parts); !err.empty()) return err;
  } else {
    parts.path = rest;
  }
  struct Check {
    const std::optional<std::string_view>& value;
    const char* name;
  };
  // Check holds references, so the path is wrapped in a named optional that lives through the
  // loop. Scheme and port are not listed, because is_scheme and parse_port have already limited
  // their characters.
  const std::optional<std::string_view> path(parts.path);
  for (const Check& c : {Check{parts.userinfo, "userinfo"}, Check{parts.host, "host"}, Check{path, "path"},
                         Check{parts.query, "query"}, Check{parts.fragment, "fragment"}}) {
    if (!c.value) continue;
    if (std::string err = validate_component(*c.value, c.name); !err.empty()) return err;
  }
  return {};
}

// The key is stored even for an absent component, with a default TaggedVal, which keeps absent
// apart from empty.
void set_opt_str_field(KivMap* m, std::string_view key, const std::optional<std::string_view>& text) {
  if (text) {
    map_set_text(m, key, *text);
  } else {
    map_set_owned(m, key, TaggedVal{});
  }
}

TaggedVal* parts_to_map(const UrlParts& parts) {
  KivMap* m = kiv_map_alloc_mixed(8, 0);
  map_set_text(m, "scheme", parts.scheme);
  set_opt_str_field(m, "userinfo", parts.userinfo);
  map_set_text(m, "host", parts.host.value_or(std::string_view()));
  TaggedVal port{};
  if (parts.port) {
    port.tag = KIV_TAG_INT32;
    port.payload = static_cast<std::uint32_t>(*parts.port);
  }
  map_set_owned(m, "port", port);
  map_set_text(m, "path", parts.path);
  set_opt_str_field(m, "query", parts.query);
  set_opt_str_field(m, "fragment", parts.fragment);
  return kiv_box_map(m);
}

}  // namespace
}  // namespace kiv::rt

using namespace kiv::rt;

extern "C" {

TaggedVal* kiv_url_parse(const void* url) {
  std::optional<std::string_view> text = valid_text_arg(url);
  if (!text) return make_error_tagged("invalid URL string");
  // The parts are views into this copy, so it has to stay alive until parts_to_map has read them.
  std::string copy(*text);
  UrlParts parts;
  if (std::string err = split_url(copy, parts); !err.empty()) return make_error_tagged("invalid URL: " + err);
  return parts_to_map(parts);
}

}  // extern "C"
