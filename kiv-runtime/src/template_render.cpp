// Template renderer: statements and expressions over the JSON context, with
// block inheritance, includes and macros.
#include <algorithm>
#include <cmath>
#include <optional>

#include "template_engine.hpp"

namespace kiv::rt::tmpl {

struct Frame {
  std::map<std::string, Value> vars;
};

namespace {

using json::Doc;
using json::Kind;

// Makes a pointer with no owner, so copying it keeps nothing alive. The document must outlive
// every value that refers to it, as the context does during a render.
std::shared_ptr<const Doc> borrowed(const Doc* d) { return std::shared_ptr<const Doc>(std::shared_ptr<const Doc>(), d); }

// Copies the whole document out of the value, since lists and mappings hold their parts by value.
// An undefined value becomes a default Doc instead of failing.
Doc to_doc(const Value& v) {
  if (v.kind == Value::Kind::Doc) return v.d();
  if (v.kind == Value::Kind::Macro) render_fail("a macro cannot be stored in a value");
  return Doc{};
}

Value int_value(std::int64_t v) { return Value::of(Doc::make_int(v)); }

Value float_value(double v) {
  // Stops infinities and NaN at the point where arithmetic produces them, so they do not travel on
  // into later expressions.
  if (!std::isfinite(v)) render_fail("float result out of range");
  return Value::of(Doc::make_double(v));
}

// Walks the statement tree of a template, appending text to an output string. Expressions evaluate
// to Values, names resolve through a stack of frames and then the context, and blocks resolve
// through a table filled before the bodies run. Indices in statements and expressions mean
// something only within their own Program, so prog_ must be switched whenever execution moves to
// another template, block definition or macro.
class Renderer {
 public:
  Renderer(Environment& env, const Doc& ctx) : env_(env), ctx_(borrowed(&ctx)) {}

  void render(const Program& p, std::string& out) {
    Frame top;
    frames_.push_back(&top);
    render_program(p, out);
  }

 private:
  Environment& env_;
  std::shared_ptr<const Doc> ctx_;
  // Innermost scope last. The pointers refer to Frame objects on the C++ stack, so each must leave
  // this list before its function returns.
  std::vector<Frame*> frames_;
  // The program is stored beside the statement because the block body can only be read through the
  // arenas of the template that defined it. These are raw pointers, so programs must stay in place
  // while a render runs.
  std::map<std::string, std::pair<const Program*, const Stmt*>> blocks_;
  const Program* prog_ = nullptr;
  int depth_ = 0;

  // Swaps in the template whose arenas the statements index, and counts one
  // level of template or macro nesting.
  class Enter {
   public:
    Enter(Renderer& r, const Program* p) : r_(r), saved_(r.prog_) {
      // The count is taken back by hand before failing, because a destructor does not run for an
      // object whose constructor throws.
      if (++r_.depth_ > kMaxRenderDepth) {
        --r_.depth_;
        render_fail("templates or macros nested too deeply");
      }
      r_.prog_ = p;
    }
    ~Enter() {
      r_.prog_ = saved_;
      --r_.depth_;
    }
    Enter(const Enter&) = delete;
    Enter& operator=(const Enter&) = delete;

   private:
    Renderer& r_;
    const Program* saved_;
  };

  // Pops the frame on normal exit and on exceptions alike. The Frame must be declared before its
  // guard, so that it is popped before it is destroyed.
  class PushFrame {
   public:
    PushFrame(std::vector<Frame*>& frames, Frame* f) : frames_(frames) { frames_.push_back(f); }
    ~PushFrame() { frames_.pop_back(); }
    PushFrame(const PushFrame&) = delete;
    PushFrame& operator=(const PushFrame&) = delete;

   private:
    std::vector<Frame*>& frames_;
  };

  const Program& prog() const { return *prog_; }
  const std::string& name(std::uint32_t i) const { return prog_->name_of(i); }

  // Renders a template or, if it extends another, prepares it and renders the parent instead. The
  // child's blocks and variables are already in place when the parent's body runs, so the parent's
  // block statements pick up the child's versions.
  void render_program(const Program& p, std::string& out) {
    Enter e(*this, &p);
    // Must follow Enter, because each registered block is stored together with the current prog_.
    register_blocks(p.top);
    if (!p.extends) return exec_body(p.top, out);
    std::string parent;
    for (std::uint32_t i = 0; i < p.top.count; ++i) {
      const Stmt& s = p.stmt(p.stmt_lists[p.top.begin + i]);
      // Of a child's top level, only assignments and macros run; text outside blocks is dropped.
      // Running them in order lets an assignment placed before the "extends" supply the parent's
      // name.
      if (s.kind == StmtKind::Set || s.kind == StmtKind::Macro) {
        std::string ignored;
        exec(s, ignored);
      } else if (s.kind == StmtKind::Extends && parent.empty()) {
        parent = template_name(s);
      }
    }
    // An "extends" only inside a branch is not followed: the template renders
    // as written.
    if (parent.empty()) return exec_body(p.top, out);
    // Enter is still active here, so every step up the chain counts towards kMaxRenderDepth. A
    // template that extends itself therefore ends in an error instead of endless recursion.
    render_program(env_.get_template(parent), out);
  }

  std::string template_name(const Stmt& s) {
    Value v = eval(s.expr);
    if (!v.is(Kind::String)) render_fail("line " + std::to_string(s.line) + ": template name must be a string");
    return v.d().text;
  }

  // The most derived definition of each block wins: children register first.
  void register_blocks(Span body) {
    for (std::uint32_t i = 0; i < body.count; ++i) {
      const Stmt& s = prog().stmt(prog().stmt_lists[body.begin + i]);
      // emplace leaves an existing entry alone, which is what makes the first registration win.
      if (s.kind == StmtKind::Block) blocks_.emplace(name(s.name), std::make_pair(prog_, &s));
      // Macro bodies are not searched. A block found only inside a macro stays out of the table,
      // and exec_block then runs its own body.
      if (s.kind != StmtKind::Macro) {
        register_blocks(s.body);
        register_blocks(s.orelse);
      }
    }
  }

  void exec_body(Span body, std::string& out) {
    for (std::uint32_t i = 0; i < body.count; ++i) exec(prog().stmt(prog().stmt_lists[body.begin + i]), out);
  }

  void exec(const Stmt& s, std::string& out) {
    switch (s.kind) {
      case StmtKind::Text: out += s.text; break;
      // An undefined value prints as nothing here; it fails only when something is looked up on
      // it.
      case StmtKind::Output: out += str_of(eval(s.expr)); break;
      case StmtKind::If: exec_body(truthy(eval(s.expr)) ? s.body : s.orelse, out); break;
      case StmtKind::For: exec_for(s, out); break;
      // Assigns in the innermost frame. An if has no frame, so its assignments outlast it, while
      // those made in a for loop disappear when the loop ends.
      case StmtKind::Set: frames_.back()->vars[name(s.targets[0])] = eval(s.expr); break;
      case StmtKind::Block: exec_block(s, out); break;
      // Inheritance is handled by render_program before the body runs, so nothing is left to do.
      case StmtKind::Extends: break;
      case StmtKind::Include: exec_include(s, out); break;
      // Only records the definition as a variable; the body runs when the macro is called.
      case StmtKind::Macro: {
        Value m;
        m.kind = Value::Kind::Macro;
        m.macro = {prog_, &s, frames_.front()};
        frames_.back()->vars[name(s.name)] = m;
        break;
      }
    }
  }

  void exec_block(const Stmt& s, std::string& out) {
    // The name must be looked up before Enter switches programs, since s.name indexes the template
    // that contains this statement.
    auto it = blocks_.find(name(s.name));
    if (it == blocks_.end()) return exec_body(s.body, out);
    Enter e(*this, it->second.first);
    exec_body(it->second.second->body, out);
  }

  // The included template sees the variables of the place that includes it, but gets its own
  // frame, so its assignments do not leak back.
  void exec_include(const Stmt& s, std::string& out) {
    const Program& p = env_.get_template(template_name(s));
    // The included template starts with an empty block table, so blocks of the same name in the
    // including template do not replace its own. The table is put back on both exits.
    auto saved = std::move(blocks_);
    // A moved-from map has unspecified content, so it is cleared explicitly.
    blocks_.clear();
    Frame f;
    PushFrame push(frames_, &f);
    try {
      render_program(p, out);
    } catch (...) {
      blocks_ = std::move(saved);
      throw;
    }
    blocks_ = std::move(saved);
  }

  // Lists yield their elements, mappings their keys and strings their characters. An undefined
  // value yields nothing, so the loop takes its else branch, while null and numbers are errors.
  std::vector<Value> iteration_items(const Value& v, std::uint32_t line) {
    std::vector<Value> items;
    if (v.is_undefined()) return items;
    if (v.kind == Value::Kind::Doc) {
      const Doc& d = v.d();
      if (d.kind == Kind::Array) {
        // Each element shares ownership with v.doc, so a computed list stays alive through its
        // elements after v itself is gone.
        for (const Doc& x : d.items) items.push_back(Value::part(v.doc, &x));
        return items;
      }
      if (d.kind == Kind::Object) {
        for (const json::Member& m : d.members) items.push_back(Value::of(Doc::make_string(m.key)));
        return items;
      }
      if (d.kind == Kind::String) {
        for (std::string& c : utf8_chars(d.text)) items.push_back(Value::of(Doc::make_string(c)));
        return items;
      }
    }
    render_fail("line " + std::to_string(line) + ": " + type_name(v) + " is not iterable");
  }

  // Expects i < n, otherwise revindex0 would wrap around. For the first of three items, index is
  // 1, revindex is 3 and revindex0 is 2.
  static Doc loop_info(std::size_t i, std::size_t n) {
    Doc loop = Doc::make_object();
    loop.set("index", Doc::make_uint(i + 1));
    loop.set("index0", Doc::make_uint(i));
    loop.set("revindex", Doc::make_uint(n - i));
    loop.set("revindex0", Doc::make_uint(n - i - 1));
    loop.set("first", Doc::make_bool(i == 0));
    loop.set("last", Doc::make_bool(i + 1 == n));
    loop.set("length", Doc::make_uint(n));
    return loop;
  }

  void bind_targets(Frame& f, const Stmt& s, const Value& item) {
    if (s.targets.size() == 1) {
      f.vars[name(s.targets[0])] = item;
      return;
    }
    // With several names, the item must be a list of exactly that length, such as the key and
    // value pairs made by the "items" method.
    if (!item.is(Kind::Array) || item.d().items.size() != s.targets.size())
      render_fail("line " + std::to_string(s.line) + ": cannot unpack " + str_of(item) + " into " +
                  std::to_string(s.targets.size()) + " names");
    for (std::size_t k = 0; k < s.targets.size(); ++k) f.vars[name(s.targets[k])] = Value::part(item.doc, &item.d().items[k]);
  }

  void exec_for(const Stmt& s, std::string& out) {
    // The expression is evaluated before the new frame is pushed, so inside a nested loop it can
    // still use the outer "loop" and loop variable.
    std::vector<Value> items = iteration_items(eval(s.expr), s.line);
    // The else branch runs in the surrounding frame, so its assignments remain visible afterwards.
    if (items.empty()) return exec_body(s.orelse, out);
    // One frame serves all passes: a variable set in one pass is still there in the next.
    Frame f;
    PushFrame push(frames_, &f);
    for (std::size_t i = 0; i < items.size(); ++i) {
      bind_targets(f, s, items[i]);
      // Rebuilt for each pass, and written after the targets, so a target that is itself called
      // "loop" is overwritten.
      f.vars["loop"] = Value::of(loop_info(i, items.size()));
      exec_body(s.body, out);
    }
  }

  // ---- expressions ----

  const Expr& ex(ExprId id) const { return prog().expr(id); }

  // Searches from the innermost frame outwards and then the context, so template variables hide
  // context entries of the same name. A name found nowhere is not an error here; it becomes an
  // undefined value that remembers the name.
  Value lookup(const std::string& n) {
    for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
      auto f = (*it)->vars.find(n);
      if (f != (*it)->vars.end()) return f->second;
    }
    if (const Doc* d = ctx_->kind == Kind::Object ? ctx_->find(n) : nullptr) return Value::part(ctx_, d);
    return Value::undefined(n);
  }

  [[noreturn]] void undefined_use(const Value& v, const Expr& e) {
    render_fail("line " + std::to_string(e.line) + ": '" + v.missing + "' is undefined");
  }

  // The id is an index into the current program, so callers must have entered the right template
  // first. Evaluation recurses through operands and returns values, leaving it to each operator to
  // decide whether undefined is acceptable.
  Value eval(ExprId id) {
    const Expr& e = ex(id);
    switch (e.kind) {
      // The literal belongs to the program and is borrowed without an owner, so the value must not
      // outlive that program.
      case ExprKind::Literal: return Value::part(nullptr, &prog().literals[e.lit]);
      case ExprKind::Name: return lookup(name(e.name));
      case ExprKind::Attr: return attribute(eval(e.a), name(e.name), e);
      case ExprKind::Item: return item(eval(e.a), eval(e.b), e);
      case ExprKind::List: return list_literal(e);
      case ExprKind::Dict: return dict_literal(e);
      case ExprKind::Unary: return unary(e);
      case ExprKind::Binary: return binary(e.op, eval(e.a), eval(e.b), e);
      case ExprKind::Not: return Value::of(Doc::make_bool(!truthy(eval(e.a))));
      case ExprKind::And: {
        // The result is an operand, not a boolean, and the right side is evaluated only when
        // needed: 2 and 5 gives 5, while 0 and 5 gives 0.
        Value l = eval(e.a);
        return truthy(l) ? eval(e.b) : l;
      }
      case ExprKind::Or: {
        Value l = eval(e.a);
        return truthy(l) ? l : eval(e.b);
      }
      case ExprKind::Compare: return Value::of(Doc::make_bool(compare(e.op, eval(e.a), eval(e.b), e)));
      case ExprKind::Cond:
        // The condition is in b, the result in a and the optional else part in c. Only the chosen
        // branch is evaluated, and a missing else gives an undefined value.
        if (truthy(eval(e.b))) return eval(e.a);
        return e.c.v ? eval(e.c) : Value::undefined("else branch");
      case ExprKind::Filter: return filter(e);
      case ExprKind::Test: {
        bool r = apply_test(name(e.name), eval(e.a), eval_args(e.args));
        return Value::of(Doc::make_bool(e.op == "not" ? !r : r));
      }
      case ExprKind::Call: return call(e);
    }
    render_fail("unknown expression");
  }

  std::vector<Value> eval_args(Span args) {
    std::vector<Value> out;
    for (std::uint32_t i = 0; i < args.count; ++i) out.push_back(eval(prog().expr_lists[args.begin + i]));
    return out;
  }

  std::vector<KwArg> eval_kwargs(const Expr& e) {
    std::vector<KwArg> out;
    for (std::uint32_t i = 0; i < e.kwargs.count; ++i)
      out.push_back({name(e.kwarg_names[i]), eval(prog().expr_lists[e.kwargs.begin + i])});
    return out;
  }

  // A missing attribute gives undefined, but looking something up on undefined fails. With a
  // defined mapping a that lacks b, a.b prints nothing and a.b.c is an error.
  Value attribute(const Value& base, const std::string& attr, const Expr& e) {
    if (base.is_undefined()) undefined_use(base, e);
    if (base.is(Kind::Object))
      if (const Doc* d = base.d().find(attr)) return Value::part(base.doc, d);
    return Value::undefined(attr);
  }

  Value item(const Value& base, const Value& key, const Expr& e) {
    if (base.is_undefined()) undefined_use(base, e);
    if (base.is(Kind::Object) && key.is(Kind::String)) {
      if (const Doc* d = base.d().find(key.d().text)) return Value::part(base.doc, d);
      return Value::undefined(key.d().text);
    }
    std::int64_t i;
    // is_integer keeps booleans out, so true is not taken as index 1. Keys that fit no case end in
    // an undefined value named after the key.
    if (key.kind == Value::Kind::Doc && is_integer(key.d()) && int_of(key.d(), i)) {
      if (base.is(Kind::Array)) {
        std::int64_t n = static_cast<std::int64_t>(base.d().items.size());
        // Negative indices count from the end. With three items, -1 becomes 2, while -4 becomes -1
        // and gives undefined.
        if (i < 0) i += n;
        if (i >= 0 && i < n) return Value::part(base.doc, &base.d().items[static_cast<std::size_t>(i)]);
      } else if (base.is(Kind::String)) {
        // Strings are indexed by character and not by byte, which means splitting the whole string
        // for each access.
        std::vector<std::string> chars = utf8_chars(base.d().text);
        std::int64_t n = static_cast<std::int64_t>(chars.size());
        if (i < 0) i += n;
        if (i >= 0 && i < n) return Value::of(Doc::make_string(chars[static_cast<std::size_t>(i)]));
      }
    }
    return Value::undefined(str_of(key));
  }

  Value list_literal(const Expr& e) {
    Doc d = Doc::make_array();
    for (Value& v : eval_args(e.args)) d.items.push_back(to_doc(v));
    return Value::of(std::move(d));
  }

  Value dict_literal(const Expr& e) {
    Doc d = Doc::make_object();
    std::vector<Value> parts = eval_args(e.args);
    // Keys and values alternate in the argument list, so the pairs start at 0, 2, 4 and so on.
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
      if (!parts[i].is(Kind::String)) render_fail("line " + std::to_string(e.line) + ": dictionary keys must be strings");
      d.set(parts[i].d().text, to_doc(parts[i + 1]));
    }
    return Value::of(std::move(d));
  }

  Value unary(const Expr& e) {
    Value v = eval(e.a);
    if (v.kind != Value::Kind::Doc || !is_numeric(v.d()))
      render_fail("line " + std::to_string(e.line) + ": bad operand " + type_name(v) + " for unary '" + e.op + "'");
    if (e.op == "+") return v;
    std::int64_t i;
    // Negating INT64_MIN would overflow, so it goes to the float path, as do unsigned values above
    // INT64_MAX. Booleans count as integers here: minus true is -1.
    if (v.d().kind != Kind::Double && int_of(v.d(), i) && i != INT64_MIN) return int_value(-i);
    return float_value(-number_of(v.d()));
  }

  [[noreturn]] void bad_operands(const std::string& op, const Value& a, const Value& b, const Expr& e) {
    render_fail("line " + std::to_string(e.line) + ": unsupported operands for '" + op + "': " + type_name(a) + " and " +
                type_name(b));
  }

  Value binary(const std::string& op, const Value& a, const Value& b, const Expr& e) {
    // Joining text comes before the kind check, so it accepts any value and an undefined operand
    // adds nothing.
    if (op == "~") return Value::of(Doc::make_string(str_of(a) + str_of(b)));
    if (a.kind != Value::Kind::Doc || b.kind != Value::Kind::Doc) bad_operands(op, a, b, e);
    const Doc &x = a.d(), &y = b.d();
    if (is_numeric(x) && is_numeric(y)) return arithmetic(op, x, y, a, b, e);
    if (op == "+" && x.kind == Kind::String && y.kind == Kind::String) return Value::of(Doc::make_string(x.text + y.text));
    if (op == "+" && x.kind == Kind::Array && y.kind == Kind::Array) {
      // The left list is copied before the right one is appended, because documents are shared and
      // other values may point at the same list.
      Doc d = x;
      d.items.insert(d.items.end(), y.items.begin(), y.items.end());
      return Value::of(std::move(d));
    }
    std::int64_t n;
    // Repetition works only with the string on the left. A zero or negative count leaves the loop
    // unentered and gives an empty string.
    if (op == "*" && x.kind == Kind::String && is_integer(y) && int_of(y, n)) {
      if (n > 0 && x.text.size() * static_cast<std::size_t>(n) > (std::size_t(1) << 28)) render_fail("string too large");
      std::string s;
      for (std::int64_t i = 0; i < n; ++i) s += x.text;
      return Value::of(Doc::make_string(s));
    }
    bad_operands(op, a, b, e);
  }

  Value arithmetic(const std::string& op, const Doc& x, const Doc& y, const Value& a, const Value& b, const Expr& e) {
    std::int64_t i, j, r;
    // i and j are set only if this is true. An unsigned operand above INT64_MAX makes it false,
    // and the calculation continues in doubles.
    bool ints = x.kind != Kind::Double && y.kind != Kind::Double && int_of(x, i) && int_of(y, j);
    // Division gives a float even for two integers: 6 / 3 is 2.0.
    if (op == "/") {
      double q = number_of(y);
      if (q == 0) render_fail("line " + std::to_string(e.line) + ": division by zero");
      return float_value(number_of(x) / q);
    }
    // Tested before the integer path, where dividing by zero would be undefined behaviour.
    if ((op == "//" || op == "%") && number_of(y) == 0) render_fail("line " + std::to_string(e.line) + ": division by zero");
    if (ints) {
      bool overflow = false;
      if (op == "+") overflow = __builtin_add_overflow(i, j, &r);
      else if (op == "-") overflow = __builtin_sub_overflow(i, j, &r);
      else if (op == "*") overflow = __builtin_mul_overflow(i, j, &r);
      else if (op == "//" || op == "%") {
        // The quotient would be one above INT64_MAX, and C++ leaves both / and % undefined for
        // this pair, so both operators report overflow.
        if (i == INT64_MIN && j == -1) overflow = true;
        else {
          std::int64_t q = i / j, m = i % j;
          // C++ rounds towards zero but the template rules round down, so a remainder whose sign
          // differs from the divisor's is corrected. For -7 and 2, q is -3 and m is -1, which
          // become -4 and 1.
          if (m != 0 && ((m < 0) != (j < 0))) {
            --q;
            m += j;
          }
          r = op == "//" ? q : m;
        }
      } else bad_operands(op, a, b, e);
      if (overflow) render_fail("line " + std::to_string(e.line) + ": integer overflow");
      return int_value(r);
    }
    double p = number_of(x), q = number_of(y);
    if (op == "+") return float_value(p + q);
    if (op == "-") return float_value(p - q);
    if (op == "*") return float_value(p * q);
    if (op == "//") return float_value(std::floor(p / q));
    if (op == "%") {
      double m = std::fmod(p, q);
      // fmod takes the sign of the dividend, so the same correction applies: -7.5 % 2 starts as
      // -1.5 and becomes 0.5.
      if (m != 0 && ((m < 0) != (q < 0))) m += q;
      return float_value(m);
    }
    bad_operands(op, a, b, e);
  }

  // Means substring for two strings, an equal element for a list and an existing key for a
  // mapping. Elements are compared with docs_equal, so 1.0 is found in a list holding 1.
  bool contains(const Value& needle, const Value& hay, const Expr& e) {
    if (hay.is(Kind::String) && needle.is(Kind::String)) return hay.d().text.find(needle.d().text) != std::string::npos;
    if (hay.is(Kind::Array)) {
      for (const Doc& d : hay.d().items)
        if (needle.kind == Value::Kind::Doc && docs_equal(d, needle.d())) return true;
      return false;
    }
    if (hay.is(Kind::Object)) return needle.is(Kind::String) && hay.d().find(needle.d().text) != nullptr;
    render_fail("line " + std::to_string(e.line) + ": 'in' needs a string, list or mapping, not " + type_name(hay));
  }

  bool compare(const std::string& op, const Value& a, const Value& b, const Expr& e) {
    if (op == "==") return values_equal(a, b);
    if (op == "!=") return !values_equal(a, b);
    if (op == "in") return contains(a, b, e);
    if (op == "notin") return !contains(a, b, e);
    // Ordering operators share one three-way result, and compare_values fails for kinds without an
    // order. Equality and membership are handled above because they accept more kinds.
    int c = compare_values(a, b, op.c_str());
    if (op == "<") return c < 0;
    if (op == "<=") return c <= 0;
    if (op == ">") return c > 0;
    return c >= 0;
  }

  Value filter(const Expr& e) { return apply_filter(name(e.name), eval(e.a), eval_args(e.args), eval_kwargs(e)); }

  // A name after a dot is tried as a built-in method first, so a mapping entry called "items" does
  // not hide the method when called without arguments. If no method matches, the callee is
  // evaluated as an ordinary expression and must be a macro.
  Value call(const Expr& e) {
    const Expr& callee = ex(e.a);
    if (callee.kind == ExprKind::Attr) {
      Value base = eval(callee.a);
      if (base.is_undefined()) undefined_use(base, callee);
      if (auto r = method(base, name(callee.name), eval_args(e.args), e)) return *r;
    }
    // "range" is built in only while neither the frames nor the context define that name.
    if (callee.kind == ExprKind::Name && name(callee.name) == "range" && lookup("range").is_undefined())
      return range(eval_args(e.args), e);
    Value f = eval(e.a);
    if (f.kind == Value::Kind::Macro) return call_macro(f.macro, e);
    render_fail("line " + std::to_string(e.line) + ": " + type_name(f) + " is not callable");
  }

  // Returns nullopt when the name, base kind or arguments fit no method, which lets call go on to
  // its other cases.
  std::optional<Value> method(const Value& base, const std::string& m, const std::vector<Value>& args, const Expr& e) {
    if (base.is(Kind::Object) && args.empty() && (m == "items" || m == "keys" || m == "values")) {
      Doc out = Doc::make_array();
      for (const json::Member& mem : base.d().members) {
        if (m == "keys") out.items.push_back(Doc::make_string(mem.key));
        else if (m == "values") out.items.push_back(mem.value);
        else {
          Doc pair = Doc::make_array();
          pair.items.push_back(Doc::make_string(mem.key));
          pair.items.push_back(mem.value);
          out.items.push_back(std::move(pair));
        }
      }
      return Value::of(std::move(out));
    }
    if (base.is(Kind::Object) && m == "get" && (args.size() == 1 || args.size() == 2)) {
      if (args[0].is(Kind::String))
        if (const Doc* d = base.d().find(args[0].d().text)) return Value::part(base.doc, d);
      // Without a default, a missing key gives a default Doc and not an undefined value, so a
      // further attribute lookup on the result does not fail.
      return args.size() == 2 ? args[1] : Value::of(Doc{});
    }
    if (base.is(Kind::String)) {
      // These methods reuse the filters of the same purpose; only "strip" maps to a different
      // name, "trim".
      static const std::map<std::string, std::string> kAsFilter = {{"upper", "upper"}, {"lower", "lower"},
                                                                    {"strip", "trim"}, {"title", "title"},
                                                                    {"capitalize", "capitalize"}, {"replace", "replace"}};
      auto it = kAsFilter.find(m);
      if (it != kAsFilter.end()) return apply_filter(it->second, base, args, {});
      if ((m == "startswith" || m == "endswith") && args.size() == 1 && args[0].is(Kind::String)) {
        const std::string &s = base.d().text, &p = args[0].d().text;
        // The length test must come first: s.size() - p.size() would wrap around for a longer p,
        // and compare would then throw.
        bool r = p.size() <= s.size() &&
                 (m == "startswith" ? s.compare(0, p.size(), p) == 0 : s.compare(s.size() - p.size(), p.size(), p) == 0);
        return Value::of(Doc::make_bool(r));
      }
    }
    (void)e;
    return std::nullopt;
  }

  Value range(const std::vector<Value>& args, const Expr& e) {
    std::int64_t v[3] = {0, 0, 1};
    if (args.empty() || args.size() > 3) render_fail("line " + std::to_string(e.line) + ": range takes 1 to 3 arguments");
    for (std::size_t i = 0; i < args.size(); ++i)
      if (args[i].kind != Value::Kind::Doc || !is_integer(args[i].d()) || !int_of(args[i].d(), v[i]))
        render_fail("line " + std::to_string(e.line) + ": range needs integers");
    // A single argument is the stop value, with start at 0 and step at 1. range(2, 8, 3) gives 2
    // and 5, and range(5, 0, -2) gives 5, 3 and 1.
    std::int64_t start = args.size() == 1 ? 0 : v[0], stop = args.size() == 1 ? v[0] : v[1], step = v[2];
    if (step == 0) render_fail("line " + std::to_string(e.line) + ": range step must not be zero");
    Doc out = Doc::make_array();
    for (std::int64_t i = start; step > 0 ? i < stop : i > stop; i += step) {
      // The list is built in full, so its length is capped: 100000 entries are accepted and one
      // more fails.
      if (out.items.size() >= 100000) render_fail("line " + std::to_string(e.line) + ": range too large");
      out.items.push_back(Doc::make_int(i));
    }
    return Value::of(std::move(out));
  }

  Value call_macro(const MacroRef& m, const Expr& e) {
    const Stmt& def = *m.stmt;
    // Arguments belong to the caller, so they are evaluated while its frames and program are still
    // active.
    std::vector<Value> args = eval_args(e.args);
    std::vector<KwArg> kwargs = eval_kwargs(e);
    if (args.size() > def.targets.size())
      render_fail("line " + std::to_string(e.line) + ": macro '" + m.prog->name_of(def.name) + "' takes " +
                  std::to_string(def.targets.size()) + " arguments");
    Frame f;
    std::vector<Frame*> frames{m.globals, &f};
    // The caller's frames are set aside for the duration of the call, so its local variables are
    // not visible to the macro body.
    std::swap(frames, frames_);
    // Puts the caller's frames back on return and on exceptions. It is declared after f, so
    // frames_ no longer points at f by the time f is destroyed.
    struct Restore {
      std::vector<Frame*>& a;
      std::vector<Frame*>& b;
      ~Restore() { std::swap(a, b); }
    } restore{frames, frames_};
    // From here on, name and eval read the macro's own template. This also counts the call as a
    // nesting level, so unbounded recursion ends in an error.
    Enter enter(*this, m.prog);
    for (std::size_t i = 0; i < def.targets.size(); ++i) {
      const std::string& pname = name(def.targets[i]);
      if (i < args.size()) {
        f.vars[pname] = args[i];
        continue;
      }
      auto kw = std::find_if(kwargs.begin(), kwargs.end(), [&](const KwArg& k) { return k.name == pname; });
      if (kw != kwargs.end()) f.vars[pname] = kw->value;
      else if (def.has_default[i]) f.vars[pname] = eval(def.defaults[i]);
      else f.vars[pname] = Value::undefined(pname);
    }
    // Rejects keyword arguments that match no parameter, which the binding loop above would pass
    // over silently.
    for (const KwArg& k : kwargs)
      if (std::find_if(def.targets.begin(), def.targets.end(), [&](std::uint32_t t) { return name(t) == k.name; }) ==
          def.targets.end())
        render_fail("macro '" + name(def.name) + "' has no parameter '" + k.name + "'");
    // The body writes to its own string, which becomes the value of the call. The caller can print
    // it, assign it or pass it to a filter.
    std::string out;
    exec_body(def.body, out);
    return Value::of(Doc::make_string(out));
  }
};

}  // namespace

std::string Environment::render(const Program& tmpl, const json::Doc& context) {
  std::string out;
  // Each render uses a new Renderer, so no variables or blocks carry over. If rendering fails, the
  // exception leaves this function and the partial text is discarded.
  Renderer(*this, context).render(tmpl, out);
  return out;
}

}  // namespace kiv::rt::tmpl
