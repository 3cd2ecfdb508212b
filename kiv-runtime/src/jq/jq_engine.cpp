// Driving the jq library: read the input, compile the filter, run it.
#include "jq/jq_engine.hpp"

#include <limits>
#include <string>
#include <vector>

#include "jq/jq_values.hpp"
#include "json/json_doc.hpp"
#include "kiv/runtime/arrays.h"
#include "rt/map.hpp"
#include "rt/tagged.hpp"

extern "C" {
#include <jq.h>
#include <jv.h>
}

namespace kiv::rt::jq {
namespace {

// This jq version loops forever in a global substitution whose regex matches
// the empty string before the end of the text; these definitions shadow the
// affected builtins and refuse such a substitution instead. Kept on one line
// so the user's line numbers in messages stay as written.
constexpr std::string_view kPrelude =
    "def _kiv_sub3($re; str; $flags): sub($re; str; $flags); "
    "def _kiv_gsub2($re; str): gsub($re; str); "
    "def _kiv_gsub3($re; str; $flags): gsub($re; str; $flags); "
    "def _kiv_loops($re; $flags): type == \"string\" and ($flags | type) == \"string\" and "
    "(. as $in | [match($re; $flags + \"g\")] | any(.length == 0 and .offset < ($in | length))); "
    "def _kiv_refuse: error(\"empty regular expression match in global substitution is not supported\"); "
    "def sub($re; str; $flags): if ($flags | type) == \"string\" and ($flags | index(\"g\")) != null "
    "and _kiv_loops($re; $flags) then _kiv_refuse else _kiv_sub3($re; str; $flags) end; "
    "def gsub($re; str; $flags): if _kiv_loops($re; $flags) then _kiv_refuse else _kiv_gsub3($re; str; $flags) end; "
    "def gsub($re; str): if _kiv_loops($re; \"g\") then _kiv_refuse else _kiv_gsub2($re; str) end; ";

std::string take_string(jv s) {
  std::string out(jv_string_value(s), static_cast<std::size_t>(jv_string_length_bytes(jv_copy(s))));
  jv_free(s);
  return out;
}

// Displayable text of an error message value (consumed).
std::string message_text(jv msg) {
  if (jv_get_kind(msg) == JV_KIND_STRING) return take_string(msg);
  return "(not a string): " + take_string(jv_dump_string(msg, 0));
}

void remove_all(std::string& s, std::string_view part) {
  for (std::size_t p; (p = s.find(part)) != std::string::npos;) s.erase(p, part.size());
}

struct CompileMessages {
  std::vector<std::string> lines;
};

void collect_message(void* data, jv msg) {
  auto* c = static_cast<CompileMessages*>(data);
  std::string text = message_text(msg);
  remove_all(text, kPrelude);
  c->lines.push_back(std::move(text));
}

bool is_summary(const std::string& line) {
  return line.rfind("jq: ", 0) == 0 && line.find(" compile error") != std::string::npos &&
         line.find("error:") == std::string::npos;
}

// The library reports parse and bind failures alike; names that are not
// defined are what the binding step reports.
std::string compile_failure(const CompileMessages& c) {
  std::string listing;
  bool all_undefined = true;
  for (const std::string& line : c.lines) {
    if (is_summary(line)) continue;
    if (line.find("is not defined") == std::string::npos) all_undefined = false;
    if (!listing.empty()) listing += '\n';
    listing += line;
  }
  if (listing.empty()) all_undefined = false;
  return (all_undefined ? "jq: compile error: " : "jq: parse error: ") + listing;
}

class State {
 public:
  State() : jq_(jq_init()) {}
  ~State() {
    if (jq_ != nullptr) jq_teardown(&jq_);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  jq_state* get() const { return jq_; }

 private:
  jq_state* jq_;
};

// Outputs are kept as the library's values and read only once the run has
// ended well: a run error wins over an output that does not read back.
bool run_outputs(jq_state* jq, jv input, std::vector<jv>& outputs, std::string& error) {
  jq_start(jq, input, 0);
  for (;;) {
    jv result = jq_next(jq);
    if (jv_is_valid(result)) {
      outputs.push_back(result);
      continue;
    }
    if (jv_invalid_has_msg(jv_copy(result))) {
      error = "jq: " + message_text(jv_invalid_get_msg(result));
      return false;
    }
    jv_free(result);
    break;
  }
  if (jq_halted(jq)) {
    jv msg = jq_get_error_message(jq);
    if (jv_is_valid(msg) && jv_get_kind(msg) != JV_KIND_NULL) {
      error = "jq: " + message_text(msg);
      return false;
    }
    jv_free(msg);
  }
  return true;
}

// The input as a library value: straight from the value, or through its
// compact JSON text as the library reads it.
bool library_input(const TaggedVal* value, jv& input, std::string& error) {
  if (tagged_to_jv(value, input)) return true;
  std::string text;
  json::write_compact(json::tagged_to_json(value), text);
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    error = "jq: cannot serialise input: text too long";
    return false;
  }
  input = jv_parse_sized(text.data(), static_cast<int>(text.size()));
  if (jv_is_valid(input)) return true;
  error = "jq: cannot read input: " + message_text(jv_invalid_get_msg(input));
  return false;
}

// The output as the JSON reader reads the library's text of it.
bool slot_through_text(jv v, TaggedVal& out, std::string& error) {
  std::string text = take_string(jv_dump_string(jv_copy(v), 0));
  json::ReadResult r = json::read_json(text);
  if (!r.ok) {
    error = "jq: cannot read output: " + r.error;
    return false;
  }
  out = json::json_to_slot(r.doc);
  return true;
}

// All outputs as one new Array box, or false with `error` set.
bool outputs_array(const std::vector<jv>& values, TaggedVal*& result, std::string& error) {
  ArrayHeader* a = kiv_array_alloc(values.size());
  for (jv v : values) {
    TaggedVal s;
    if (!jv_to_slot(v, s) && !slot_through_text(v, s, error)) {
      release_tagged_payload(KIV_TAG_ARRAY, ptr_payload(a));
      return false;
    }
    kiv_array_push_tagged(a, &s);
  }
  result = alloc_tagged(KIV_TAG_ARRAY, ptr_payload(a));
  return true;
}

}  // namespace

TaggedVal* run_engine(const TaggedVal* value, std::string_view filter) {
  if (filter.find('\0') != std::string_view::npos) return make_error_tagged("jq: parse error: NUL byte in the filter");
  std::string error;
  jv input;
  if (!library_input(value, input, error)) return make_error_tagged(error);
  State state;
  if (state.get() == nullptr) {
    jv_free(input);
    return make_error_tagged("jq: cannot start the engine");
  }
  CompileMessages messages;
  jq_set_error_cb(state.get(), collect_message, &messages);
  jq_set_attr(state.get(), jv_string("JQ_LIBRARY_PATH"), jv_array());
  std::string program(kPrelude);
  program += filter;
  if (!jq_compile(state.get(), program.c_str())) {
    jv_free(input);
    return make_error_tagged(compile_failure(messages));
  }
  std::vector<jv> values;
  TaggedVal* result = nullptr;
  bool ok = run_outputs(state.get(), input, values, error) && outputs_array(values, result, error);
  for (jv& v : values) jv_free(v);
  return ok ? result : make_error_tagged(error);
}

}  // namespace kiv::rt::jq
