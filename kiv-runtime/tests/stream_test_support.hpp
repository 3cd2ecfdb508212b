// Scripted sources, callbacks and renderings shared by the stream tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kiv/runtime.h"
#include "rt/fault.hpp"
#include "rt/map.hpp"
#include "rt/peers.hpp"
#include "rt/string.hpp"
#include "rt/tagged.hpp"
#include "stream/stream_core.hpp"

namespace kiv::rt::test {
// Own namespace: the stream helpers' str() differs from the data helpers',
// and two inline functions of one name would silently merge at link time.
inline namespace stream_support {

inline TaggedVal* str(std::string_view s) { return alloc_tagged(KIV_TAG_STRING, ptr_payload(make_string(s))); }
inline TaggedVal* i32(int32_t v) { return kiv_box_int32(v); }
inline TaggedVal* bytes(std::string_view s) {
  return bytes_to_u8_array(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}
inline TaggedVal* tagged_array(std::vector<TaggedVal*> items) {
  ArrayHeader* a = tagged_array_new(items.size());
  for (TaggedVal* v : items) {
    tagged_array_push(a, v ? *v : TaggedVal{});
    if (v) kiv_tagged_free_box(v);
  }
  return alloc_tagged(KIV_TAG_ARRAY, ptr_payload(a));
}
inline TaggedVal* ints(std::vector<int32_t> vs) {
  std::vector<TaggedVal*> items;
  for (int32_t v : vs) items.push_back(i32(v));
  return tagged_array(items);
}

// The display text of a value ("null" for null).
inline std::string show(const TaggedVal* v) {
  OwnedString s(kiv_tagged_to_string(v));
  return std::string(s.view());
}

// One scripted outcome: an item, or an error item when `error` is set.
struct Step {
  std::function<TaggedVal*()> make;
  std::string error;
  static Step item(std::function<TaggedVal*()> f) { return {std::move(f), {}}; }
  static Step fail(std::string message) { return {nullptr, std::move(message)}; }
};
inline Step I(int32_t v) {
  return Step::item([v] { return i32(v); });
}
inline Step S(std::string v) {
  return Step::item([v] { return str(v); });
}
inline Step B(std::string v) {
  return Step::item([v] { return bytes(v); });
}
inline Step E(std::string m) { return Step::fail(std::move(m)); }

// What the tests observe of a scripted source.
struct Probe {
  int pulls = 0;
  bool closed = false;
};

class ScriptSource : public StreamSource {
 public:
  ScriptSource(std::vector<Step> steps, std::shared_ptr<Probe> probe, bool endless = false)
      : steps_(std::move(steps)), probe_(std::move(probe)), endless_(endless) {}
  ReadOutcome read_tagged() override {
    ++probe_->pulls;
    if (next_ >= steps_.size()) {
      if (!endless_ || steps_.empty()) return ReadOutcome::end();
      next_ = 0;
    }
    const Step& s = steps_[next_++];
    if (!s.error.empty()) return ReadOutcome::failure(s.error);
    return ReadOutcome::of(s.make());
  }
  void close() override { probe_->closed = true; }

 private:
  std::vector<Step> steps_;
  std::shared_ptr<Probe> probe_;
  bool endless_;
  size_t next_ = 0;
};

inline TaggedVal* script(std::vector<Step> steps, std::shared_ptr<Probe> probe = std::make_shared<Probe>(),
                         bool endless = false) {
  return new_stream<ScriptSource>(std::move(steps), std::move(probe), endless);
}

// Pulls a stream to its end: each item's display text, "!message" for an
// error item. Stops after `limit` outcomes.
inline std::vector<std::string> pull_all(const TaggedVal* s, size_t limit = 64) {
  std::vector<std::string> out;
  StreamBox* box = stream_box_of(s);
  while (out.size() < limit) {
    ReadOutcome o = pull_tagged(box);
    if (o.is_end()) break;
    if (o.is_error()) {
      out.push_back("!" + o.error);
      continue;
    }
    out.push_back(show(o.item));
    kiv_tagged_release(o.item);
  }
  return out;
}

// The bytes of every item, joined; "!message" appended for error items.
inline std::string pull_bytes(const TaggedVal* s) {
  std::string out;
  StreamBox* box = stream_box_of(s);
  for (;;) {
    ReadOutcome o = pull_tagged(box);
    if (o.is_end()) return out;
    if (o.is_error()) {
      out += "!" + o.error;
      continue;
    }
    append_item_line_bytes(out, o.item);
    kiv_tagged_release(o.item);
  }
}

// A callback as compiled code makes one: a closure whose environment is a
// C++ function. `arity` is the number of value arguments before the index.
class Callback {
 public:
  using Fn1 = std::function<TaggedVal*(TaggedVal*, int32_t)>;
  using Fn2 = std::function<TaggedVal*(TaggedVal*, TaggedVal*, int32_t)>;
  explicit Callback(Fn1 f) : f1_(std::move(f)) { init(reinterpret_cast<void*>(&code1)); }
  explicit Callback(Fn2 f) : f2_(std::move(f)) { init(reinterpret_cast<void*>(&code2)); }
  Callback(const Callback&) = delete;
  Callback& operator=(const Callback&) = delete;
  ~Callback() { EXPECT_EQ(closure_.count, 1u) << "stage kept or lost a closure reference"; }
  const Closure* fn() const { return &closure_; }
  int calls() const { return calls_; }

 private:
  void init(void* code) {
    closure_ = Closure{};
    closure_.count = 1;
    closure_.code = code;
    closure_.env = this;
  }
  static TaggedVal* code1(void* env, TaggedVal* a, TaggedVal* ix) {
    auto* self = static_cast<Callback*>(env);
    ++self->calls_;
    return self->f1_(a, kiv_unbox_int32(ix));
  }
  static TaggedVal* code2(void* env, TaggedVal* a, TaggedVal* b, TaggedVal* ix) {
    auto* self = static_cast<Callback*>(env);
    ++self->calls_;
    return self->f2_(a, b, kiv_unbox_int32(ix));
  }

  Closure closure_{};
  Fn1 f1_;
  Fn2 f2_;
  int calls_ = 0;
};

inline int32_t int_of(const TaggedVal* v) { return kiv_unbox_int32(v); }

// Runs body inside an async boundary, where a runtime fault unwinds.
template <typename Body>
TaggedVal* in_boundary(Body&& body) {
  auto r = with_async_boundary([&] { return body(); });
  EXPECT_FALSE(r.faulted) << r.message;
  return r.value;
}

inline std::string error_message(const TaggedVal* v) {
  if (!is_error_value(v)) return "<not an error: " + show(v) + ">";
  const TaggedVal* m = kiv_map_get_bytes(payload_ptr<KivMap>(v), reinterpret_cast<const uint8_t*>("message"), 7);
  return std::string(string_view_of(payload_ptr<KivString>(m)));
}

inline std::string temp_path(const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir ? dir : "/tmp") + "/kiv-rt-" + std::to_string(::getpid()) + "-" + name;
}

inline void write_file(const std::string& path, std::string_view data) {
  std::ofstream f(path, std::ios::binary);
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
}

inline std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Runs a shell command and returns its standard output.
inline std::string sh(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

inline TaggedVal* path_value(const std::string& p) { return str(p); }

}  // namespace stream_support
}  // namespace kiv::rt::test
