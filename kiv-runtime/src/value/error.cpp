// Error values: maps {"type": "error", "message": text}.
#include <cstring>
#include <mutex>
#include <utility>

#include "rt/map.hpp"
#include "rt/record.hpp"
#include "rt/string.hpp"
#include "rt/tagged.hpp"

namespace kiv::rt {

namespace {

// Builds error values as boxed maps and recognises them again in map or record form. The key
// strings are created once and shared by every error. Both constructors start from error_map, and
// the decode variant adds a path before boxing. Recognition rests on the "type" entry alone, so
// the message is not examined.
struct ErrorKeys {
  KivString* type;
  KivString* error;
  KivString* message;
  KivString* path;
};

// Immortal, so every thread may share them.
const ErrorKeys& error_keys() {
  // Initialising a local static is thread-safe in C++, so concurrent first callers still build one
  // set of keys.
  static const ErrorKeys keys{make_immortal_string("type"), make_immortal_string("error"),
                              make_immortal_string("message"), make_immortal_string("path")};
  return keys;
}

// Takes no count of its own, so the string must outlive the slot.
TaggedVal string_slot(KivString* s) { return TaggedVal{KIV_TAG_STRING, {}, ptr_payload(s)}; }

KivMap* error_map(std::string_view message) {
  const ErrorKeys& k = error_keys();
  KivMap* m = kiv_map_alloc_mixed(3, 0);
  TaggedVal type = string_slot(k.error);
  kiv_map_set(m, k.type, &type);
  // Has to stay alive through the kiv_map_set below, because msg only borrows its pointer.
  OwnedString text(message);
  TaggedVal msg = string_slot(text.get());
  kiv_map_set(m, k.message, &msg);
  return m;
}

bool is_error_text(const TaggedVal* v) {
  return v != nullptr && v->tag == KIV_TAG_STRING && v->payload != 0 &&
         string_view_of(payload_ptr<KivString>(v)) == "error";
}

// Only a first field named "type" makes a record an error value: a record
// that merely carries such a field further on is ordinary data.
bool record_says_error(const SealedRecord* r) {
  bool found = false, first = true;
  named_desc_for_each(r->named_desc, [&](const NamedField& f) {
    // std::exchange returns the old flag and clears it, so every field after the first leaves
    // here, whatever the first was called.
    if (!std::exchange(first, false) || f.name != "type") return;
    TaggedVal* value = box_field_value(r, f.offset, f.tag);
    // Read the answer before the release, which may free the string being compared.
    found = is_error_text(value);
    kiv_tagged_release(value);
  });
  return found;
}

}  // namespace

TaggedVal* make_error_tagged(const char* message, std::size_t len) { return kiv_box_map(error_map({message, len})); }

TaggedVal* make_decode_error(const char* message, std::size_t len, const char* path, std::size_t path_len) {
  KivMap* m = error_map({message, len});
  OwnedString p(std::string_view{path, path_len});
  TaggedVal slot = string_slot(p.get());
  kiv_map_set(m, error_keys().path, &slot);
  return kiv_box_map(m);
}

bool is_error_value(const TaggedVal* v) {
  if (v == nullptr || v->payload == 0) return false;
  if (v->tag == KIV_TAG_RECORD) return record_says_error(payload_ptr<SealedRecord>(v));
  if (v->tag != KIV_TAG_MAP) return false;
  // 4 is the byte length of "type". The entry found still belongs to the map, so it is not
  // released, unlike the box made for a record field.
  return is_error_text(kiv_map_get_bytes(payload_ptr<KivMap>(v), reinterpret_cast<const std::uint8_t*>("type"), 4));
}

}  // namespace kiv::rt
