// ustar header blocks as the archive readers decode them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kiv::rt::tar {

inline constexpr size_t BLOCK = 512;

struct EntryMeta {
  // Names and link targets are the archive's data, never trusted paths:
  // "../x", "a/../../x" and absolute names come through as written.
  std::string name;  // UTF-8, invalid sequences replaced
  uint64_t size = 0;
  uint8_t typeflag = 0;
  std::string link_target;  // of hard ('1') and symbolic ('2') links, UTF-8 as the name
};

inline bool is_link(uint8_t typeflag) { return typeflag == '1' || typeflag == '2'; }

// None for a short block or the all-zero end-of-archive block.
std::optional<EntryMeta> parse_header(const uint8_t* block, size_t n);
uint64_t parse_size(const uint8_t* field, size_t width);
inline uint64_t padding(uint64_t size) { return (BLOCK - size % BLOCK) % BLOCK; }

}  // namespace kiv::rt::tar
