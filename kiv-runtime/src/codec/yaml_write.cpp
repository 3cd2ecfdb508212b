// Values to YAML text: the value's JSON document is written through libyaml's
// emitter in block style, quoting every string that a YAML 1.1 or 1.2 reader
// would read back as another kind.
#include <yaml.h>

#include <string>
#include <string_view>
#include <vector>

#include "json/json_doc.hpp"
#include "kiv/runtime/arrays.h"
#include "kiv/runtime/yaml.h"
#include "rt/fault.hpp"
#include "rt/string.hpp"
#include "text/text_arg.hpp"
#include "codec/yaml_scalar.hpp"

namespace kiv::rt::yaml {
namespace {

using json::Doc;
using json::Kind;

int append_output(void* data, unsigned char* buffer, size_t size) {
  static_cast<std::string*>(data)->append(reinterpret_cast<const char*>(buffer), size);
  return 1;
}

yaml_char_t* chars(const std::string& s) { return reinterpret_cast<yaml_char_t*>(const_cast<char*>(s.c_str())); }

// Floats in a form that YAML 1.1 and 1.2 readers both take for floats: the
// mantissa holds a "." and an exponent carries its sign ("1e+300" is a string
// to 1.1, "1.0e+300" a float to both). Integers are plain decimal digits.
std::string number_text(const Doc& d) {
  std::string out;
  json::write_compact(d, out);
  if (d.kind != Kind::Double) return out;
  std::size_t e = out.find_first_of("eE");
  if (out.find('.') == std::string::npos) out.insert(e == std::string::npos ? out.size() : e, ".0");
  e = out.find_first_of("eE");
  if (e != std::string::npos && out[e + 1] != '+' && out[e + 1] != '-') out.insert(e + 1, "+");
  return out;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// True when a YAML 1.1 reader (libyaml-based tools and most in use) could take
// the plain text for something other than a string: its booleans in any case
// (y, n, yes, no, on, off), the merge and value keys, and anything numeric in
// shape once a sign is dropped: "_" in digits, dates, sexagesimal "20:03:20",
// floats without a "." such as ".5" or "1e3", ".inf" and ".nan".
bool yaml11_reads_as_other(std::string_view text) {
  std::string lower = ascii_lower(text);
  for (std::string_view word : {"y", "n", "yes", "no", "on", "off", "true", "false", "null", "~", "<<", "="})
    if (lower == word) return true;
  std::string_view rest = text;
  if (!rest.empty() && (rest[0] == '-' || rest[0] == '+')) rest.remove_prefix(1);
  if (rest.empty()) return false;
  if (is_ascii_digit(rest[0])) return true;
  if (rest[0] != '.') return false;
  std::string rest_lower = ascii_lower(rest);
  return (rest.size() > 1 && is_ascii_digit(rest[1])) || rest_lower == ".inf" || rest_lower == ".nan";
}

// A string is written plain only when every reader, 1.1 or 1.2 core schema,
// reads it back as the same string.
bool plain_is_string_everywhere(std::string_view text) {
  return reads_back_as_string(text) && !yaml11_reads_as_other(text);
}

class Writer {
 public:
  Writer() {
    yaml_emitter_initialize(&emitter_);
    yaml_emitter_set_output(&emitter_, append_output, &out_);
    yaml_emitter_set_unicode(&emitter_, 1);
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
      yaml_document_start_event_initialize(&ev, nullptr, nullptr, nullptr, explicit_starts ? 0 : 1);
      emit(ev);
      write_node(*d);
      yaml_document_end_event_initialize(&ev, 1);
      emit(ev);
    }
    yaml_stream_end_event_initialize(&ev);
    emit(ev);
    return std::move(out_);
  }

 private:
  // The emitter fails only on events out of order, which this writer never sends.
  void emit(yaml_event_t& ev) {
    if (yaml_emitter_emit(&emitter_, &ev) == 0) runtime_fault("stringify: the YAML emitter failed");
  }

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
      case Kind::Unsigned:
      case Kind::Signed:
      case Kind::Double: return scalar(number_text(d), false);
      case Kind::String: return scalar(d.text, !plain_is_string_everywhere(d.text));
      case Kind::Array: {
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
          scalar(m.key, !plain_is_string_everywhere(m.key));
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
  for (const Doc& d : docs) refs.push_back(&d);
  return make_string(Writer().write(refs, explicit_starts));
}

}  // namespace
}  // namespace kiv::rt::yaml

using namespace kiv::rt;

extern "C" {

KivString* kiv_yaml_stringify(const TaggedVal* value) { return yaml::yaml_text({json::tagged_to_json(value)}, false); }

// An Array box or a bare array gives one document per element; any other
// value (a box is never read as an array header) is one document of its own.
KivString* kiv_yaml_stringify_all(const void* values) {
  const ArrayHeader* a = array_arg(values);
  if (a == nullptr) {
    json::Doc whole = json::tagged_to_json(static_cast<const TaggedVal*>(values));
    // An Array box without an array is the empty array: no documents.
    if (whole.kind == json::Kind::Array) return yaml::yaml_text({}, true);
    return yaml::yaml_text({std::move(whole)}, true);
  }
  std::vector<json::Doc> docs;
  std::uint64_t n = kiv_array_length(a);
  for (std::uint64_t i = 0; i < n; ++i) {
    TaggedVal* item = kiv_array_get_tagged(a, static_cast<std::int64_t>(i));
    docs.push_back(json::tagged_to_json(item));
    kiv_tagged_release(item);
  }
  return yaml::yaml_text(docs, true);
}

}  // extern "C"
