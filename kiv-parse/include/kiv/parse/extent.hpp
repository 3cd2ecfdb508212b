#pragma once

// The full extent of an expression: its own spans joined with those of every
// node below it. Binary, Unary, `is` and a few more keep only their
// operator's span, and a compound's own span may start after a child that is
// itself such a node, so the extent is the union over the whole subtree.
// Brackets around an expression are not in the tree and not in its extent.

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "kiv/parse/syntax.hpp"

namespace kiv::parse {

// The extents of any number of expressions of one tree. Each subtree is
// measured once and kept, so asking for every node of a tree costs its size:
// a chain of N calls holds N nested extents, each as long as the chain. No
// recursion either, since such a chain is as deep as it is long.
class Extents {
 public:
  // The union of the expression's full span and the spans below it; spans
  // that are empty at offset 0 (nodes the parser made up) add nothing.
  Span of(const Expr& expr);

 private:
  struct Pending {
    const Expr* expr;
    bool expanded;
  };
  std::unordered_map<const Expr*, Span> known_;
  std::vector<Pending> stack_;
};

// One expression's extent; a walk that asks for many keeps an Extents.
Span full_extent(const Expr& expr);

// The extent of each expression that the walk over parts reaches from `root`:
// the root, and below each expression reached its children in the Part role
// and the values of its block's statements (guards, parameter defaults and
// pattern literals are measured but not reported). `visit(expr, extent, order)`
// comes once the extents below `expr` are known, children before their parent;
// `order` is the expression's place in that walk taken in pre-order, 0 for the
// root. Nothing is kept per expression, only the pending work of the path
// being walked, so a walk that needs each extent once needs no Extents.
void for_each_part_extent(const Expr& root, const std::function<void(const Expr&, Span, uint32_t)>& visit);

}  // namespace kiv::parse
