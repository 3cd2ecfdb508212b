// The JSON exports: parsing text, reading and writing JSON files.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "json/json_doc.hpp"
#include "sys/os_error.hpp"
#include "kiv/runtime/json.h"
#include "rt/map.hpp"
#include "rt/string.hpp"

namespace kiv::rt::json {
namespace {

TaggedVal* os_error(int err) { return make_error_tagged(os_error_text(err)); }

// The string argument as text when it is present and valid UTF-8.
bool text_arg(const void* arg, std::string_view& out) {
  if (arg == nullptr) return false;
  out = string_view_of(string_arg(arg));
  return utf8_valid(out);
}

// A NUL byte would silently cut the path short at the system call.
bool path_arg_text(const void* arg, std::string_view& out) {
  return text_arg(arg, out) && out.find('\0') == std::string_view::npos;
}

// The reader checks the UTF-8 of every string it reads, and outside strings
// only ASCII reads as JSON, so the whole text is checked only when reading
// fails: bad UTF-8 is reported as such wherever it stands.
TaggedVal* value_of_text(std::string_view text, const char* not_utf8) {
  TaggedVal* v = nullptr;
  std::string error;
  if (read_json_value(text, v, error)) return v;
  return make_error_tagged(utf8_valid(text) ? error.c_str() : not_utf8);
}

// Reads the whole file; false with errno-style code in `err` on failure.
bool read_file(const std::string& path, std::string& out, int& err) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    err = errno;
    return false;
  }
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  bool failed = std::ferror(f) != 0;
  err = failed ? (errno != 0 ? errno : EIO) : 0;
  std::fclose(f);
  return !failed;
}

bool write_file(const std::string& path, const std::string& text, int& err) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    err = errno;
    return false;
  }
  std::size_t n = std::fwrite(text.data(), 1, text.size(), f);
  bool ok = n == text.size();
  err = ok ? 0 : (errno != 0 ? errno : EIO);
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    err = errno;
  }
  return ok;
}

TaggedVal* write_json_file(const void* path_arg, const TaggedVal* value, bool compact) {
  std::string_view path;
  if (!path_arg_text(path_arg, path)) return make_error_tagged("invalid path");
  Doc d = tagged_to_json(value);
  std::string text;
  if (compact) {
    write_compact(d, text);
  } else {
    write_indented(d, text);
  }
  int err = 0;
  if (!write_file(std::string(path), text, err)) {
    if (err == 0) return make_error_tagged("failed to write whole buffer");
    return os_error(err);
  }
  return nullptr;
}

}  // namespace
}  // namespace kiv::rt::json

using namespace kiv::rt;
using namespace kiv::rt::json;

extern "C" {

TaggedVal* kiv_parse_json(const void* text) {
  if (text == nullptr) return make_error_tagged("invalid UTF-8");
  return value_of_text(string_view_of(string_arg(text)), "invalid UTF-8");
}

TaggedVal* kiv_fs_read_json(const void* path_arg) {
  std::string_view path;
  if (!path_arg_text(path_arg, path)) return make_error_tagged("invalid path");
  std::string content;
  int err = 0;
  if (!read_file(std::string(path), content, err)) return os_error(err);
  return value_of_text(content, "stream did not contain valid UTF-8");
}

TaggedVal* kiv_fs_write_json(const void* path, const TaggedVal* value) { return write_json_file(path, value, false); }

TaggedVal* kiv_fs_write_json_compact(const void* path, const TaggedVal* value) {
  return write_json_file(path, value, true);
}

}  // extern "C"
