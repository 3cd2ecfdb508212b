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
  // The interned text numbered `number`; empty past the last.
  std::string_view text_of(uint32_t number) const {
    return number < texts_.size() ? texts_[number] : std::string_view();
  }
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
  // Open-addressing table of interned texts (power-of-two size, linear
  // probing, twice as many slots as texts). A slot is eight bytes, the text's
  // hash and its number plus one (0: empty), so probes and growth rarely touch
  // the text; the texts themselves are listed by number.
  struct Slot {
    uint32_t hash = 0;
    uint32_t entry = 0;
  };
  std::vector<Slot> table_;
  std::vector<std::string_view> texts_;
};

}  // namespace kiv
