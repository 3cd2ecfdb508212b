#pragma once

// How the syntax tree's node types hold their kinds: a std::variant in which a
// kind larger than the small ones sits out of line, in the same arena. A node
// is then as small as its small kinds (names, literals and operators are most
// of a tree), and a large kind costs one pointer more. Read nodes through
// `is`, `as` and `visit`, which see a boxed kind's fields as if they were
// inline; build them through `make_node` and `stored_node`, which box.

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>
#include <variant>

#include "kiv/parse/arena.hpp"

namespace kiv::parse {

// The fields of a large kind, out of line.
template <class T>
struct Boxed {
  T* body = nullptr;
};

inline constexpr std::size_t kInlineNodeBytes = 24;
template <class T>
inline constexpr bool kBoxedKind = sizeof(T) > kInlineNodeBytes;
// How a node kind sits in its node's variant.
template <class T>
using Stored = std::conditional_t<kBoxedKind<T>, Boxed<T>, T>;

template <class T>
const T& unboxed(const T& fields) {
  return fields;
}
template <class T>
const T& unboxed(const Boxed<T>& boxed) {
  return *boxed.body;
}

template <class T, class Variant>
bool stored_is(const Variant& node) {
  return std::holds_alternative<Stored<T>>(node);
}

template <class T, class Variant>
T* stored_as(Variant& node) {
  auto* stored = std::get_if<Stored<T>>(&node);
  if constexpr (kBoxedKind<T>) {
    return stored ? stored->body : nullptr;
  } else {
    return stored;
  }
}

template <class Variant, class F>
decltype(auto) visit_stored(const Variant& node, F&& f) {
  return std::visit([&f](const auto& stored) -> decltype(auto) { return f(unboxed(stored)); }, node);
}

// A node of a small kind N by value; it needs no arena.
template <class NodeT, class N>
NodeT inline_node(const N& fields) {
  static_assert(!kBoxedKind<N>, "a large kind keeps its fields in an arena");
  return NodeT{{}, typename NodeT::Node{std::in_place_type<N>, fields}};
}

// A node of kind N by value, its fields in the arena when N is boxed.
template <class NodeT, class N>
NodeT stored_node(Arena& arena, const N& fields) {
  if constexpr (kBoxedKind<N>) {
    return NodeT{{}, typename NodeT::Node{std::in_place_type<Boxed<N>>, Boxed<N>{arena.make<N>(fields)}}};
  } else {
    return inline_node<NodeT>(fields);
  }
}

// The same node in the arena. The body comes first, so the node is the
// arena's latest allocation, which a list that copies the node in gives back.
template <class NodeT, class N>
NodeT* make_node(Arena& arena, const N& fields) {
  NodeT node = stored_node<NodeT>(arena, fields);
  return new (arena.room<NodeT>()) NodeT(node);
}

// The reading half of every node type, over the variant `node` of `Self`.
template <class Self>
struct NodeAccess {
  template <class T>
  bool is() const {
    return stored_is<T>(self().node);
  }
  template <class T>
  const T* as() const {
    return stored_as<T>(const_cast<Self&>(self()).node);
  }
  template <class T>
  T* as() {
    return stored_as<T>(static_cast<Self&>(*this).node);
  }
  // Calls `f` with the node's fields (`const Call&`, `const Ident&`, …).
  template <class F>
  decltype(auto) visit(F&& f) const {
    return visit_stored(self().node, std::forward<F>(f));
  }

 private:
  const Self& self() const { return static_cast<const Self&>(*this); }
};

}  // namespace kiv::parse
