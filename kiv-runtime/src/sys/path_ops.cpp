// Pure manipulation of POSIX path strings for std/path.
#include <string>
#include <string_view>
#include <vector>

#include "sys/fs_support.hpp"
#include "kiv/runtime/path.h"
#include "rt/string.hpp"

namespace kiv::rt::path {
namespace {

// Works on the text alone and never asks the file system, so symbolic links are not considered:
// "a/link/.." normalises to "a". Arguments become views through this helper, with null counting as
// an empty path. Normalising, joining, splitting and relative paths share one component splitter
// and so agree on repeated slashes, "." and "..". The basename, dirname and extname functions only
// cut a view out of the text and leave such parts as they stand.
std::string_view text_of(const void* arg) {
  return arg == nullptr ? std::string_view() : string_view_of(string_arg(arg));
}

// One character is always kept, so "///" shrinks to "/" and the root is not lost.
std::string_view strip_trailing_slashes(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  return p;
}

// The components of the normalised path, without the root.
std::vector<std::string_view> components(std::string_view p, bool absolute) {
  std::vector<std::string_view> out;
  size_t i = 0;
  // The bound includes p.size() so that i, set one past each slash, can still start a last, empty
  // component; that one is skipped.
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view c = p.substr(i, j - i);
    i = j + 1;
    if (c.empty() || c == ".") continue;
    // A ".." cancels the name before it. With none left, a relative path keeps it and an absolute
    // one drops it: "a/../../b" gives "../b", while "/../b" gives "/b".
    if (c != "..") {
      out.push_back(c);
    } else if (!out.empty() && out.back() != "..") {
      out.pop_back();
    } else if (!absolute) {
      out.push_back(c);
    }
  }
  return out;
}

std::string joined(const std::vector<std::string_view>& parts, bool absolute) {
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.push_back('/');
    out.append(parts[i]);
  }
  if (out.empty()) out.push_back('.');
  return out;
}

std::string normalize(std::string_view p) {
  bool absolute = !p.empty() && p.front() == '/';
  return joined(components(p, absolute), absolute);
}

std::string_view basename(std::string_view p) {
  p = strip_trailing_slashes(p);
  if (p == "/") return {};
  size_t slash = p.rfind('/');
  return slash == std::string_view::npos ? p : p.substr(slash + 1);
}

std::string_view dirname(std::string_view p) {
  p = strip_trailing_slashes(p);
  if (p.empty()) return ".";
  if (p == "/") return "/";
  size_t slash = p.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // The slash is kept in the cut so that "/a" yields "/" and not an empty string; stripping then
  // turns "a//b" into "a".
  std::string_view head = strip_trailing_slashes(p.substr(0, slash + 1));
  return head;
}

std::string_view extname(std::string_view p) {
  std::string_view b = basename(p);
  size_t dot = b.rfind('.');
  // A leading dot marks a hidden name, not an extension, so ".profile" has none. The name ".."
  // needs its own test because its last dot is at index 1.
  if (dot == std::string_view::npos || dot == 0 || b == "..") return {};
  return b.substr(dot);
}

std::string relative(std::string_view from, std::string_view to) {
  bool from_abs = !from.empty() && from.front() == '/';
  bool to_abs = !to.empty() && to.front() == '/';
  auto f = components(from, from_abs);
  auto t = components(to, to_abs);
  size_t common = 0;
  while (common < f.size() && common < t.size() && f[common] == t[common]) ++common;
  // One ".." climbs out of each component of `from` past the shared start: "/a/b/c" to "/a/d"
  // shares one and gives "../../d". Equal paths give ".".
  std::vector<std::string_view> parts(f.size() - common, "..");
  parts.insert(parts.end(), t.begin() + static_cast<std::ptrdiff_t>(common), t.end());
  return joined(parts, false);
}

}  // namespace
}  // namespace kiv::rt::path

using namespace kiv::rt;
namespace p = kiv::rt::path;

extern "C" {

KivString* kiv_path_basename(const void* path) { return make_string(p::basename(p::text_of(path))); }

KivString* kiv_path_dirname(const void* path) { return make_string(p::dirname(p::text_of(path))); }

KivString* kiv_path_extname(const void* path) { return make_string(p::extname(p::text_of(path))); }

KivString* kiv_path_stem(const void* path) {
  std::string_view b = p::basename(p::text_of(path));
  // Only the last extension goes: "x.tar.gz" leaves "x.tar".
  b.remove_suffix(p::extname(b).size());
  return make_string(b);
}

KivString* kiv_path_normalize(const void* path) { return make_string(p::normalize(p::text_of(path))); }

KivString* kiv_path_join(const void* a, const void* b) {
  std::string_view left = p::text_of(a), right = p::text_of(b);
  // Without this case the added slash would turn an empty left side and "a" into the absolute
  // "/a".
  if (left.empty()) return make_string(p::normalize(right));
  if (right.empty()) return make_string(p::normalize(left));
  std::string both(left);
  both.push_back('/');
  both.append(right);
  return make_string(p::normalize(both));
}

ArrayHeader* kiv_path_split(const void* path) {
  std::string_view text = p::text_of(path);
  bool absolute = !text.empty() && text.front() == '/';
  std::vector<std::string> parts;
  // The root is an element of its own: "/a/b" splits into "/", "a" and "b", and an empty path into
  // no elements.
  if (absolute) parts.emplace_back("/");
  for (auto c : p::components(text, absolute)) parts.emplace_back(c);
  return fs::string_array(parts);
}

KivString* kiv_path_relative(const void* from, const void* to) {
  return make_string(p::relative(p::text_of(from), p::text_of(to)));
}

}  // extern "C"
