// The metadata object of a tar entry, shared by the archive readers.
#pragma once

#include <string_view>

#include "kiv/runtime/values.h"
#include "codec/tar_format.hpp"

namespace kiv::rt::tar {

// Fills a map with "name", "size", "typeflag" and "isDir", and for a link
// entry "linkname", its target.
void fill_meta(KivMap* map, std::string_view name, uint64_t size, uint8_t typeflag, std::string_view link_target);
// Sets the part after "name".
void fill_meta_tail(KivMap* map, uint64_t size, uint8_t typeflag, std::string_view link_target);
// A new map value (tag 20) with the metadata object.
TaggedVal* make_meta_object(const EntryMeta& meta);

}  // namespace kiv::rt::tar
