// Walks over the tree alone: shape predicates, comment anchors and hugged bodies.
#include <algorithm>
#include <vector>

#include "context.hpp"
#include "kiv/parse/walk.hpp"

namespace kiv::parse::fmt {

// No match or block anywhere below. The nodes still to look at wait on the
// heap, not the stack: a chain of calls is as deep as it is long. The list is
// kept for the thread's next question, unless one long chain grew it large.
bool is_inline_safe(const Expr& e) {
  constexpr std::size_t kPendingWorthKeeping = 4096;
  thread_local std::vector<const Expr*> pending;
  pending.clear();
  pending.push_back(&e);
  bool safe = true;
  while (safe && !pending.empty()) {
    const Expr& next = *pending.back();
    pending.pop_back();
    if (next.is<Expr::Match>() || next.is<Expr::Block>()) safe = false;
    else if (!next.is<Expr::InterpString>())  // its holes print as written
      for_each_child(next, [](const Expr& child, ChildRole) { pending.push_back(&child); });
  }
  if (pending.capacity() > kPendingWorthKeeping) std::vector<const Expr*>().swap(pending);
  return safe;
}

bool reaches_call(const Expr& e) {
  if (e.is<Expr::Call>() || e.is<Expr::Member>()) return true;
  if (auto* b = e.as<Expr::Binary>()) return reaches_call(*b->left) || reaches_call(*b->right);
  if (auto* c = e.as<Expr::Coalesce>()) return reaches_call(*c->left) || reaches_call(*c->right);
  if (auto* i = e.as<Expr::Index>()) return reaches_call(*i->object) || reaches_call(*i->index);
  if (auto* u = e.as<Expr::Unary>()) return reaches_call(*u->operand);
  if (auto* t = e.as<Expr::Is>()) return reaches_call(*t->value);
  if (auto* h = e.as<Expr::Has>()) return reaches_call(*h->value);
  return false;
}

const Expr* left_operand(const Expr& e) {
  if (auto* b = e.as<Expr::Binary>()) return b->left;
  if (auto* c = e.as<Expr::Coalesce>()) return c->left;
  if (auto* i = e.as<Expr::Index>()) return i->object;
  if (auto* t = e.as<Expr::Is>()) return t->value;
  if (auto* h = e.as<Expr::Has>()) return h->value;
  if (auto* call = e.as<Expr::Call>()) return call->callee;
  if (auto* m = e.as<Expr::Member>()) return m->object;
  return nullptr;
}

const Expr& leftmost_operand(const Expr& e) {
  const Expr* cur = &e;
  while (const Expr* left = left_operand(*cur)) cur = left;
  return *cur;
}

uint32_t leftmost_start(const Expr& e) { return leftmost_operand(e).span().start; }

uint32_t LeftmostStarts::of(const Expr& e) {
  // A node its text begins with needs no entry: the operands of a long chain
  // are mostly such.
  if (!left_operand(e)) return e.span().start;
  path_.clear();
  const Expr* cur = &e;
  uint32_t start = 0;
  for (;;) {
    if (auto it = known_.find(cur); it != known_.end()) {
      start = it->second;
      break;
    }
    path_.push_back(cur);
    const Expr* left = left_operand(*cur);
    if (!left) {
      start = cur->span().start;
      break;
    }
    cur = left;
  }
  // The nodes at the spine stride keep the start.
  for (std::size_t i = path_.size(); i >= kSpineStride; i -= kSpineStride)
    known_.emplace(path_[i - kSpineStride], start);
  return start;
}

uint32_t stmt_key(const Stmt& s) {
  if (auto* x = s.as<Stmt::ExprStmt>()) return x->expr->span().start;
  return s.span().start;
}

uint32_t stmt_head(const Stmt& s) {
  if (auto* x = s.as<Stmt::ExprStmt>()) return leftmost_start(*x->expr);
  return s.span().start;
}

bool is_null_stmt(const Stmt& s) {
  auto* x = s.as<Stmt::ExprStmt>();
  return x && x->expr && x->expr->is<Expr::NullLit>();
}

uint32_t rightmost_end(const Expr& e) {
  const Expr* right = &e;
  for (;;) {
    if (auto* b = right->as<Expr::Binary>()) right = b->right;
    else if (auto* c = right->as<Expr::Coalesce>()) right = c->right;
    else break;
  }
  return right->span().end;
}

std::pair<uint32_t, uint32_t> expr_extent(const Expr& e) { return {leftmost_start(e), rightmost_end(e)}; }

bool in_paren_postfix(const Expr& e) {
  return e.is<Expr::Binary>() || e.is<Expr::Coalesce>() || e.is<Expr::Unary>() || e.is<Expr::If>() ||
         e.is<Expr::Match>() || e.is<Expr::Block>() || e.is<Expr::Lambda>() || e.is<Expr::Assign>() ||
         e.is<Expr::IndexAssign>() || e.is<Expr::Is>() || e.is<Expr::Has>();
}

// ---- comment anchors -------------------------------------------------------

namespace {

class AnchorWalk {
 public:
  std::vector<Anchor> anchors;
  LeftmostStarts leftmost;

  void of_expr(const Expr& e) { expr(e); }

  void stmt(const Stmt& s) {
    Span sp = s.span();
    // The empty null the parser puts where a stray dedent stood prints nothing,
    // so a comment above it belongs to the statement after it.
    if (is_null_stmt(s) && sp.empty()) return;
    add_statement(sp, stmt_head(s));
    if (auto* v = s.as<Stmt::Val>()) expr(*v->value);
    else if (auto* var = s.as<Stmt::Var>()) expr(*var->value);
    else if (auto* r = s.as<Stmt::Replace>()) expr(*r->value);
    else if (auto* x = s.as<Stmt::ExprStmt>()) expr(*x->expr);
    else if (auto* f = s.as<Stmt::ForeignImport>())
      for (const ForeignBinding& b : f->bindings) add(b.span, true);
  }

 private:
  void add(Span s, bool single_line) { anchors.push_back({s.start, s.end, single_line, false, s.start}); }
  void add(const Expr& e, bool single_line) {
    Span s = e.span();
    anchors.push_back({s.start, s.end, single_line, false, std::min(s.start, leftmost.of(e))});
  }
  void add_statement(Span s, uint32_t head) {
    anchors.push_back({s.start, s.end, true, true, std::min(s.start, head)});
  }

  static bool branch_single_line(const Expr& e) {
    if (!is_inline_safe(e)) return false;
    if (auto* a = e.as<Expr::Array>()) {
      int calls = 0;
      for (const ArrayElement& el : a->elements) calls += reaches_call(*el.expr);
      if (a->elements.size() >= 2 && calls >= 2) return false;
    }
    return true;
  }

  void block(const Expr::Block& b) {
    for (const Stmt& s : b.stmts) stmt(s);
    // The result prints on a line of its own, as a statement does.
    add_statement(b.result->span(), leftmost.of(*b.result));
    expr(*b.result);
  }

  // If chains, blocks, lambdas and arrays anchor their parts; every other
  // node only passes the walk on (arm guards and parameter defaults excepted).
  void expr(const Expr& e) {
    if (auto* n = e.as<Expr::If>()) return if_chain(*n);
    if (auto* n = e.as<Expr::Block>()) return block(*n);
    if (auto* n = e.as<Expr::Lambda>()) return lambda(*n);
    if (auto* n = e.as<Expr::Array>()) return array(*n);
    for_each_child(e, [this](const Expr& child, ChildRole role) {
      if (role == ChildRole::Part) expr(child);
    });
  }

  void if_chain(const Expr::If& n) {
    expr(*n.condition);
    const Expr::If* cur = &n;
    for (;;) {
      add(*cur->then_branch, branch_single_line(*cur->then_branch));
      expr(*cur->then_branch);
      const Expr* e = cur->else_branch;
      if (auto* next = e->as<Expr::If>()) {
        expr(*next->condition);
        cur = next;
        continue;
      }
      add(*e, branch_single_line(*e));
      expr(*e);
      break;
    }
  }
  void lambda(const Expr::Lambda& n) {
    if (auto* b = n.body->as<Expr::Block>()) {
      block(*b);
      return;
    }
    add(*n.body, !(n.body->is<Expr::If>() || n.body->is<Expr::Match>()));
    expr(*n.body);
  }
  void array(const Expr::Array& n) {
    for (const ArrayElement& el : n.elements) {
      add(*el.expr, branch_single_line(*el.expr));
      expr(*el.expr);
    }
  }
};

void walk_hugged(const Expr& e, uint32_t root, bool flag, HuggedBodies& out) {
  List<Expr> args;
  if (auto* c = e.as<Expr::Call>()) args = c->args;
  else if (auto* m = e.as<Expr::Member>(); m && m->args) args = *m->args;
  if (!args.empty()) {
    const Expr& last = args[args.size() - 1];
    if (auto* l = last.as<Expr::Lambda>(); l && (l->body->is<Expr::Object>() || l->body->is<Expr::Array>())) {
      uint32_t start = l->body->span().start;
      out.rekey[start] = root;
      if (flag) out.set.insert(start);
    }
    for (const Expr& a : args) {
      auto* l = a.as<Expr::Lambda>();
      walk_hugged(l ? *l->body : a, root, flag, out);
    }
    return;
  }
  if (auto* arr = e.as<Expr::Array>())
    for (const ArrayElement& el : arr->elements) walk_hugged(*el.expr, el.expr->span().start, false, out);
}

}  // namespace

std::vector<Anchor> collect_anchors(const List<Stmt>& stmts) {
  AnchorWalk walk;
  for (const Stmt& s : stmts) {
    walk.stmt(s);
    // No spine runs from one statement into the next: what the memo holds of
    // this one would only make the next one's lookups slower.
    walk.leftmost.clear();
  }
  // The walk meets nearly all anchors in order already.
  auto by_start = [](const Anchor& a, const Anchor& b) { return a.start < b.start; };
  if (!std::is_sorted(walk.anchors.begin(), walk.anchors.end(), by_start))
    std::stable_sort(walk.anchors.begin(), walk.anchors.end(), by_start);
  return std::move(walk.anchors);
}

bool has_anchor_before_start(const Expr& e) {
  uint32_t start = e.span().start;
  if (leftmost_start(e) >= start) return false;
  AnchorWalk walk;
  walk.of_expr(e);
  for (const Anchor& a : walk.anchors)
    if (a.start < start) return true;
  return false;
}

HuggedBodies collect_hugged_bodies(const List<Stmt>& stmts) {
  HuggedBodies out;
  for (const Stmt& s : stmts) {
    const Expr* root = nullptr;
    uint32_t pos = s.span().start;
    if (auto* v = s.as<Stmt::Val>()) root = v->value;
    else if (auto* var = s.as<Stmt::Var>()) root = var->value;
    else if (auto* r = s.as<Stmt::Replace>()) root = r->value;
    else if (auto* x = s.as<Stmt::ExprStmt>()) root = x->expr, pos = x->expr->span().start;
    if (root) walk_hugged(*root, pos, true, out);
  }
  return out;
}

}  // namespace kiv::parse::fmt
