#include "kiv/lsp/features/call_site.hpp"

#include <cstdint>
#include <vector>

#include "features/declaration_walk.hpp"
#include "features/source_scan.hpp"
#include "kiv/common/plain_vector.hpp"

namespace kiv::lsp {
namespace {

// Whether the parenthesis at `paren` (a byte index) is still open at `cursor`.
bool open_until(std::string_view text, std::size_t paren, std::size_t cursor) {
  SourceScan scan;
  bool open = true;
  for_each_char(text, paren, cursor, [&](char c) {
    if (scan.step(c) && scan.depth == 0) open = false;
    return open;
  });
  return open;
}

void check_call(const parse::Expr::Call& call, std::string_view text, const LineIndex& index, uint32_t cursor,
                std::optional<EnclosingCall>& found) {
  uint32_t p = call.span.start;
  if (p >= index.char_count() || p >= cursor) return;
  std::size_t paren = index.byte_of(p);
  if (text[paren] != '(') return;
  auto* callee = call.callee->as<parse::Expr::Ident>();
  if (!callee) return;
  // The partner at `close` bounds the call: p < cursor <= close. Scanning stops at the
  // cursor, so only a partner before it excludes the call.
  if (!open_until(text, paren, index.byte_of(cursor))) return;
  found = EnclosingCall{callee->span, p + 1};
}

}  // namespace

// The walk keeps its pending work on the heap (a chain of calls is as deep as it is
// long). A task is an expression to enter, or a call to check once its arguments and
// callee have been walked; the last call that holds the cursor wins. A task is the
// expression's address with the bit its alignment leaves clear saying which, so a
// level of a chain costs one word.
void find_enclosing_call(const parse::Expr& root, std::string_view text, const LineIndex& index, uint32_t cursor,
                         std::optional<EnclosingCall>& found) {
  using E = parse::Expr;
  constexpr uintptr_t kCheck = 1;
  static_assert(alignof(E) >= 2);
  PlainVector<uintptr_t> tasks;
  tasks.push_back(reinterpret_cast<uintptr_t>(&root));
  std::vector<const E*> children;  // one expression's, in walk order
  auto walk = [&](const E* child) {
    if (child) children.push_back(child);
  };
  while (!tasks.empty()) {
    const uintptr_t task = tasks.back();
    tasks.pop_back();
    const E& expr = *reinterpret_cast<const E*>(task & ~kCheck);
    if (task & kCheck) {
      check_call(*expr.as<E::Call>(), text, index, cursor, found);
      continue;
    }
    children.clear();
    if (auto* b = expr.as<E::Binary>()) {
      walk(b->left), walk(b->right);
    } else if (auto* i = expr.as<E::Index>()) {
      walk(i->object), walk(i->index);
    } else if (auto* u = expr.as<E::Unary>()) {
      walk(u->operand);
    } else if (auto* call = expr.as<E::Call>()) {
      tasks.push_back(task | kCheck);
      for (const E& arg : call->args) walk(&arg);
      walk(call->callee);
    } else if (auto* m = expr.as<E::Member>()) {
      walk(m->object);
      if (m->args)
        for (const E& arg : *m->args) walk(&arg);
    } else if (auto* f = expr.as<E::If>()) {
      walk(f->condition), walk(f->then_branch), walk(f->else_branch);
    } else if (auto* match = expr.as<E::Match>()) {
      walk(match->subject);
      for (const auto& arm : match->arms) walk(arm.body);
    } else if (auto* block = expr.as<E::Block>()) {
      for (const parse::Stmt& stmt : block->stmts) walk(declaration_expr(stmt));
      walk(block->result);
    } else if (auto* lambda = expr.as<E::Lambda>()) {
      walk(lambda->body);
    } else if (auto* assign = expr.as<E::Assign>()) {
      walk(assign->value);
    }
    for (auto it = children.rbegin(); it != children.rend(); ++it) tasks.push_back(reinterpret_cast<uintptr_t>(*it));
  }
}

std::optional<EnclosingCall> enclosing_call(const parse::List<parse::Stmt>& stmts, std::string_view text,
                                            const LineIndex& index, uint32_t cursor) {
  std::optional<EnclosingCall> found;
  for (const parse::Stmt& stmt : stmts)
    if (const parse::Expr* expr = declaration_expr(stmt)) find_enclosing_call(*expr, text, index, cursor, found);
  return found;
}

uint32_t active_parameter(std::string_view text, const LineIndex& index, uint32_t args_start, uint32_t cursor,
                          std::size_t params) {
  uint32_t commas = 0;
  SourceScan scan;
  for_each_char(text, index.byte_of(args_start), index.byte_of(cursor), [&](char c) {
    if (scan.step(c) && scan.depth == 0 && c == ',') ++commas;
    return true;
  });
  uint32_t last = params == 0 ? 0 : uint32_t(params - 1);
  return std::min(commas, last);
}

}  // namespace kiv::lsp
