/*
 * Converts between Kiv values and C++ strings for the file system functions, and builds their
 * error values. Arguments are checked on the way in and give an empty optional when they have the
 * wrong shape, which callers turn into an error naming the operation. Results go the other way and
 * come back boxed. The error helpers build on each other, so all messages start with the operation
 * name.
 */
#include "sys/fs_support.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "collection/array_ops.hpp"
#include "sys/os_error.hpp"
#include "rt/map.hpp"
#include "rt/peers.hpp"
#include "rt/string.hpp"
#include "rt/tagged.hpp"

namespace kiv::rt::fs {

std::optional<std::string> path_text(const void* arg) {
  if (arg == nullptr) return std::nullopt;
  const KivString* s = string_arg(arg);
  if (s == nullptr) return std::nullopt;
  std::string_view v = string_view_of(s);
  // The system calls take a C string, so a NUL inside would make them act on a shorter path.
  if (!utf8_valid(v) || v.find('\0') != std::string_view::npos) return std::nullopt;
  return std::string(v);
}

TaggedVal* op_error(std::string_view op, std::string_view detail) {
  std::string text(op);
  text.append(": ").append(detail);
  return make_error_tagged(text);
}

// Gives "operation: path: system message", with err an errno value the caller has kept.
TaggedVal* os_path_error(std::string_view op, std::string_view path, int err) {
  std::string detail(path);
  detail.append(": ").append(os_error_text(err));
  return op_error(op, detail);
}

TaggedVal* invalid_path(std::string_view op) { return op_error(op, "invalid path"); }

TaggedVal* string_value(std::string_view text) { return kiv_box_str(make_string(text)); }

ArrayHeader* string_array(const std::vector<std::string>& texts) {
  ArrayHeader* a = tagged_array_new(texts.size());
  for (const auto& t : texts) {
    TaggedVal slot{};
    slot.tag = KIV_TAG_STRING;
    slot.payload = ptr_payload(make_string(t));
    tagged_array_push(a, slot);
  }
  return a;
}

TaggedVal* string_array_value(const std::vector<std::string>& texts) { return kiv_box_array(string_array(texts)); }

TaggedVal* byte_array_value(std::string_view bytes) {
  // Reserves at least 4 elements, so an empty input still gets some capacity; the length is set
  // separately to the real size.
  ArrayHeader* a = array_new(KIV_TAG_UINT8, std::max<uint64_t>(bytes.size(), 4));
  if (!bytes.empty()) std::memcpy(a->data, bytes.data(), bytes.size());
  a->length = bytes.size();
  return kiv_box_array(a);
}

std::optional<std::string> byte_array_bytes(const void* arg) {
  if (arg == nullptr) return std::nullopt;
  const ArrayHeader* a = array_arg(arg);
  if (a == nullptr) return std::nullopt;
  // Tested before the data pointer and element kind, so an empty array of whatever kind counts as
  // no bytes.
  if (a->length == 0) return std::string();
  if (a->data == nullptr) return std::nullopt;
  if (a->elem_kind == KIV_TAG_UINT8 || a->elem_kind == KIV_TAG_INT8)
    return std::string(static_cast<const char*>(a->data), a->length);
  if (a->elem_kind != KIV_ELEM_TAGGED) return std::nullopt;
  std::string out;
  out.reserve(a->length);
  const auto* slots = static_cast<const TaggedVal*>(a->data);
  // Keeps the low 8 bits of each slot without looking at its tag: 300 becomes 44 and -1 becomes
  // 255.
  for (uint64_t i = 0; i < a->length; ++i) out.push_back(static_cast<char>(slots[i].payload & 0xFF));
  return out;
}

std::optional<std::vector<std::string>> string_array_texts(const void* arg) {
  if (arg == nullptr) return std::nullopt;
  const ArrayHeader* a = array_arg(arg);
  if (a == nullptr) return std::nullopt;
  std::vector<std::string> out;
  if (a->length == 0) return out;
  if (a->elem_kind != KIV_ELEM_TAGGED || a->data == nullptr) return std::nullopt;
  const auto* slots = static_cast<const TaggedVal*>(a->data);
  for (uint64_t i = 0; i < a->length; ++i) {
    // One element that is not a string rejects the whole array, so callers never see a partial
    // list.
    if (slots[i].tag != KIV_TAG_STRING) return std::nullopt;
    out.emplace_back(string_view_of(payload_ptr<KivString>(&slots[i])));
  }
  return out;
}

std::string system_temp_dir() {
  const char* t = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. Whether the directory exists is not checked.
  if (t != nullptr && *t != '\0') return t;
  return "/tmp";
}

}  // namespace kiv::rt::fs
