// Values to YAML text: the value's JSON document is written through libyaml's
// emitter in block style, quoting every string that would read back as
// another kind.
#include <yaml.h>

#include <string>
#include <vector>

#include "json_doc.hpp"
#include "kiv/runtime/arrays.h"
#include "kiv/runtime/yaml.h"
#include "rt/fault.hpp"
#include "rt/string.hpp"
#include "yaml_scalar.hpp"

namespace kiv::rt::yaml {
namespace {

using json::Doc;
using json::Kind;

// Output callback for libyaml, which takes 1 as success and 0 as failure.
int append_output(void* data, unsigned char* buffer, size_t size) {
  static_cast<std::string*>(data)->append(reinterpret_cast<const char*>(buffer), size);
  return 1;
}

// libyaml's parameter is not const, but the scalar event makes its own copy of the text, so the
// string is not modified.
yaml_char_t* chars(const std::string& s) {
  return reinterpret_cast<yaml_char_t*>(const_cast<char*>(s.c_str()));
}

// Numbers in the JSON writer's shortest form; a whole double keeps a ".0" so
// that it reads back as a float.
std::string number_text(const Doc& d) {
  std::string out;
  json::write_compact(d, out);
  // A double written as 3 becomes 3.0, while 2.5 or 1e+30 already shows that it is a float.
  if (d.kind == Kind::Double && out.find_first_of(".eE") == std::string::npos) out += ".0";
  return out;
}

// Good for a single write, which moves the output away. The emitter keeps the address of out_, so
// a copied Writer would still write into the first one's string; hence the deleted copy
// operations.
class Writer {
 public:
  Writer() {
    yaml_emitter_initialize(&emitter_);
    yaml_emitter_set_output(&emitter_, append_output, &out_);
    yaml_emitter_set_unicode(&emitter_, 1);
    // A negative width means no limit, so long strings are not folded over several lines.
    yaml_emitter_set_width(&emitter_, -1);
    yaml_emitter_set_indent(&emitter_, 2);
  }
  ~Writer() { yaml_emitter_delete(&emitter_); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  std::string write(const std::vector<const Doc*>& docs, bool explicit_starts) {
    yaml_event_t ev;
    yaml_stream_start_event_initialize(&ev, YAML_UTF8_ENCODING);
    emit(ev);
    for (const Doc* d : docs) {
      // The last argument asks for an implicit start, so it is inverted: explicit_starts makes
      // each document begin with "---".
      yaml_document_start_event_initialize(&ev, nullptr, nullptr, nullptr, explicit_starts ? 0 : 1);
      emit(ev);
      write_node(*d);
      yaml_document_end_event_initialize(&ev, 1);
      emit(ev);
    }
    // The stream end makes the emitter flush its buffer, so it must come before out_ is moved out.
    yaml_stream_end_event_initialize(&ev);
    emit(ev);
    return std::move(out_);
  }

 private:
  // The emitter fails only on events out of order, which this writer never sends.
  void emit(yaml_event_t& ev) {
    // The emitter takes over the event even when it fails, which is why events are reused without
    // being deleted.
    if (yaml_emitter_emit(&emitter_, &ev) == 0) runtime_fault("stringify: the YAML emitter failed");
  }

  // The flag marks strings that plain text would turn into another kind, such as the string
  // "true". They get double quotes and lose the permission to be written plain. Other text with a
  // line break asks for literal block style.
  void scalar(const std::string& text, bool quoted_string) {
    yaml_event_t ev;
    yaml_scalar_style_t style = YAML_PLAIN_SCALAR_STYLE;
    if (quoted_string) style = YAML_DOUBLE_QUOTED_SCALAR_STYLE;
    else if (text.find('\n') != std::string::npos) style = YAML_LITERAL_SCALAR_STYLE;
    yaml_scalar_event_initialize(&ev, nullptr, nullptr, chars(text), static_cast<int>(text.size()),
                                 quoted_string ? 0 : 1, 1, style);
    emit(ev);
  }

  void write_node(const Doc& d) {
    yaml_event_t ev;
    switch (d.kind) {
      case Kind::Null: return scalar("null", false);
      case Kind::Boolean: return scalar(d.boolean ? "true" : "false", false);
      case Kind::Unsigned: case Kind::Signed: case Kind::Double: return scalar(number_text(d), false);
      case Kind::String: return scalar(d.text, !reads_back_as_string(d.text));
      case Kind::Array: {
        // Block style has no way to write an empty sequence, so that one uses flow style and
        // appears as []. Empty mappings become {} for the same reason.
        yaml_sequence_start_event_initialize(&ev, nullptr, nullptr, 1,
                                             d.items.empty() ? YAML_FLOW_SEQUENCE_STYLE : YAML_BLOCK_SEQUENCE_STYLE);
        emit(ev);
        for (const Doc& item : d.items) write_node(item);
        yaml_sequence_end_event_initialize(&ev);
        return emit(ev);
      }
      case Kind::Object: {
        yaml_mapping_start_event_initialize(&ev, nullptr, nullptr, 1,
                                            d.members.empty() ? YAML_FLOW_MAPPING_STYLE : YAML_BLOCK_MAPPING_STYLE);
        emit(ev);
        for (const json::Member& m : d.members) {
          // Keys go through the same quoting test as string values, so a key that looks like a
          // number stays a string.
          scalar(m.key, !reads_back_as_string(m.key));
          write_node(m.value);
        }
        yaml_mapping_end_event_initialize(&ev);
        return emit(ev);
      }
    }
  }

  yaml_emitter_t emitter_{};
  std::string out_;
};

KivString* yaml_text(const std::vector<Doc>& docs, bool explicit_starts) {
  std::vector<const Doc*> refs;
  // Only pointers are collected, so docs must outlive the write, which it does as the caller's
  // vector.
  for (const Doc& d : docs) refs.push_back(&d);
  return make_string(Writer().write(refs, explicit_starts));
}

}  // namespace
}  // namespace kiv::rt::yaml

using namespace kiv::rt;

extern "C" {

KivString* kiv_yaml_stringify(const TaggedVal* value) {
  return yaml::yaml_text({json::tagged_to_json(value)}, false);
}

KivString* kiv_yaml_stringify_all(const void* values) {
  std::vector<json::Doc> docs;
  const ArrayHeader* a = array_arg(values);
  // An argument that yields no array produces an empty stream rather than an error.
  std::uint64_t n = a != nullptr ? kiv_array_length(a) : 0;
  for (std::uint64_t i = 0; i < n; ++i) {
    TaggedVal* item = kiv_array_get_tagged(a, static_cast<std::int64_t>(i));
    docs.push_back(json::tagged_to_json(item));
    // The getter's reference is given back once the item has been converted, on every pass.
    kiv_tagged_release(item);
  }
  return yaml::yaml_text(docs, true);
}

}  // extern "C"
