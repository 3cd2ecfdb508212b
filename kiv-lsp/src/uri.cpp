/*
 * Converts between URIs and absolute slash-separated paths, and rewrites URIs into a uniform
 * spelling for use as document keys. Parsing starts with split_uri, and percent-decoding comes
 * only after the split, so an encoded "?" or "#" stays part of the path. Input that cannot be
 * converted gives nullopt, while normalize_uri returns text it cannot split unchanged.
 */
#include "kiv/lsp/uri.hpp"

#include <vector>

namespace kiv::lsp {
namespace {

struct UriParts {
  std::string scheme;
  bool has_authority = false;
  std::string authority;
  std::string path;
  std::string rest;  // "?query#fragment" as written
};

bool is_scheme_char(char c, bool first) {
  bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return alpha;
  return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

std::optional<UriParts> split_uri(std::string_view uri) {
  std::size_t colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  for (std::size_t i = 0; i < colon; ++i)
    if (!is_scheme_char(uri[i], i == 0)) return std::nullopt;
  UriParts parts;
  parts.scheme = lower(uri.substr(0, colon));
  std::string_view rest = uri.substr(colon + 1);
  // The query and fragment are cut off first, so a slash inside them is not taken for the end of
  // the authority.
  std::size_t tail = rest.find_first_of("?#");
  std::string_view hier = rest.substr(0, tail);
  if (tail != std::string_view::npos) parts.rest = std::string(rest.substr(tail));
  if (hier.starts_with("//")) {
    parts.has_authority = true;
    std::size_t slash = hier.find('/', 2);
    parts.authority = std::string(hier.substr(2, slash == std::string_view::npos ? std::string_view::npos : slash - 2));
    hier = slash == std::string_view::npos ? std::string_view{} : hier.substr(slash);
  }
  parts.path = std::string(hier);
  return parts;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes in a single pass, so "%2541" becomes "%41" and not "A". An incomplete or non-hex escape
// such as "%4" or "%zz" is copied as it stands.
std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex_value(s[i + 1]);
      int lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(char(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

bool keep_in_path(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case ':':
    case '@': return true;
    default: return false;
  }
}

void append_encoded_segment(std::string& out, std::string_view segment) {
  static const char digits[] = "0123456789ABCDEF";
  // The bytes must be unsigned: a negative char would index outside the digits. A two-byte UTF-8
  // letter C3 A9 becomes "%C3%A9".
  for (unsigned char c : segment) {
    if (keep_in_path(c)) {
      out.push_back(char(c));
    } else {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 15]);
    }
  }
}

bool is_local_host(std::string_view authority) { return authority.empty() || lower(authority) == "localhost"; }

// Turns "/a/./b/../c" into "/a/c". A ".." with nothing left to remove is dropped, so "/../a" gives
// "/a". Empty segments are kept, so "/a//b" is unchanged.
std::string remove_dot_segments(std::string_view path) {
  std::vector<std::string_view> kept;
  std::size_t i = 0;
  bool absolute = path.starts_with('/');
  if (absolute) i = 1;
  bool trailing_slash = false;
  // The bound includes the size itself, so a path ending in a slash yields a last empty segment,
  // which puts that slash back when joined.
  while (i <= path.size()) {
    std::size_t slash = path.find('/', i);
    std::string_view seg = path.substr(i, slash == std::string_view::npos ? std::string_view::npos : slash - i);
    bool last = slash == std::string_view::npos;
    if (seg == "." || seg == "%2e" || seg == "%2E") {
      trailing_slash = last;
    } else if (seg == ".." || lower(seg) == "%2e%2e" || lower(seg) == ".%2e" || lower(seg) == "%2e.") {
      if (!kept.empty()) kept.pop_back();
      // A final dot segment names a directory, so "/a/b/.." becomes "/a/" rather than "/a".
      trailing_slash = last;
    } else {
      kept.push_back(seg);
      trailing_slash = false;
    }
    if (last) break;
    i = slash + 1;
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t k = 0; k < kept.size(); ++k) {
    if (k) out.push_back('/');
    out.append(kept[k]);
  }
  if (trailing_slash && !out.ends_with('/')) out.push_back('/');
  return out;
}

}  // namespace

// Accepts any scheme, which lets document_dir work for documents that are not files;
// file_uri_to_path adds the scheme check.
std::optional<std::string> uri_to_path(std::string_view uri) {
  auto parts = split_uri(uri);
  if (!parts || !parts->path.starts_with('/')) return std::nullopt;
  if (parts->has_authority && !is_local_host(parts->authority)) return std::nullopt;
  std::string path = percent_decode(parts->path);
  // A decoded "%00" would end the path early in any call that takes a C string.
  if (path.find('\0') != std::string::npos) return std::nullopt;
  return path;
}

std::optional<std::string> file_uri_to_path(std::string_view uri) {
  auto parts = split_uri(uri);
  if (!parts || parts->scheme != "file") return std::nullopt;
  return uri_to_path(uri);
}

std::optional<std::string> path_to_uri(std::string_view path) {
  if (!path.starts_with('/')) return std::nullopt;
  std::string out = "file://";
  std::size_t i = 1;
  bool any = false;
  while (i <= path.size()) {
    std::size_t slash = path.find('/', i);
    std::string_view seg = path.substr(i, slash == std::string_view::npos ? std::string_view::npos : slash - i);
    if (!seg.empty() && seg != ".") {
      out.push_back('/');
      append_encoded_segment(out, seg);
      any = true;
    }
    if (slash == std::string_view::npos) break;
    i = slash + 1;
  }
  if (!any) out.push_back('/');
  return out;
}

std::string normalize_uri(std::string_view uri) {
  auto parts = split_uri(uri);
  if (!parts) return std::string(uri);
  std::string out = parts->scheme + ":";
  if (parts->has_authority) {
    std::string host = lower(parts->authority);
    if (parts->scheme == "file" && host == "localhost") host.clear();
    out += "//" + host;
  }
  // A path without a leading slash, as in "untitled:x", has no hierarchy to resolve and stays as
  // written.
  out += parts->path.starts_with('/') ? remove_dot_segments(parts->path) : parts->path;
  out += parts->rest;
  return out;
}

std::optional<std::string> document_dir(std::string_view uri) {
  auto path = uri_to_path(uri);
  if (!path) return std::nullopt;
  while (path->size() > 1 && path->ends_with('/')) path->pop_back();
  std::size_t slash = path->rfind('/');
  if (path->size() <= 1 || slash == std::string::npos) return std::nullopt;
  // For a document directly under the root the prefix would be empty, so "/" is returned instead.
  return slash == 0 ? std::string("/") : path->substr(0, slash);
}

}  // namespace kiv::lsp
