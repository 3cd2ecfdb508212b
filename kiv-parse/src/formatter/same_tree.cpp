// The code of a tree, and its comparison with another tree's without writing
// that one out.
#include "same_tree.hpp"

#include "context.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>
#include <variant>
#include <vector>

#include "kiv/parse/type_printer.hpp"

namespace kiv::parse::fmt {
namespace {

// A block whose statements are all `null` stands for its result.
const Expr* unwrap_null_block(const Expr* e) {
  while (e) {
    auto* b = e->as<Expr::Block>();
    if (!b || !std::all_of(b->stmts.begin(), b->stmts.end(), is_null_stmt)) break;
    e = b->result;
  }
  return e;
}

}  // namespace

// Appends to the code.
class CodeWriter {
 public:
  explicit CodeWriter(TreeCode& code) : code_(code) {}
  ~CodeWriter() { code_.size_ = code_.chunks_.size() * TreeCode::kChunk - static_cast<std::size_t>(end_ - at_); }

  void byte(uint8_t b) {
    if (at_ == end_) next_chunk();
    *at_++ = static_cast<char>(b);
  }
  void put(const void* data, std::size_t size) {
    const char* from = static_cast<const char*>(data);
    while (size > 0) {
      if (at_ == end_) next_chunk();
      const std::size_t n = std::min(size, static_cast<std::size_t>(end_ - at_));
      std::memcpy(at_, from, n);
      at_ += n, from += n, size -= n;
    }
  }
  bool ok() const { return true; }

 private:
  void next_chunk() {
    // Not zeroed: every byte is written before it is read.
    code_.chunks_.push_back(std::unique_ptr<char[]>(new char[TreeCode::kChunk]));
    at_ = code_.chunks_.back().get();
    end_ = at_ + TreeCode::kChunk;
  }

  TreeCode& code_;
  char* at_ = nullptr;
  char* end_ = nullptr;
};

// Follows a code written before, and fails at the first byte that differs.
class CodeReader {
 public:
  explicit CodeReader(const TreeCode& code) : code_(code) {}

  void byte(uint8_t b) {
    if (at_ == end_ && !next_chunk()) return;
    if (static_cast<uint8_t>(*at_) != b) {
      fail();
      return;
    }
    ++at_;
  }
  void put(const void* data, std::size_t size) {
    const char* from = static_cast<const char*>(data);
    while (size > 0) {
      if (at_ == end_ && !next_chunk()) return;
      const std::size_t n = std::min(size, static_cast<std::size_t>(end_ - at_));
      if (std::memcmp(at_, from, n) != 0) {
        fail();
        return;
      }
      at_ += n, from += n, size -= n;
    }
  }
  bool ok() const { return ok_; }
  bool at_end() const { return ok_ && at_ == end_ && next_ == code_.chunks_.size(); }

 private:
  // False, and failed, past the end of the code.
  bool next_chunk() {
    if (!ok_ || next_ == code_.chunks_.size()) {
      fail();
      return false;
    }
    at_ = code_.chunks_[next_].get();
    ++next_;
    const std::size_t before = (next_ - 1) * TreeCode::kChunk;
    end_ = at_ + std::min(TreeCode::kChunk, code_.size_ - before);
    return true;
  }
  // Reading stops here: every later byte meets an empty chunk.
  void fail() {
    ok_ = false;
    at_ = end_ = nullptr;
    next_ = code_.chunks_.size();
  }

  const TreeCode& code_;
  const char* at_ = nullptr;
  const char* end_ = nullptr;
  std::size_t next_ = 0;  // the chunk after the one being read
  bool ok_ = true;
};

namespace {

// Every value is written so that the bytes before it tell what follows: a
// node starts with its kind (0 for none), a list with its length or ends with
// a 0, a text with its length. So two trees write the same bytes exactly when
// they are the same tree.
template <class Sink>
class TreeWriter {
 public:
  explicit TreeWriter(Sink& sink) : out_(sink) {}

  // Statements without the `null` ones, which the formatter drops.
  void stmts(List<Stmt> list) {
    for (const Stmt& s : list) {
      if (!out_.ok()) return;
      list_item(s);
    }
    end_list();
  }
  // The same, one statement at a time.
  void list_item(const Stmt& s) {
    if (!is_null_stmt(s)) stmt(s);
  }
  void end_list() { byte(0); }

 private:
  void byte(uint8_t b) { out_.byte(b); }
  void flag(bool b) { byte(b ? 1 : 0); }
  void number(uint64_t v) {
    if (v < 0x80) return byte(static_cast<uint8_t>(v));
    uint8_t buf[10];
    std::size_t n = 0;
    do {
      const uint8_t low = v & 0x7F;
      v >>= 7;
      buf[n++] = static_cast<uint8_t>(low | (v ? 0x80 : 0));
    } while (v);
    out_.put(buf, n);
  }
  void kind(std::size_t index) { number(index + 1); }
  void text(std::string_view s) {
    number(s.size());
    out_.put(s.data(), s.size());
  }
  void opt_text(const OptName& s) {
    flag(s.has_value());
    if (s) text(*s);
  }
  void names(List<Name> list) {
    number(list.size());
    for (Name n : list) text(n);
  }
  void suffix(std::optional<NumSuffix> s) { byte(pack_num_suffix(s)); }

  void stmt(const Stmt& s) {
    kind(s.node.index());
    s.visit([&](const auto& x) { stmt_node(x); });
  }
  void stmt_node(const Stmt::Val& x) {
    flag(x.exported);
    pattern(x.pattern);
    type(x.ty);
    expr(x.value);
  }
  void stmt_node(const Stmt::Var& x) {
    flag(x.exported);
    text(x.name);
    type(x.ty);
    expr(x.value);
  }
  void stmt_node(const Stmt::TypeDecl& x) {
    flag(x.exported);
    text(x.name);
    names(x.type_params);
    type(x.ty);
  }
  void stmt_node(const Stmt::Import& x) {
    text(x.path);
    number(x.bindings.size());
    for (const ImportBinding& b : x.bindings) {
      text(b.name);
      opt_text(b.alias);
    }
  }
  void stmt_node(const Stmt::ForeignImport& x) {
    text(x.library);
    number(x.bindings.size());
    for (const ForeignBinding& b : x.bindings) {
      text(b.name);
      type(b.ty);
    }
  }
  void stmt_node(const Stmt::Replace& x) {
    text(x.name);
    expr(x.value);
  }
  void stmt_node(const Stmt::ExprStmt& x) { expr(x.expr); }

  void types(List<TypeExpr*> list) {
    number(list.size());
    for (const TypeExpr* t : list) type(t);
  }
  void type(const TypeExpr* t) {
    if (!t) return byte(0);
    kind(t->node.index());
    t->visit([&](const auto& x) { type_node(x); });
  }
  void type_node(const TypeExpr::Named& x) { text(x.name); }
  void type_node(const TypeExpr::Generic& x) {
    text(x.name);
    types(x.args);
  }
  void type_node(const TypeExpr::Array& x) { type(x.element); }
  void type_node(const TypeExpr::Tuple& x) { types(x.elements); }
  void type_node(const TypeExpr::Union& x) { types(x.members); }
  void type_node(const TypeExpr::Intersection& x) { types(x.members); }
  void type_node(const TypeExpr::Function& x) {
    types(x.params);
    type(x.result);
  }
  void type_node(const TypeExpr::Record& x) {
    number(x.fields.size());
    for (const TypeRecordField& f : x.fields) {
      text(f.key);
      type(f.ty);
    }
  }
  void type_node(const TypeExpr::IndexSignature& x) {
    type(x.key);
    type(x.value);
  }
  void type_node(const TypeExpr::StringLiteral& x) { text(x.text); }
  void type_node(const TypeExpr::IntLiteral& x) { number(std::bit_cast<uint64_t>(x.value)); }
  void type_node(const TypeExpr::KeyOf& x) { type(x.operand); }
  void type_node(const TypeExpr::IndexedAccess& x) {
    type(x.object);
    type(x.index);
  }

  void pattern(const Pattern* p) {
    flag(p != nullptr);
    if (!p) return;
    // A name prints as itself; only other patterns need printing to compare.
    if (auto* b = p->as<Pattern::Binding>()) return text(b->name);
    text(format_pattern(*p));
  }

  void exprs(List<Expr> list) {
    number(list.size());
    for (const Expr& e : list) expr(&e);
  }
  // Operators, calls, members and indexing write their first operand right after
  // their head, so a chain of them (`1 + 1 + … + 1`, `f()()…()`) is a chain of
  // first operands as deep as it is long. Its heads are written on the way down
  // and what follows each first operand on the way back up: no stack frame per link.
  // The links wait in one stack that every nested chain shares, above the
  // entries of the chains it is nested in.
  void expr(const Expr* e) {
    const std::size_t base = links_.size();
    for (bool linked = true; linked;) {
      if (!out_.ok()) {
        links_.resize(base);
        return;
      }
      e = unwrap_null_block(e);
      if (!e) {
        byte(0);
        break;
      }
      kind(e->node.index());
      linked = false;
      e->visit([&](const auto& x) {
        if constexpr (requires { first_operand(x); }) {
          head(x);
          links_.push_back(e);
          e = first_operand(x);
          linked = true;
        } else {
          expr_node(x);
        }
      });
    }
    // By index: what a link's rest writes may push above it and grow the stack.
    for (std::size_t i = links_.size(); i-- > base && out_.ok();)
      links_[i]->visit([&](const auto& x) {
        if constexpr (requires { first_operand(x); }) rest(x);
      });
    links_.resize(base);
  }

  void expr_node(const Expr::IntLit& x) {
    number(std::bit_cast<uint64_t>(x.value));
    suffix(x.suffix);
  }
  void expr_node(const Expr::FloatLit& x) {
    number(std::bit_cast<uint64_t>(x.value));
    suffix(x.suffix);
  }
  void expr_node(const Expr::StringLit& x) { text(x.value); }
  void expr_node(const Expr::BoolLit& x) { flag(x.value); }
  void expr_node(const Expr::NullLit&) {}
  void expr_node(const Expr::Ident& x) { text(x.name); }
  void expr_node(const Expr::InterpString& x) {
    number(x.parts.size());
    for (const StringPart& p : x.parts) {
      byte(static_cast<uint8_t>(p.kind));
      if (p.kind == StringPart::Kind::Literal) text(p.text);
      else expr(p.expr);
    }
  }
  // The links of a chain: the head written before the first operand, the first
  // operand, and the rest written after it.
  void head(const Expr::Binary& x) { byte(static_cast<uint8_t>(x.op)); }
  static const Expr* first_operand(const Expr::Binary& x) { return x.left; }
  void rest(const Expr::Binary& x) { expr(x.right); }

  void head(const Expr::Coalesce&) {}
  static const Expr* first_operand(const Expr::Coalesce& x) { return x.left; }
  void rest(const Expr::Coalesce& x) { expr(x.right); }

  void head(const Expr::Unary& x) { byte(static_cast<uint8_t>(x.op)); }
  static const Expr* first_operand(const Expr::Unary& x) { return x.operand; }
  void rest(const Expr::Unary&) {}

  void head(const Expr::Call& x) { flag(x.trailing_comma); }
  static const Expr* first_operand(const Expr::Call& x) { return x.callee; }
  void rest(const Expr::Call& x) { exprs(x.args); }

  void head(const Expr::Member& x) {
    text(x.name);
    flag(bool(x.args));
  }
  static const Expr* first_operand(const Expr::Member& x) { return x.object; }
  void rest(const Expr::Member& x) {
    if (!x.args) return;
    flag(x.trailing_comma);
    exprs(*x.args);
  }

  void head(const Expr::Index&) {}
  static const Expr* first_operand(const Expr::Index& x) { return x.object; }
  void rest(const Expr::Index& x) { expr(x.index); }

  void expr_node(const Expr::If& x) {
    expr(x.condition);
    expr(x.then_branch);
    expr(x.else_branch);
  }
  void expr_node(const Expr::Match& x) {
    expr(x.subject);
    number(x.arms.size());
    for (const MatchArm& arm : x.arms) {
      byte(static_cast<uint8_t>(arm.head.kind));
      pattern(arm.head.pattern);
      expr(arm.guard);
      expr(arm.body);
    }
  }
  void expr_node(const Expr::Block& x) {
    stmts(x.stmts);
    expr(x.result);
  }
  void expr_node(const Expr::Lambda& x) {
    names(x.type_params);
    number(x.params.size());
    for (const Param& p : x.params) {
      pattern(p.pattern);
      type(p.ty);
      expr(p.default_value);
    }
    type(x.return_type);
    expr(x.body);
  }
  void expr_node(const Expr::Object& x) {
    number(x.fields.size());
    for (const ObjectField& f : x.fields) {
      byte(static_cast<uint8_t>(f.kind));
      expr(f.key);
      expr(f.value);
    }
  }
  void expr_node(const Expr::Array& x) {
    number(x.elements.size());
    for (const ArrayElement& el : x.elements) {
      byte(static_cast<uint8_t>(el.kind));
      expr(el.expr);
    }
  }
  void expr_node(const Expr::Assign& x) {
    text(x.name);
    expr(x.value);
  }
  void expr_node(const Expr::IndexAssign& x) {
    expr(x.object);
    expr(x.index);
    expr(x.value);
  }
  void expr_node(const Expr::Is& x) {
    pattern(x.pattern);
    expr(x.value);
  }
  void expr_node(const Expr::Has& x) {
    pattern(x.pattern);
    expr(x.value);
  }
  void expr_node(const Expr::Tuple& x) { exprs(x.elements); }

  Sink& out_;
  std::vector<const Expr*> links_;
};

}  // namespace

TreeCode::TreeCode(const Program& program) {
  CodeWriter sink(*this);
  TreeWriter<CodeWriter>(sink).stmts(program.stmts);
}

TreeCode::TreeCode(std::span<const Stmt* const> stmts) {
  CodeWriter sink(*this);
  TreeWriter<CodeWriter> writer(sink);
  for (const Stmt* s : stmts) writer.list_item(*s);
  writer.end_list();
}

bool TreeCode::matches(const Program& program) const {
  CodeReader sink(*this);
  TreeWriter<CodeReader>(sink).stmts(program.stmts);
  return sink.at_end();
}

struct TreeCode::Follower::State {
  explicit State(const TreeCode& code) : reader(code), writer(reader) {}
  CodeReader reader;
  TreeWriter<CodeReader> writer;
};

TreeCode::Follower::Follower(const TreeCode& code) : state_(std::make_unique<State>(code)) {}

TreeCode::Follower::~Follower() = default;

bool TreeCode::Follower::statement(const Stmt& s) {
  if (state_->reader.ok()) state_->writer.list_item(s);
  return state_->reader.ok();
}

bool TreeCode::Follower::at_end() {
  state_->writer.end_list();
  return state_->reader.at_end();
}

bool same_tree(const Program& a, const Program& b) { return TreeCode(a).matches(b); }

}  // namespace kiv::parse::fmt
