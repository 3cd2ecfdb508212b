// The template engine's environment: templates registered from text or
// loaded by name from a directory, and rendering over a JSON context.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "template/template_value.hpp"

namespace kiv::rt::tmpl {

class Environment {
 public:
  // Throws TemplateError when the source does not compile.
  void add_template(const std::string& name, std::string_view source);
  // Templates not registered are read from files under `dir`.
  void set_loader(std::string dir) { loader_dir_ = std::move(dir); }
  // Throws TemplateError for an unknown name, an unreadable file or a syntax
  // error in it.
  const Program& get_template(const std::string& name);
  // Throws TemplateError when rendering fails.
  std::string render(const Program& tmpl, const json::Doc& context);

 private:
  std::map<std::string, std::unique_ptr<Program>> templates_;
  std::optional<std::string> loader_dir_;
};

// Reads the template `name` from `dir`; a name that would leave the directory
// is refused. Throws TemplateError.
std::string load_template_source(const std::string& dir, const std::string& name);

struct KwArg {
  std::string name;
  Value value;
};

Value apply_filter(const std::string& name, const Value& subject, const std::vector<Value>& args,
                   const std::vector<KwArg>& kwargs);
bool apply_test(const std::string& name, const Value& subject, const std::vector<Value>& args);

// Python's "fmt % args" (or "% kwargs"); throws TemplateError as the
// conversion there raises.
std::string percent_format(const std::string& fmt, const std::vector<Value>& args, const std::vector<KwArg>& kwargs);

}  // namespace kiv::rt::tmpl
