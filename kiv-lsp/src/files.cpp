#include "kiv/lsp/files.hpp"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "kiv/common/utf8.hpp"

namespace kiv::lsp {

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t n;
    char32_t cp;
    if (b < 0x80) { ++i; continue; }
    if ((b >> 5) == 6) { n = 2; cp = b & 0x1F; }
    else if ((b >> 4) == 14) { n = 3; cp = b & 0x0F; }
    else if ((b >> 3) == 30) { n = 4; cp = b & 0x07; }
    else return false;
    if (i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      auto c = static_cast<unsigned char>(s[i + k]);
      if ((c >> 6) != 2) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000)) return false;
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
    i += n;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  return encode_utf8(decode_utf8(bytes));
}

std::string canonical_key(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf)) return lossy_utf8(buf);
  return lossy_utf8(path);
}

std::optional<std::string> read_utf8_file(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return std::nullopt;
  std::string text = std::move(content).str();
  if (!is_valid_utf8(text)) return std::nullopt;
  return text;
}

std::string join_path(std::string_view dir, std::string_view name) {
  if (name.starts_with('/') || dir.empty()) return std::string(name);
  std::string out(dir);
  if (!out.ends_with('/')) out.push_back('/');
  out.append(name);
  return out;
}

std::optional<std::string> parent_dir(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) {
    // A bare file name lies in the current directory.
    return path.empty() || path == "." || path == ".." ? std::nullopt : std::optional<std::string>("");
  }
  if (path == "/") return std::nullopt;
  return slash == 0 ? std::string("/") : std::string(path.substr(0, slash));
}

}  // namespace kiv::lsp
