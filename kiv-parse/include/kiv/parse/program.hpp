#pragma once

#include <string_view>

#include "kiv/common/span.hpp"
#include "kiv/common/string_pool.hpp"
#include "kiv/parse/arena.hpp"
#include "kiv/parse/syntax.hpp"

namespace kiv::parse {

// One parsed source text. Owns every node (arena) and every name (pool);
// dropping it frees the whole tree. Movable, not copyable.
struct Program {
  Arena arena;
  StringPool strings;
  List<Stmt> stmts;
  Span span{0, 0, 0};

  Program() = default;
  Program(Program&&) noexcept = default;
  Program& operator=(Program&&) noexcept = default;

  template <class T, class... Args>
  T* make(Args&&... args) {
    return arena.make<T>(std::forward<Args>(args)...);
  }
  std::string_view name(std::string_view text) { return strings.intern(text); }
};

}  // namespace kiv::parse
