// Template environment: registration, loading by name from a directory.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "template/template_engine.hpp"

namespace kiv::rt::tmpl {
namespace {

// The name's path segments, or an error for names that could reach outside
// the directory.
std::string safe_relative_path(const std::string& name) {
  if (name.empty()) throw TemplateError{"template name is empty"};
  // The C calls further on stop at a NUL, so they would look up a shorter name than the one given.
  if (name.find('\0') != std::string::npos) throw TemplateError{"template name contains a NUL byte"};
  // Needed as its own test because empty segments are dropped below, which would turn "/a" into
  // "a".
  if (name.front() == '/') throw TemplateError{"template name '" + name + "' is absolute"};
  std::string out;
  std::size_t start = 0;
  // The "<=" lets a trailing slash yield one last empty segment: for "a/" start goes 0, 2, 3 and
  // the loop ends with "a".
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    std::string seg = name.substr(start, end - start);
    // Refused wherever it stands, so "a/../b" fails too, although it would stay inside.
    if (seg == "..") throw TemplateError{"template name '" + name + "' leaves the template directory"};
    if (!seg.empty() && seg != ".") out += (out.empty() ? "" : "/") + seg;
    start = end + 1;
  }
  if (out.empty()) throw TemplateError{"template name '" + name + "' names no file"};
  return out;
}

[[noreturn]] void not_found(const std::string& name) { throw TemplateError{"template not found: '" + name + "'"}; }

// realpath allocates the result when given a null buffer, so it is copied and freed here. On
// failure errno is left for the caller to read.
std::optional<std::string> real_path(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string out(resolved);
  std::free(resolved);
  return out;
}

bool is_inside(const std::string& path, const std::string& dir) {
  // The root needs its own case: it already ends in the separator that the test below looks for
  // behind dir.
  if (dir == "/") return true;
  // The separator test keeps "/srv/tpl2/x" from passing as inside "/srv/tpl". Both arguments must
  // be real paths, as the comparison is purely textual.
  return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 && path[dir.size()] == '/';
}

// The file's real path: a symbolic link inside the folder may point outside
// it, and such a template does not exist as far as the folder is concerned.
std::string resolve_inside(const std::string& dir, const std::string& name) {
  std::string path = dir + "/" + safe_relative_path(name);
  // The folder is resolved first so that errno, read below, belongs to the file's lookup.
  std::optional<std::string> real_dir = real_path(dir);
  std::optional<std::string> real_file = real_path(path);
  if (!real_file) {
    if (errno == ENOENT || errno == ENOTDIR) not_found(name);
    throw TemplateError{"cannot read template '" + name + "': " + std::strerror(errno)};
  }
  if (!real_dir || !is_inside(*real_file, *real_dir)) not_found(name);
  return *real_file;
}

}  // namespace

std::string load_template_source(const std::string& dir, const std::string& name) {
  std::string path = resolve_inside(dir, name);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    if (errno == ENOENT || errno == ENOTDIR) not_found(name);
    throw TemplateError{"cannot read template '" + name + "': " + std::strerror(errno)};
  }
  std::string text;
  char buf[16384];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  bool failed = std::ferror(f) != 0;
  // Saved before fclose, which may change errno; the throw waits until the file is closed.
  int err = errno;
  std::fclose(f);
  if (failed) throw TemplateError{"cannot read template '" + name + "': " + std::strerror(err)};
  return text;
}

void Environment::add_template(const std::string& name, std::string_view source) {
  // The right side runs first, so a source that fails to parse leaves no empty entry behind.
  // Adding a name again replaces its program, so references to the old one must no longer be used.
  templates_[name] = std::make_unique<Program>(parse_template(name, source));
}

// A file is read and parsed on first use and then served from templates_, so later changes on disk
// are not picked up. The key is the name as given: "a" and "./a" get separate entries.
const Program& Environment::get_template(const std::string& name) {
  auto it = templates_.find(name);
  if (it != templates_.end()) return *it->second;
  if (!loader_dir_) throw TemplateError{"template not found: '" + name + "' (no loader)"};
  std::string source = load_template_source(*loader_dir_, name);
  try {
    add_template(name, source);
  } catch (TemplateError& e) {
    // Parse errors start with "line N:" and lack the template's name, so it is put in front here.
    // Load errors already carry it and stay outside the try.
    throw TemplateError{"in '" + name + "', " + e.message};
  }
  return *templates_[name];
}

}  // namespace kiv::rt::tmpl
