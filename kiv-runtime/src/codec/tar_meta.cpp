/*
 * Turns the decoded fields of a tar entry into a runtime map. make_meta_object allocates the map,
 * fills it through fill_meta and boxes it. fill_meta sets the name and leaves the rest to
 * fill_meta_tail, which also works alone on a map whose name is set separately.
 */
#include "codec/tar_meta.hpp"

#include "kiv/runtime/maps.h"
#include "rt/map.hpp"
#include "rt/string.hpp"
#include "rt/tagged.hpp"

namespace kiv::rt::tar {

namespace {
// The type flag byte read as a Latin-1 character; NUL reads as "0".
std::string typeflag_text(uint8_t b) {
  if (b == 0) return "0";
  if (b < 0x80) return std::string(1, static_cast<char>(b));
  // Bytes from 0x80 up take two UTF-8 bytes: 0xE9 becomes 0xC3 0xA9.
  std::string s;
  s.push_back(static_cast<char>(0xC0 | (b >> 6)));
  s.push_back(static_cast<char>(0x80 | (b & 0x3F)));
  return s;
}
}  // namespace

void fill_meta(KivMap* map, std::string_view name, uint64_t size, uint8_t typeflag, std::string_view link_target) {
  map_set_text(map, "name", name);
  fill_meta_tail(map, size, typeflag, link_target);
}

void fill_meta_tail(KivMap* map, uint64_t size, uint8_t typeflag, std::string_view link_target) {
  map_set_owned(map, "size", TaggedVal{KIV_TAG_INT64, {}, size});
  map_set_text(map, "typeflag", typeflag_text(typeflag));
  map_set_owned(map, "isDir", TaggedVal{KIV_TAG_BOOLEAN, {}, typeflag == '5' ? 1u : 0u});
  // Other entries get no "linkname" key, even when link_target is non-empty.
  if (is_link(typeflag)) map_set_text(map, "linkname", link_target);
}

TaggedVal* make_meta_object(const EntryMeta& meta) {
  KivMap* map = kiv_map_alloc_mixed(8, 0);
  fill_meta(map, meta.name, meta.size, meta.typeflag, meta.link_target);
  return alloc_tagged(KIV_TAG_MAP, ptr_payload(map));
}

}  // namespace kiv::rt::tar
