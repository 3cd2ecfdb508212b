#include "kiv/runtime/regex.h"

#include <re2/re2.h>

#include <atomic>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "kiv/runtime/maps.h"
#include "text/regex_translate.h"
#include "rt/map.hpp"
#include "rt/peers.hpp"
#include "rt/string.hpp"
#include "rt/tagged.hpp"
#include "text/utf8_scan.hpp"

namespace kiv::rt {
namespace {

// Lives until the process ends, so regex values may be copied freely.
struct RegexRecord {
  RE2 re;
  int groups;                     // group 0 included
  std::vector<KivString*> names;  // immortal name per group, null when unnamed
  size_t named_count;

  RegexRecord* next = nullptr;

  RegexRecord(const std::string& pattern, const RE2::Options& options) : re(pattern, options) {}
};

// Every compiled record stays reachable from here for the life of the
// process, so leak checkers see kept memory rather than lost memory.
std::atomic<RegexRecord*> ALL_REGEXES{nullptr};

void keep_forever(RegexRecord* r) {
  r->next = ALL_REGEXES.load(std::memory_order_relaxed);
  while (!ALL_REGEXES.compare_exchange_weak(r->next, r, std::memory_order_release, std::memory_order_relaxed)) {}
}

// The engine's budget for the compiled program and its automata. A pattern
// whose program does not fit fails to compile.
constexpr int64_t MAX_MEM = int64_t{8} << 20;
// A search that reports groups keeps the group positions for every state of
// the program: about ProgramSize x groups x 8 bytes. Past this product a
// pattern of deeply nested groups would take gigabytes on a tiny subject, so
// the product is held to about 64 MiB of group positions and a larger one
// is refused at compile time like a program over the budget.
constexpr int64_t MAX_PROGRAM_GROUP_PRODUCT = int64_t{1} << 23;
constexpr const char* TOO_LARGE = "pattern too large - compile failed";

RE2::Options engine_options() {
  RE2::Options o;
  o.set_log_errors(false);
  o.set_max_mem(MAX_MEM);
  return o;
}

bool too_large_to_search(const RE2& re) {
  return int64_t(re.ProgramSize()) * (int64_t(re.NumberOfCapturingGroups()) + 1) > MAX_PROGRAM_GROUP_PRODUCT;
}

const RegexRecord* regex_of(const TaggedVal* v) {
  if (v == nullptr || v->payload == 0) return nullptr;
  return payload_ptr<const RegexRecord>(v);
}

// The keys of a match object, in their order.
enum MatchKey { TEXT, START, END, GROUPS, NAMED, MATCH_KEYS };

KivString* const* match_keys() {
  static KivString* const keys[MATCH_KEYS] = {make_immortal_string("text"), make_immortal_string("start"),
                                              make_immortal_string("end"), make_immortal_string("groups"),
                                              make_immortal_string("named")};
  return keys;
}

// A subject or pattern argument, told apart as ASCII-only or not by the same
// pass that checks it is UTF-8.
struct Text {
  std::string_view bytes;
  bool ascii = true;
};

std::optional<Text> text_arg(const void* arg) {
  const KivString* s = string_arg(arg);
  if (s == nullptr) return std::nullopt;
  utf8::Scan scan = utf8::scan(s->bytes, s->length);
  if (!scan.valid) return std::nullopt;
  return Text{string_view_of(s), scan.ascii};
}

// Byte offsets to code-point offsets, counting forward from the last offset
// asked for, so a whole left-to-right scan costs one pass over the subject.
class CodePoints {
 public:
  explicit CodePoints(const Text& text) : text_(text.bytes), ascii_(text.ascii) {}

  int32_t at(size_t byte) {
    if (ascii_) return int32_t(byte);
    if (byte < byte_) byte_ = cp_ = 0;
    // Every byte but a continuation byte (10xxxxxx) starts a code point;
    // a word's continuation bytes are summed by one multiplication.
    const char* p = text_.data();
    size_t at = byte_, cp = cp_;
    for (; at + 8 <= byte; at += 8) {
      uint64_t w;
      std::memcpy(&w, p + at, 8);
      uint64_t continuation = (w & ~(w << 1) & 0x8080808080808080ull) >> 7;
      cp += 8 - size_t((continuation * 0x0101010101010101ull) >> 56);
    }
    for (; at < byte; ++at)
      if ((static_cast<unsigned char>(p[at]) & 0xC0) != 0x80) ++cp;
    byte_ = at;
    cp_ = cp;
    return int32_t(cp);
  }

 private:
  std::string_view text_;
  bool ascii_;
  size_t byte_ = 0, cp_ = 0;
};

size_t char_len_at(std::string_view t, size_t i) {
  if (i >= t.size()) return 1;
  unsigned char b = static_cast<unsigned char>(t[i]);
  return b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
}

// Successive non-overlapping matches; an empty match ending where the
// previous match ended is skipped. `on_match` returns false to stop.
template <typename OnMatch>
void for_each_match(const RegexRecord& r, std::string_view text, int nsub, OnMatch&& on_match) {
  std::vector<re2::StringPiece> sub(size_t(nsub < 1 ? 1 : nsub));
  re2::StringPiece subject(text.data(), text.size());
  size_t pos = 0;
  bool have_last = false;
  size_t last_end = 0;
  while (pos <= text.size()) {
    if (!r.re.Match(subject, pos, text.size(), RE2::UNANCHORED, sub.data(), int(sub.size()))) return;
    size_t s = size_t(sub[0].data() - text.data());
    size_t e = s + sub[0].size();
    if (s == e) {
      pos = e + char_len_at(text, e);
      if (have_last && last_end == e) continue;
    } else {
      pos = e;
    }
    have_last = true;
    last_end = e;
    if (!on_match(sub.data(), s, e)) return;
  }
}

TaggedVal string_slot(std::string_view bytes) { return TaggedVal{KIV_TAG_STRING, {}, ptr_payload(make_string(bytes))}; }

// Writes a slot where it lives, as two words, so that building a match never
// stores a value in halves and reads it back whole.
void put_slot(TaggedVal* dst, uint8_t tag, uint64_t payload) {
  uint64_t head = tag;
  std::memcpy(dst, &head, sizeof head);
  dst->payload = payload;
}

// Matched texts are mostly a few bytes long: copied here with loads that
// stay inside the text (two overlapping words, or halves of one), rather
// than through a library call each.
void copy_short(uint8_t* to, const char* from, size_t len) {
  if (len >= 8 && len <= 16) {
    uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + len - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + len - 8, &tail, 8);
  } else if (len >= 4 && len < 8) {
    uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + len - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + len - 4, &tail, 4);
  } else {
    for (size_t i = 0; i < len; ++i) to[i] = uint8_t(from[i]);
  }
}

void put_text(TaggedVal* dst, const char* bytes, size_t len) {
  KivString* s;
  if (len <= 16) {
    s = string_alloc_for_copy(uint32_t(len));
    copy_short(s->bytes, bytes, len);
  } else {
    s = make_string({bytes, len});
  }
  put_slot(dst, KIV_TAG_STRING, ptr_payload(s));
}

// A group's byte range in the subject; a group that took no part is kept as
// a range whose start lies past its end.
struct Span {
  uint32_t begin, end;
  bool took_part() const { return begin <= end; }
};

// Appends the spans of one match's groups, group 0 first.
void add_spans(std::vector<Span>& out, std::string_view text, const re2::StringPiece* sub, int groups) {
  for (int g = 0; g < groups; ++g) {
    if (sub[g].data() == nullptr) {
      out.push_back(Span{1, 0});
    } else {
      auto begin = uint32_t(sub[g].data() - text.data());
      out.push_back(Span{begin, begin + uint32_t(sub[g].size())});
    }
  }
}

void put_group(TaggedVal* dst, std::string_view text, Span g) {
  if (!g.took_part()) put_slot(dst, KIV_TAG_NULL, 0);
  else put_text(dst, text.data() + g.begin, g.end - g.begin);
}

ArrayHeader* build_groups(const RegexRecord& r, std::string_view text, const Span* spans) {
  ArrayHeader* groups = tagged_array_with_inline_room(uint64_t(r.groups));
  auto* slots = static_cast<TaggedVal*>(groups->data);
  for (int g = 0; g < r.groups; ++g) put_group(&slots[g], text, spans[g]);
  groups->length = uint64_t(r.groups);
  return groups;
}

KivMap* build_named(const RegexRecord& r, std::string_view text, const Span* spans) {
  uint32_t taking_part = 0;
  for (int g = 1; g < r.groups && r.named_count != 0; ++g)
    if (r.names[size_t(g)] != nullptr && spans[g].took_part()) ++taking_part;
  KivMap* named = map_with_inline_room(taking_part);
  for (int g = 1; g < r.groups && taking_part != 0; ++g)
    if (r.names[size_t(g)] != nullptr && spans[g].took_part())
      put_group(map_emplace_new_key(named, r.names[size_t(g)]), text, spans[g]);
  return named;
}

// One block per value the layout allows: the match map and the groups array
// carry their entries in their own blocks, the named map is sized to the
// groups that took part (no entry blocks when none did), and each string is
// one block.
KivMap* build_match(const RegexRecord& r, std::string_view text, const Span* spans, CodePoints& cps) {
  KivMap* m = map_with_new_keys(match_keys(), MATCH_KEYS);
  TaggedVal* v = m->values;
  put_text(&v[TEXT], text.data() + spans[0].begin, spans[0].end - spans[0].begin);
  put_slot(&v[START], KIV_TAG_INT32, uint64_t(int64_t(cps.at(spans[0].begin))));
  put_slot(&v[END], KIV_TAG_INT32, uint64_t(int64_t(cps.at(spans[0].end))));
  put_slot(&v[GROUPS], KIV_TAG_ARRAY, ptr_payload(build_groups(r, text, spans)));
  put_slot(&v[NAMED], KIV_TAG_MAP, ptr_payload(build_named(r, text, spans)));
  return m;
}

TaggedVal* box_array(ArrayHeader* a) { return alloc_tagged(KIV_TAG_ARRAY, ptr_payload(a)); }

TaggedVal* single_piece(std::string_view text) {
  ArrayHeader* a = tagged_array_new(4);
  tagged_array_push(a, string_slot(text));
  return box_array(a);
}

// A parsed replacement: literal runs and group references, resolved once.
struct Template {
  struct Part {
    std::string_view literal;
    int group = -1;  // -1: literal; -2: a group that does not exist
  };
  std::vector<Part> parts;
};

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

int resolve_group(const RegexRecord& r, std::string_view name) {
  bool digits = !name.empty();
  for (char c : name) digits = digits && c >= '0' && c <= '9';
  if (digits) {
    size_t nz = name.find_first_not_of('0');
    std::string_view n = nz == std::string_view::npos ? "0" : name.substr(nz);
    if (n.size() > 9) return -2;
    int g = std::stoi(std::string(n));
    return g < r.groups ? g : -2;
  }
  for (int g = 1; g < r.groups; ++g)
    if (r.names[size_t(g)] != nullptr && string_view_of(r.names[size_t(g)]) == name) return g;
  return -2;
}

Template parse_template(const RegexRecord& r, std::string_view t) {
  Template out;
  size_t lit = 0, i = 0;
  auto flush = [&](size_t upto) {
    if (upto > lit) out.parts.push_back({t.substr(lit, upto - lit), -1});
  };
  while ((i = t.find('$', i)) != std::string_view::npos) {
    if (i + 1 < t.size() && t[i + 1] == '$') {
      flush(i + 1);  // keep one "$"
      lit = i = i + 2;
      continue;
    }
    size_t name_start, name_end, next;
    if (i + 1 < t.size() && t[i + 1] == '{') {
      name_start = i + 2;
      name_end = t.find('}', name_start);
      if (name_end == std::string_view::npos) {
        ++i;
        continue;
      }
      next = name_end + 1;
    } else {
      name_start = name_end = i + 1;
      while (name_end < t.size() && is_name_char(t[name_end])) ++name_end;
      if (name_end == name_start) {
        ++i;
        continue;
      }
      next = name_end;
    }
    flush(i);
    out.parts.push_back({{}, resolve_group(r, t.substr(name_start, name_end - name_start))});
    lit = i = next;
  }
  flush(t.size());
  return out;
}

void expand(const Template& t, const re2::StringPiece* sub, std::string& out) {
  for (const auto& p : t.parts) {
    if (p.group == -1) out.append(p.literal);
    else if (p.group >= 0 && sub[p.group].data() != nullptr) out.append(sub[p.group].data(), sub[p.group].size());
  }
}

}  // namespace
}  // namespace kiv::rt

using namespace kiv::rt;

extern "C" {

TaggedVal* kiv_regex_compile(const void* pattern) {
  std::optional<Text> arg = text_arg(pattern);
  if (!arg) return make_error_tagged("regex: invalid pattern string");
  std::string_view text = arg->bytes;
  // Plain new, like the engine's own allocations inside the record, so the
  // list of kept records is visible to leak checkers as a whole.
  auto* r = new RegexRecord(regex_translate(text), engine_options());
  if (!r->re.ok()) {
    // Report the problem in the pattern as written, not as translated.
    RE2 plain(regex_translate_names(text), engine_options());
    std::string msg = "regex: " + (plain.ok() ? r->re.error() : plain.error());
    delete r;
    return make_error_tagged(msg);
  }
  if (too_large_to_search(r->re)) {
    delete r;
    return make_error_tagged(std::string("regex: ") + TOO_LARGE);
  }
  r->groups = r->re.NumberOfCapturingGroups() + 1;
  r->names.assign(size_t(r->groups), nullptr);
  r->named_count = 0;
  for (const auto& [index, name] : r->re.CapturingGroupNames()) {
    r->names[size_t(index)] = make_immortal_string(name);
    ++r->named_count;
  }
  keep_forever(r);
  return alloc_tagged(KIV_TAG_INT64, ptr_payload(r));
}

bool kiv_regex_is_match(const TaggedVal* regex, const void* subject) {
  const RegexRecord* r = regex_of(regex);
  std::optional<Text> s = text_arg(subject);
  if (!r || !s) return false;
  return r->re.Match(re2::StringPiece(s->bytes.data(), s->bytes.size()), 0, s->bytes.size(), RE2::UNANCHORED, nullptr,
                     0);
}

TaggedVal* kiv_regex_find(const TaggedVal* regex, const void* subject) {
  const RegexRecord* r = regex_of(regex);
  std::optional<Text> s = text_arg(subject);
  if (!r || !s) return nullptr;
  std::vector<Span> spans;
  for_each_match(*r, s->bytes, r->groups, [&](const re2::StringPiece* sub, size_t, size_t) {
    add_spans(spans, s->bytes, sub, r->groups);
    return false;
  });
  if (spans.empty()) return nullptr;
  CodePoints cps(*s);
  return alloc_tagged(KIV_TAG_MAP, ptr_payload(build_match(*r, s->bytes, spans.data(), cps)));
}

// The search runs to its end before any match value is made: kept apart, the
// engine's working memory stays in cache instead of being pushed out by the
// values being built.
TaggedVal* kiv_regex_find_all(const TaggedVal* regex, const void* subject) {
  const RegexRecord* r = regex_of(regex);
  std::optional<Text> s = text_arg(subject);
  std::vector<Span> spans;
  if (r && s) {
    for_each_match(*r, s->bytes, r->groups, [&](const re2::StringPiece* sub, size_t, size_t) {
      add_spans(spans, s->bytes, sub, r->groups);
      return true;
    });
  }
  size_t matches = r ? spans.size() / size_t(r->groups) : 0;
  ArrayHeader* out = tagged_array_new(matches < 8 ? 8 : matches);
  if (matches != 0) {
    CodePoints cps(*s);
    for (size_t i = 0; i < matches; ++i)
      tagged_array_push(
          out, TaggedVal{KIV_TAG_MAP, {}, ptr_payload(build_match(*r, s->bytes, &spans[i * size_t(r->groups)], cps))});
  }
  return box_array(out);
}

KivString* kiv_regex_replace(const TaggedVal* regex, const void* subject, const void* replacement, bool all) {
  std::string_view s = text_arg(subject).value_or(Text{}).bytes;
  const RegexRecord* r = regex_of(regex);
  if (!r) return make_string(s);
  std::string_view rep = text_arg(replacement).value_or(Text{}).bytes;
  bool literal = rep.find('$') == std::string_view::npos;
  Template tmpl = literal ? Template{} : parse_template(*r, rep);
  std::string out;
  out.reserve(s.size());
  size_t copied = 0;
  for_each_match(*r, s, literal ? 1 : r->groups, [&](const re2::StringPiece* sub, size_t b, size_t e) {
    out.append(s.substr(copied, b - copied));
    if (literal) out.append(rep);
    else expand(tmpl, sub, out);
    copied = e;
    return all;
  });
  out.append(s.substr(copied));
  return make_string(out);
}

TaggedVal* kiv_regex_split(const TaggedVal* regex, const void* subject) {
  std::string_view s = text_arg(subject).value_or(Text{}).bytes;
  const RegexRecord* r = regex_of(regex);
  if (!r) return single_piece(s);
  ArrayHeader* out = tagged_array_new(8);
  size_t last = 0;
  for_each_match(*r, s, 1, [&](const re2::StringPiece*, size_t b, size_t e) {
    tagged_array_push(out, string_slot(s.substr(last, b - last)));
    last = e;
    return true;
  });
  tagged_array_push(out, string_slot(s.substr(last)));
  return box_array(out);
}

}  // extern "C"
