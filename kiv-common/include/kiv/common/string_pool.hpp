#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace kiv {

// Owns UTF-8 texts handed out as string_views. Views stay valid while the pool
// (or whatever it was moved into) lives: storage is in blocks that never move.
class StringPool {
 public:
  StringPool() = default;
  StringPool(StringPool&&) noexcept = default;
  StringPool& operator=(StringPool&&) noexcept = default;
  StringPool(const StringPool&) = delete;
  StringPool& operator=(const StringPool&) = delete;

  // Copies the text; equal texts share one copy.
  std::string_view intern(std::string_view text);
  // The same, also giving the text's number: the texts interned in a pool are
  // numbered 0, 1, 2, … in the order each was first interned. `fresh` when
  // this call interned it. The empty text has no number and is not interned.
  struct Numbered {
    std::string_view text;
    uint32_t number = 0;
    bool fresh = false;
  };
  Numbered intern_numbered(std::string_view text);
  // Copies the text without looking for an equal one (for texts rarely repeated).
  std::string_view store(std::string_view text);
  // Takes over the other pool's storage, so views into it stay valid here.
  void absorb(StringPool&& other);
  // Room to intern about `texts` distinct texts before the table grows: each
  // growth moves every slot into fresh memory.
  void reserve(std::size_t texts);

 private:
  char* allocate(std::size_t size);
  void grow_table();
  void rehash(std::size_t slots);

  std::vector<std::unique_ptr<char[]>> blocks_;
  char* cursor_ = nullptr;
  std::size_t left_ = 0;
  // Open-addressing table of interned texts (power-of-two size, linear probing).
  // Each slot keeps its text's hash, so probes and growth rarely touch the text.
  // An interned text's number sits in the four bytes before it, not in its
  // slot: the table has twice as many slots as texts.
  struct Slot {
    const char* data = nullptr;
    uint32_t size = 0;
    uint32_t hash = 0;
  };
  std::vector<Slot> table_;
  std::size_t table_used_ = 0;
};

}  // namespace kiv
