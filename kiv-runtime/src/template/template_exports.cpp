// The template exports: a fresh engine per call, the data value as its JSON
// context, and each failure reported as an error value naming its stage.
#include "json/json_doc.hpp"
#include "kiv/runtime/template.h"
#include "rt/map.hpp"
#include "rt/string.hpp"
#include "rt/tagged.hpp"
#include "template/template_engine.hpp"

namespace kiv::rt::tmpl {
namespace {

// Compiles a template from a string or a file and renders it to a boxed string. Both entry points
// convert the data, compile, then hand the Program to rendered(), with separate try blocks so that
// each catch can add its own prefix. The Program belongs to the Environment, which therefore has
// to stay alive until rendering is done.
constexpr const char* kMemoryName = "template";

json::Doc context_of(const void* data) {
  // A null pointer and a null value both become an empty object, so a template without data still
  // renders.
  if (data == nullptr) return json::Doc::make_object();
  const TaggedVal* v = static_cast<const TaggedVal*>(data);
  switch (v->tag) {
    case KIV_TAG_NULL: return json::Doc::make_object();
    case KIV_TAG_STRING:
    case KIV_TAG_ARRAY:
    case KIV_TAG_MAP:
    case KIV_TAG_RECORD: return json::tagged_to_json(v);
    // Anything without one of the tags above is taken as a bare map pointer and gets a map tag in
    // a local value for the conversion.
    default: {
      TaggedVal boxed{};
      boxed.tag = KIV_TAG_MAP;
      boxed.payload = ptr_payload(data);
      return json::tagged_to_json(&boxed);
    }
  }
}

TaggedVal* error_with(const char* stage, const TemplateError& e) {
  return make_error_tagged(std::string(stage) + e.message);
}

TaggedVal* rendered(Environment& env, const Program& p, const json::Doc& ctx) {
  try {
    return kiv_box_str(make_string(env.render(p, ctx)));
  } catch (const TemplateError& e) {
    return error_with("template render error: ", e);
  }
}

}  // namespace
}  // namespace kiv::rt::tmpl

using namespace kiv::rt;
using namespace kiv::rt::tmpl;

extern "C" TaggedVal* kiv_template_render(const KivString* text, const void* data) {
  json::Doc ctx = context_of(data);
  Environment env;
  try {
    env.add_template(kMemoryName, string_view_of(text));
  } catch (const TemplateError& e) {
    return error_with("template syntax error: ", e);
  }
  const Program* p = nullptr;
  try {
    p = &env.get_template(kMemoryName);
  } catch (const TemplateError& e) {
    return error_with("template error: ", e);
  }
  return rendered(env, *p, ctx);
}

extern "C" TaggedVal* kiv_template_render_path(const void* path, const void* data) {
  std::string_view text;
  if (path == nullptr || !utf8_valid(text = string_view_of(string_arg(path))))
    return make_error_tagged("invalid UTF-8 template path");
  std::size_t slash = text.rfind('/');
  std::string dir(".");
  std::string name(text);
  if (slash != std::string_view::npos) {
    // "x/y/a.html" splits into "x/y" and "a.html". For "/a.html" the slash itself is kept as the
    // directory, since cutting before it would leave nothing.
    dir.assign(text.data(), slash == 0 ? 1 : slash);
    name.assign(text.data() + slash + 1, text.size() - slash - 1);
  }
  json::Doc ctx = context_of(data);
  Environment env;
  env.set_loader(dir);
  const Program* p = nullptr;
  try {
    p = &env.get_template(name);
  } catch (const TemplateError& e) {
    return error_with("template error: ", e);
  }
  return rendered(env, *p, ctx);
}
