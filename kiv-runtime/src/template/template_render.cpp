// Template renderer: statements and expressions over the JSON context, with
// block inheritance, includes, imports, macros and call blocks.
#include <algorithm>
#include <cmath>
#include <deque>
#include <optional>
#include <set>

#include "template/template_engine.hpp"

namespace kiv::rt::tmpl {

// One scope of template variables. A scope chain is a vector of Frame pointers, not a parent link,
// so a loop, a block and a macro can share one Frame and each sees later changes to it. Names in
// `imported` are also in `vars`: bind_import() adds them and assign() removes them.
struct Frame {
  std::map<std::string, Value> vars;
  std::set<std::string> imported;  // bound by an import, so not exported by a module
};

namespace {

using json::Doc;
using json::Kind;

// The aliasing constructor with an empty owner gives a pointer that counts no references and frees
// nothing. The document must therefore outlive every value that refers into it.
std::shared_ptr<const Doc> borrowed(const Doc* d) {
  return std::shared_ptr<const Doc>(std::shared_ptr<const Doc>(), d);
}

// Arrays and objects hold plain documents, so a macro, loop or module put into one fails here. An
// undefined value is accepted and becomes a default Doc, which means its name is lost once it is
// stored.
Doc to_doc(const Value& v) {
  if (v.kind == Value::Kind::Doc) return v.d();
  if (!v.is_undefined()) render_fail("a " + type_name(v) + " cannot be stored in a value");
  return Doc{};
}

std::string at_line(std::uint32_t line) { return "line " + std::to_string(line) + ": "; }

// Needs a non-empty name, because it reads the first character. A name that was imported and then
// set by the template itself counts as exported again, since assign() clears the import mark.
bool exported_name(const Frame& f, const std::string& n) { return n.front() != '_' && f.imported.count(n) == 0; }

Value int_value(std::int64_t v) { return Value::of(Doc::make_int(v)); }

// Float results pass through here so that infinity and NaN stop the render instead of entering the
// output. An overflow such as 1e308 * 10 ends up here.
Value float_value(double v) {
  if (!std::isfinite(v)) render_fail("float result out of range");
  return Value::of(Doc::make_double(v));
}

// Holds the state of one render. Statements and expressions are indexes into the arenas of
// `prog_`, and variables are found through `frames_`, so both must match the code being run. The
// guard classes below change them and put them back, also when a failure unwinds the stack.
class Renderer {
 public:
  Renderer(Environment& env, const Doc& ctx) : env_(env), ctx_(borrowed(&ctx)) {}

  // `top` lives on this call's stack and its address stays in `frames_`, so a Renderer serves for
  // one render. Both frame lists start out the same, and loops and blocks later make `frames_`
  // longer.
  void render(const Program& p, std::string& out) {
    Frame top;
    frames_.push_back(&top);
    base_frames_ = frames_;
    render_program(p, out);
  }

 private:
  using BlockChain = std::vector<std::pair<const Program*, const Stmt*>>;
  struct ActiveBlock {
    std::string name;
    std::size_t at;             // position in the block's chain
    std::vector<Frame*> scope;  // what the block sees, also given to super()
  };

  Environment& env_;
  std::shared_ptr<const Doc> ctx_;
  // Ordered from outermost to innermost: lookup() searches from the back, and assignments go to
  // the last frame.
  std::vector<Frame*> frames_;
  // The variables of the template being rendered, without those of the
  // loops and blocks in it: what a block sees.
  std::vector<Frame*> base_frames_;
  // False while a module imported without context, or a macro defined in one, is running; lookup()
  // then stops at the frames.
  bool sees_context_ = true;
  // Each block's definitions, the most derived first.
  std::map<std::string, BlockChain> blocks_;
  // The blocks being rendered: name and position in the chain, for super().
  std::vector<ActiveBlock> block_stack_;
  const Program* prog_ = nullptr;
  // Shared by templates, blocks, macros and recursive loops. Isolate leaves it alone, so mixed
  // nesting adds up to one limit.
  int depth_ = 0;
  // Deques, because values keep pointers to these frames and modules while nested imports append
  // more; emplace_back on a deque does not move existing elements, as a vector could.
  std::deque<Frame> module_frames_;
  std::deque<Module> modules_;
  // Modules imported without context depend only on their template, so each
  // is rendered once however often it is imported.
  std::map<const Program*, const Module*> plain_modules_;

  // Swaps in the variables seen by a macro body or by a template rendered on
  // its own (an include or an import, which also get their own block
  // definitions); restores them on exit. Neither is inside a block, so
  // super() is undefined there.
  class Isolate {
   public:
    // The exchanges run in the order the members are declared, so by the time the body runs
    // `r.frames_` already holds the new list.
    Isolate(Renderer& r, std::vector<Frame*> frames, bool sees_context, bool own_blocks)
        : r_(r),
          own_blocks_(own_blocks),
          frames_(std::exchange(r.frames_, std::move(frames))),
          sees_context_(std::exchange(r.sees_context_, sees_context)),
          block_stack_(std::exchange(r.block_stack_, {})) {
      if (!own_blocks_) return;
      blocks_ = std::exchange(r.blocks_, {});
      // A template rendered on its own starts with its incoming frames as its base. Macros and
      // blocks pass false for `own_blocks` and keep the current template's block table and base
      // frames.
      base_frames_ = std::exchange(r.base_frames_, r.frames_);
    }
    ~Isolate() {
      r_.frames_ = std::move(frames_);
      r_.sees_context_ = sees_context_;
      r_.block_stack_ = std::move(block_stack_);
      if (!own_blocks_) return;
      r_.blocks_ = std::move(blocks_);
      r_.base_frames_ = std::move(base_frames_);
    }
    Isolate(const Isolate&) = delete;
    Isolate& operator=(const Isolate&) = delete;

   private:
    Renderer& r_;
    bool own_blocks_;
    std::vector<Frame*> frames_;
    bool sees_context_;
    std::vector<ActiveBlock> block_stack_;
    std::map<std::string, BlockChain> blocks_;
    std::vector<Frame*> base_frames_;
  };

  // Swaps in the template whose arenas the statements index, and counts one
  // level of template or macro nesting.
  class Enter {
   public:
    Enter(Renderer& r, const Program* p) : r_(r), saved_(r.prog_) {
      if (++r_.depth_ > kMaxRenderDepth) {
        // A constructor that fails gets no destructor call, so the count has to be taken back here
        // before failing.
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

  // Adds one innermost frame for the length of a C++ scope. The pop takes whatever is last, so
  // guards must nest strictly; an Isolate created in between has restored the list by then.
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

  // Runs a template and, if it extends another, its parents. The parent is rendered while this
  // Enter is still active, so each level of inheritance counts as nesting and a template that
  // extends itself ends at the depth limit. Child and parent share the same frames, so what the
  // child sets at its top level is visible in the parent.
  void render_program(const Program& p, std::string& out) {
    Enter e(*this, &p);
    register_blocks(p.top);
    if (!p.extends) return exec_body(p.top, out);
    std::string parent;
    // In a child template only definitions are run; text and output outside blocks are dropped.
    // Statements after the "extends" still run, because the parent's blocks may use what they
    // define.
    for (std::uint32_t i = 0; i < p.top.count; ++i) {
      const Stmt& s = p.stmt(p.stmt_lists[p.top.begin + i]);
      if (s.kind == StmtKind::Set || s.kind == StmtKind::SetBlock || s.kind == StmtKind::Macro ||
          s.kind == StmtKind::Import || s.kind == StmtKind::FromImport) {
        std::string ignored;
        exec(s, ignored);
      } else if (s.kind == StmtKind::Extends && parent.empty()) {
        // Evaluated where it stands, so the name can come from a variable set earlier in the
        // template. Once a name is found, later "extends" statements are skipped.
        parent = template_name(s);
      }
    }
    // An "extends" only inside a branch is not followed: the template renders
    // as written.
    if (parent.empty()) return exec_body(p.top, out);
    render_program(env_.get_template(parent), out);
  }

  std::string template_name(const Stmt& s) {
    Value v = eval(s.expr);
    if (!v.is(Kind::String)) render_fail(at_line(s.line) + "template name must be a string");
    return v.d().text;
  }

  // The most derived definition of each block wins: children register first.
  void register_blocks(Span body) {
    // Walks nested bodies too, so a block inside a branch, a loop or another block can be
    // overridden. With a child and a base both defining a block, its chain is [child, base]:
    // position 0 is rendered and super() moves to position 1.
    for (std::uint32_t i = 0; i < body.count; ++i) {
      const Stmt& s = prog().stmt(prog().stmt_lists[body.begin + i]);
      if (s.kind == StmtKind::Block) blocks_[name(s.name)].emplace_back(prog_, &s);
      // Blocks in macro and call block bodies are left out; exec_block() renders such a block in
      // place if its name has no entry.
      if (s.kind != StmtKind::Macro && s.kind != StmtKind::CallBlock) {
        register_blocks(s.body);
        register_blocks(s.orelse);
      }
    }
  }

  // `body` indexes the current program's lists, so `prog_` must be the template that owns it. An
  // empty span writes nothing.
  void exec_body(Span body, std::string& out) {
    for (std::uint32_t i = 0; i < body.count; ++i) exec(prog().stmt(prog().stmt_lists[body.begin + i]), out);
  }

  void exec(const Stmt& s, std::string& out) {
    switch (s.kind) {
      case StmtKind::Text: out += s.text; break;
      case StmtKind::Output: out += str_of(eval(s.expr)); break;
      // A branch gets no frame of its own, so a variable set inside an "if" is still there after
      // it.
      case StmtKind::If: exec_body(truthy(eval(s.expr)) ? s.body : s.orelse, out); break;
      case StmtKind::For: exec_for(s, out); break;
      case StmtKind::Set: assign(name(s.targets[0]), eval(s.expr)); break;
      case StmtKind::SetBlock: exec_set_block(s); break;
      case StmtKind::FilterBlock: exec_filter_block(s, out); break;
      case StmtKind::Block: exec_block(s, out); break;
      case StmtKind::Extends: break;
      case StmtKind::Include: exec_include(s, out); break;
      case StmtKind::Import: exec_import(s); break;
      case StmtKind::FromImport: exec_from_import(s); break;
      case StmtKind::Macro: assign(name(s.name), macro_here(s)); break;
      case StmtKind::CallBlock: exec_call_block(s, out); break;
    }
  }

  // Writes to the innermost frame only. Inside a loop this hides an outer variable of the same
  // name instead of changing it, and the outer value shows again after the loop.
  void assign(const std::string& n, Value v) {
    frames_.back()->vars[n] = std::move(v);
    frames_.back()->imported.erase(n);
  }

  // A macro or caller defined by `s` that sees the variables visible here.
  Value macro_here(const Stmt& s) {
    Value m;
    m.kind = Value::Kind::Macro;
    // Keeps the frame pointers, not copies of the variables, so the macro sees values assigned
    // after its definition. The program is kept as well, because a macro may be called from
    // another template whose arenas differ.
    m.macro = {prog_, &s, frames_, sees_context_};
    return m;
  }

  // The rendered body of a set or filter block passed through its filters.
  Value filtered_body(const Stmt& s) {
    std::string text;
    // The body runs in the current innermost frame: for a set block, variables set inside it stay
    // set afterwards, while exec_filter_block() adds a frame first to prevent that.
    exec_body(s.body, text);
    Value v = Value::of(Doc::make_string(text));
    // Filters apply in list order, each to the result of the one before. Their arguments are
    // evaluated after the body, so they can use what it set.
    for (ExprId f : s.filters) v = apply_filter_expr(ex(f), v);
    return v;
  }

  void exec_set_block(const Stmt& s) { assign(name(s.targets[0]), filtered_body(s)); }

  // What the body of a filter block sets stays inside it.
  void exec_filter_block(const Stmt& s, std::string& out) {
    Frame f;
    PushFrame push(frames_, &f);
    out += str_of(filtered_body(s));
  }

  // A block sees the template's variables (and, when the block where it is
  // placed is scoped, those around it); what it sets stays inside it.
  void exec_block(const Stmt& s, std::string& out) {
    auto it = blocks_.find(name(s.name));
    // Without a registered definition the body is rendered where it stands, with the current
    // frames.
    if (it == blocks_.end()) return exec_body(s.body, out);
    // Starts at the most derived definition, whichever template the placing statement came from.
    render_block(it->first, 0, s.scoped ? frames_ : base_frames_, out);
  }

  // Renders one definition from a block's chain. `scope` is what the block sees from outside; a
  // new local frame is put on top for each definition, so what an overriding block sets is not
  // seen by the parent block that super() renders.
  void render_block(const std::string& block, std::size_t at, std::vector<Frame*> scope, std::string& out) {
    auto [p, stmt] = blocks_[block][at];
    Frame local;
    std::vector<Frame*> frames = scope;
    frames.push_back(&local);
    Isolate iso(*this, std::move(frames), sees_context_, false);
    // The definition may come from a different template than the one placing it, so its own
    // program has to be current while its body runs.
    Enter e(*this, p);
    // Must come after the Isolate, which empties the stack. super() then finds this block, and the
    // surrounding block's entry comes back on exit.
    block_stack_.push_back({block, at, std::move(scope)});
    exec_body(stmt->body, out);
  }

  Value super_block(const Expr& e) {
    if (block_stack_.empty()) render_fail(at_line(e.line) + "'super' is undefined");
    // Copied because render_block() swaps out the stack that holds this entry, while it takes the
    // block name by reference.
    ActiveBlock current = block_stack_.back();
    // `at` counts from 0: with two definitions, super() works from position 0, while at position 1
    // the test 1 + 1 >= 2 fails the render.
    if (current.at + 1 >= blocks_[current.name].size())
      render_fail(at_line(e.line) + "there is no parent block called '" + current.name + "'");
    std::string out;
    render_block(current.name, current.at + 1, current.scope, out);
    return Value::of(Doc::make_string(out));
  }

  // The included template sees all variables visible here, but gets a new innermost frame, so what
  // it sets is gone afterwards. Its blocks are separate, so they neither override nor are
  // overridden by the including template's blocks.
  void exec_include(const Stmt& s, std::string& out) {
    const Program& p = env_.get_template(template_name(s));
    Frame f;
    std::vector<Frame*> frames = frames_;
    frames.push_back(&f);
    Isolate iso(*this, std::move(frames), sees_context_, true);
    render_program(p, out);
  }

  // Renders the template as a module: its output is kept as its text and its
  // top-level macros and variables become the module's attributes.
  const Module& import_module(const Stmt& s) {
    std::string tname = template_name(s);
    const Program& p = env_.get_template(tname);
    // A module that was itself imported without context has none to pass on, so its own imports
    // are treated as plain ones whatever they ask for.
    bool with_context = s.with_context && sees_context_;
    if (!with_context)
      if (auto it = plain_modules_.find(&p); it != plain_modules_.end()) return *it->second;
    // Frame and Module are created before rendering and live as long as the Renderer, since macros
    // defined in the module keep pointers to this frame.
    Frame& vars = module_frames_.emplace_back();
    Module& m = modules_.emplace_back();
    m.name = tname;
    m.vars = &vars;
    std::vector<Frame*> frames;
    // With context, the module sees the outermost frame of the importing code, but not variables
    // of loops or blocks around the import.
    if (with_context) frames.push_back(frames_.front());
    frames.push_back(&vars);
    {
      Isolate iso(*this, std::move(frames), with_context, true);
      render_program(p, m.text);
    }
    // Stored only after rendering has finished, so a half-filled module is never reused. Templates
    // that import each other in a circle keep nesting until the depth limit stops them.
    if (!with_context) plain_modules_[&p] = &m;
    return m;
  }

  // The counterpart of assign(): the mark keeps a module from passing on names it merely imported.
  void bind_import(const std::string& n, Value v) {
    frames_.back()->vars[n] = std::move(v);
    frames_.back()->imported.insert(n);
  }

  void exec_import(const Stmt& s) {
    Value v;
    v.kind = Value::Kind::Module;
    v.module = &import_module(s);
    bind_import(name(s.name), std::move(v));
  }

  void exec_from_import(const Stmt& s) {
    const Module& m = import_module(s);
    for (std::size_t i = 0; i < s.targets.size(); ++i) {
      // A name that is not exported does not fail the import. It is bound to an undefined value
      // that carries the reason, which undefined_use() reports if the template later calls it or
      // reads a member of it.
      Value v = module_member(m, name(s.targets[i]));
      if (v.is_undefined())
        v = Value::undefined_because("the template '" + m.name + "' (imported on line " + std::to_string(s.line) +
                                     ") does not export the name '" + name(s.targets[i]) + "'");
      bind_import(name(s.aliases[i]), std::move(v));
    }
  }

  // Private and imported names look the same as absent ones from outside the module.
  static Value module_member(const Module& m, const std::string& n) {
    auto it = m.vars->vars.find(n);
    if (it == m.vars->vars.end() || !exported_name(*m.vars, n)) return Value::undefined(n);
    return it->second;
  }

  // The body is not rendered here. It is passed to the macro as its caller, with the frames of
  // this place, so it sees the variables around the call block and not those inside the macro.
  void exec_call_block(const Stmt& s, std::string& out) {
    const Expr& call = ex(s.expr);
    // The callee is evaluated directly, not through call(), so built-in functions and methods are
    // refused by the check that follows.
    Value f = eval(call.a);
    if (f.kind != Value::Kind::Macro) render_fail(at_line(s.line) + "'call' needs a macro, not " + type_name(f));
    out += str_of(call_macro(f.macro, eval_args(call.args), eval_kwargs(call), call.line, macro_here(s)));
  }

  // Turns a value into the list a loop walks: elements of an array, keys of an object in member
  // order, or characters of a string. Other kinds fail.
  std::vector<Value> iteration_items(const Value& v, std::uint32_t line) {
    std::vector<Value> items;
    // Looping over an undefined value is allowed and acts as an empty list, so the loop's else
    // part is rendered.
    if (v.is_undefined()) return items;
    if (v.kind == Value::Kind::Doc) {
      const Doc& d = v.d();
      if (d.kind == Kind::Array) {
        // Elements are passed on together with the array's own pointer instead of being copied.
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

  void bind_targets(Frame& f, const Stmt& s, const Value& item) {
    // With one target the whole item is bound, even if it is an array.
    if (s.targets.size() == 1) {
      f.vars[name(s.targets[0])] = item;
      return;
    }
    // With several targets the item must be an array of exactly that length: the pair ["a", 1]
    // fits "k, v", while a plain object key is a string and fails.
    if (!item.is(Kind::Array) || item.d().items.size() != s.targets.size())
      render_fail(at_line(s.line) + "cannot unpack " + str_of(item) + " into " + std::to_string(s.targets.size()) +
                  " names");
    for (std::size_t k = 0; k < s.targets.size(); ++k)
      f.vars[name(s.targets[k])] = Value::part(item.doc, &item.d().items[k]);
  }

  // The items the loop visits: those that pass its condition, which sees
  // the targets but not the loop's own "loop".
  std::vector<Value> loop_items(const Stmt& s, const Value& iterable) {
    std::vector<Value> items = iteration_items(iterable, s.line);
    if (!s.cond.v) return items;
    std::vector<Value> kept;
    // One temporary frame serves all tests, since each pass overwrites the same targets. A "loop"
    // used in the condition is therefore that of an enclosing loop, if there is one.
    Frame f;
    PushFrame push(frames_, &f);
    for (Value& v : items) {
      bind_targets(f, s, v);
      if (truthy(eval(s.cond))) kept.push_back(std::move(v));
    }
    return kept;
  }

  void exec_for(const Stmt& s, std::string& out) { run_loop(s, eval(s.expr), 1, out); }

  void run_loop(const Stmt& s, const Value& iterable, int depth, std::string& out) {
    // Filtering is finished before the first pass, so loop.length and loop.last count only the
    // items kept: from 1 to 5 with a condition for even numbers, the length is 2.
    auto items = std::make_shared<const std::vector<Value>>(loop_items(s, iterable));
    // Runs before the loop's frame is pushed, so the else part has no "loop" of its own and its
    // assignments reach the surrounding frame.
    if (items->empty()) return exec_body(s.orelse, out);
    auto state = std::make_shared<LoopState>();
    state->items = items;
    state->depth = depth;
    // Program and statement are remembered so that call_loop() can run the same body again from
    // another template, such as an include that sees this "loop".
    state->prog = prog_;
    state->stmt = &s;
    Value loop;
    loop.kind = Value::Kind::Loop;
    loop.loop = state;
    Frame f;
    PushFrame push(frames_, &f);
    for (std::size_t i = 0; i < items->size(); ++i) {
      // Names set in one pass are gone in the next.
      f.vars.clear();
      f.imported.clear();
      // All copies of the loop value share this state, so changing the index here updates each of
      // them.
      state->index = i;
      bind_targets(f, s, (*items)[i]);
      f.vars["loop"] = loop;
      exec_body(s.body, out);
    }
  }

  // Everything is computed from the position and the item count. With 3 items, the first pass has
  // index 1, revindex 3 and revindex0 2. The count is at least 1, because run_loop() returns early
  // on an empty list, so n - i - 1 cannot wrap around.
  Value loop_attribute(const LoopState& l, const std::string& attr) {
    std::size_t i = l.index, n = l.items->size();
    auto num = [](std::size_t v) { return Value::of(Doc::make_uint(v)); };
    if (attr == "index") return num(i + 1);
    if (attr == "index0") return num(i);
    if (attr == "revindex") return num(n - i);
    if (attr == "revindex0") return num(n - i - 1);
    if (attr == "first") return Value::of(Doc::make_bool(i == 0));
    if (attr == "last") return Value::of(Doc::make_bool(i + 1 == n));
    if (attr == "length") return num(n);
    if (attr == "depth") return num(static_cast<std::size_t>(l.depth));
    if (attr == "depth0") return num(static_cast<std::size_t>(l.depth - 1));
    if (attr == "previtem") return i > 0 ? (*l.items)[i - 1] : Value::undefined_because("there is no previous item");
    if (attr == "nextitem") return i + 1 < n ? (*l.items)[i + 1] : Value::undefined_because("there is no next item");
    return Value::undefined(attr);
  }

  std::optional<Value> loop_method(LoopState& l, const std::string& m, const std::vector<Value>& args, const Expr& e) {
    if (m == "cycle") {
      if (args.empty()) render_fail(at_line(e.line) + "no items for cycling given");
      // With two arguments, passes 0, 1, 2 give the first, the second and the first again.
      return args[l.index % args.size()];
    }
    if (m == "changed") {
      // Compares with the arguments that last counted as a change; the first call returns true.
      // The memory belongs to the loop, not to the place of the call, so two calls in one loop
      // body affect each other.
      bool same = l.last_changed && l.last_changed->size() == args.size() &&
                  std::equal(args.begin(), args.end(), l.last_changed->begin(), values_equal);
      if (same) return Value::of(Doc::make_bool(false));
      l.last_changed = args;
      return Value::of(Doc::make_bool(true));
    }
    // No such method: call() goes on to treat the name as an attribute.
    return std::nullopt;
  }

  // Renders the loop's body over a new iterable and returns the text. The current frames stay in
  // place, so the inner passes also see the variables of the outer ones.
  Value call_loop(const LoopState& l, const std::vector<Value>& args, const Expr& e) {
    if (!l.stmt->recursive) render_fail(at_line(e.line) + "the loop must be marked 'recursive' to be called");
    if (args.size() != 1) render_fail(at_line(e.line) + "a recursive loop takes one iterable");
    // Besides selecting the loop's template, this counts each recursion, so endlessly nested data
    // or calls end at the depth limit.
    Enter enter(*this, l.prog);
    std::string out;
    run_loop(*l.stmt, args[0], l.depth + 1, out);
    return Value::of(Doc::make_string(out));
  }

  // ---- expressions ----

  const Expr& ex(ExprId id) const { return prog().expr(id); }

  // The innermost frame wins, and the context comes last. A name bound to an undefined value still
  // ends the search: a macro parameter that got no argument hides a context variable of the same
  // name.
  Value lookup(const std::string& n) {
    for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
      auto f = (*it)->vars.find(n);
      if (f != (*it)->vars.end()) return f->second;
    }
    if (!sees_context_) return Value::undefined(n);
    // If the context is not an object it has no names, and the lookup gives undefined.
    if (const Doc* d = ctx_->kind == Kind::Object ? ctx_->find(n) : nullptr) return Value::part(ctx_, d);
    return Value::undefined(n);
  }

  [[noreturn]] void undefined_use(const Value& v, const Expr& e) {
    render_fail(at_line(e.line) + (v.missing_is_reason ? v.missing : "'" + v.missing + "' is undefined"));
  }

  // Evaluates one expression of the current program. An undefined result is an ordinary value
  // here; it is the operations using it, such as member access, calls and arithmetic, that fail.
  Value eval(ExprId id) {
    const Expr& e = ex(id);
    switch (e.kind) {
      // Points into the program without owning it, so the program must outlive the value.
      case ExprKind::Literal: return Value::part(nullptr, &prog().literals[e.lit]);
      case ExprKind::Name: return lookup(name(e.name));
      case ExprKind::Attr: return attribute(eval(e.a), name(e.name), e);
      case ExprKind::Item: return item(eval(e.a), eval(e.b), e);
      case ExprKind::List: return list_literal(e);
      case ExprKind::Dict: return dict_literal(e);
      case ExprKind::Unary: return unary(e);
      case ExprKind::Binary: return binary(e.op, eval(e.a), eval(e.b), e);
      case ExprKind::Not: return Value::of(Doc::make_bool(!truthy(eval(e.a))));
      // "and" and "or" return the operand that decided the result, not a boolean, and skip the
      // right side when the left one decides.
      case ExprKind::And: {
        Value l = eval(e.a);
        return truthy(l) ? eval(e.b) : l;
      }
      case ExprKind::Or: {
        Value l = eval(e.a);
        return truthy(l) ? l : eval(e.b);
      }
      case ExprKind::Compare: return Value::of(Doc::make_bool(compare(e.op, eval(e.a), eval(e.b), e)));
      // Only the chosen side is evaluated. Without an else part, a false condition gives an
      // undefined value instead of an error.
      case ExprKind::Cond:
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

  // One missing member gives undefined, but going further fails: in a.b.c with no "b" in a, the
  // first step yields an undefined 'b' and the second reports it.
  Value attribute(const Value& base, const std::string& attr, const Expr& e) {
    if (base.is_undefined()) undefined_use(base, e);
    if (base.kind == Value::Kind::Loop) return loop_attribute(*base.loop, attr);
    if (base.kind == Value::Kind::Module) return module_member(*base.module, attr);
    if (base.is(Kind::Object))
      if (const Doc* d = base.d().find(attr)) return Value::part(base.doc, d);
    return Value::undefined(attr);
  }

  // Strings select object members and integers select array elements or characters. A key that
  // does not fit the base, or is out of range, gives undefined; only an undefined base fails.
  Value item(const Value& base, const Value& key, const Expr& e) {
    if (base.is_undefined()) undefined_use(base, e);
    if (base.is(Kind::Object) && key.is(Kind::String)) {
      if (const Doc* d = base.d().find(key.d().text)) return Value::part(base.doc, d);
      return Value::undefined(key.d().text);
    }
    std::int64_t i;
    if (key.kind == Value::Kind::Doc && is_integer(key.d()) && int_of(key.d(), i)) {
      if (base.is(Kind::Array)) {
        std::int64_t n = static_cast<std::int64_t>(base.d().items.size());
        // Negative positions count from the end: with 3 elements, -1 becomes 2, while -4 becomes
        // -1 and is out of range.
        if (i < 0) i += n;
        if (i >= 0 && i < n) return Value::part(base.doc, &base.d().items[static_cast<std::size_t>(i)]);
      } else if (base.is(Kind::String)) {
        // Split into UTF-8 characters first, so a position never lands in the middle of a
        // multi-byte character.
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
    // Keys and values alternate in one argument list, hence the step of 2: parts 0 and 1 form the
    // first entry, 2 and 3 the second.
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
      if (!parts[i].is(Kind::String))
        render_fail("line " + std::to_string(e.line) + ": dictionary keys must be strings");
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
    // The smallest 64-bit integer has no positive counterpart, so its negation is left to the
    // float line below.
    if (v.d().kind != Kind::Double && int_of(v.d(), i) && i != INT64_MIN) return int_value(-i);
    return float_value(-number_of(v.d()));
  }

  [[noreturn]] void bad_operands(const std::string& op, const Value& a, const Value& b, const Expr& e) {
    render_fail("line " + std::to_string(e.line) + ": unsupported operands for '" + op + "': " + type_name(a) +
                " and " + type_name(b));
  }

  Value binary(const std::string& op, const Value& a, const Value& b, const Expr& e) {
    // Comes before the kind checks because it joins the text of both operands, whatever they are.
    if (op == "~") return Value::of(Doc::make_string(str_of(a) + str_of(b)));
    if (a.kind != Value::Kind::Doc || b.kind != Value::Kind::Doc) bad_operands(op, a, b, e);
    const Doc &x = a.d(), &y = b.d();
    if (is_numeric(x) && is_numeric(y)) return arithmetic(op, x, y, a, b, e);
    if (op == "+" && x.kind == Kind::String && y.kind == Kind::String)
      return Value::of(Doc::make_string(x.text + y.text));
    if (op == "+" && x.kind == Kind::Array && y.kind == Kind::Array) {
      Doc d = x;
      d.items.insert(d.items.end(), y.items.begin(), y.items.end());
      return Value::of(std::move(d));
    }
    std::int64_t n;
    // Repetition needs the string on the left. A count of 0 or less gives an empty string.
    if (op == "*" && x.kind == Kind::String && is_integer(y) && int_of(y, n)) {
      // Checked before anything is built. The limit is 268435456 bytes: a 1024-byte text may be
      // repeated 262144 times but not 262145.
      if (n > 0 && x.text.size() * static_cast<std::size_t>(n) > (std::size_t(1) << 28))
        render_fail("string too large");
      std::string s;
      for (std::int64_t i = 0; i < n; ++i) s += x.text;
      return Value::of(Doc::make_string(s));
    }
    bad_operands(op, a, b, e);
  }

  Value arithmetic(const std::string& op, const Doc& x, const Doc& y, const Value& a, const Value& b, const Expr& e) {
    std::int64_t i, j, r;
    // Integer arithmetic needs both operands to fit a signed 64-bit integer; otherwise the
    // calculation is done in doubles.
    bool ints = x.kind != Kind::Double && y.kind != Kind::Double && int_of(x, i) && int_of(y, j);
    // Handled before the integer branch because "/" gives a float even for two integers: 6 / 2 is
    // 3.0.
    if (op == "/") {
      double q = number_of(y);
      if (q == 0) render_fail("line " + std::to_string(e.line) + ": division by zero");
      return float_value(number_of(x) / q);
    }
    // Covers integers and floats together, and must come before the integer branch, where dividing
    // by zero would be undefined behaviour.
    if ((op == "//" || op == "%") && number_of(y) == 0)
      render_fail("line " + std::to_string(e.line) + ": division by zero");
    if (ints) {
      bool overflow = false;
      if (op == "+") overflow = __builtin_add_overflow(i, j, &r);
      else if (op == "-") overflow = __builtin_sub_overflow(i, j, &r);
      else if (op == "*") overflow = __builtin_mul_overflow(i, j, &r);
      else if (op == "//" || op == "%") {
        // This quotient does not fit 64 bits, and computing it or its remainder is undefined
        // behaviour in C++, so it is reported as overflow instead.
        if (i == INT64_MIN && j == -1) overflow = true;
        else {
          std::int64_t q = i / j, m = i % j;
          // C++ rounds the quotient toward zero; this moves it down to the floor. For -7 and 2, q
          // = -3 and m = -1 become -4 and 1, and -4 * 2 + 1 is -7 again. The remainder takes the
          // divisor's sign.
          if (m != 0 && ((m < 0) != (j < 0))) {
            --q;
            m += j;
          }
          r = op == "//" ? q : m;
        }
      } else if (op == "**") {
        return power(x, y, e);
      } else bad_operands(op, a, b, e);
      if (overflow) render_fail("line " + std::to_string(e.line) + ": integer overflow");
      return int_value(r);
    }
    if (op == "**") return power(x, y, e);
    double p = number_of(x), q = number_of(y);
    if (op == "+") return float_value(p + q);
    if (op == "-") return float_value(p - q);
    if (op == "*") return float_value(p * q);
    if (op == "//") return float_value(std::floor(p / q));
    if (op == "%") {
      double m = std::fmod(p, q);
      // The same sign rule for floats: for -7.5 % 2, fmod gives -1.5, and adding 2 gives 0.5.
      if (m != 0 && ((m < 0) != (q < 0))) m += q;
      return float_value(m);
    }
    bad_operands(op, a, b, e);
  }

  // Python's "**": an integer to a power of 0 or more stays an integer (its
  // overflow fails, as the other integer operators do), anything else is a
  // float; 0 to a negative power and results that are complex or infinite
  // fail as they raise there.
  Value power(const Doc& x, const Doc& y, const Expr& e) {
    std::string at = "line " + std::to_string(e.line) + ": ";
    std::int64_t base, exp;
    bool ints = x.kind != Kind::Double && y.kind != Kind::Double && int_of(x, base) && int_of(y, exp);
    if (ints && exp >= 0) {
      // Repeated squaring: each set bit of the exponent multiplies in the current square. For 2 **
      // 10, bits 1 and 3 are set, so r becomes 4 and then 4 * 256 = 1024. An exponent of 0 skips
      // the loop and gives 1, also for base 0.
      std::int64_t r = 1;
      for (std::int64_t b = base; exp > 0; exp >>= 1) {
        if ((exp & 1) && __builtin_mul_overflow(r, b, &r)) render_fail(at + "integer overflow");
        // Squares only while higher bits remain. Squaring after the last bit could report an
        // overflow for a result that fits, such as 3037000500 ** 1.
        if (exp > 1 && __builtin_mul_overflow(b, b, &b)) render_fail(at + "integer overflow");
      }
      return int_value(r);
    }
    // Reached with a float operand, a negative exponent or an integer too large for 64 bits: 2 **
    // -1 gives 0.5.
    double p = number_of(x), q = number_of(y);
    if (p == 0 && q < 0) render_fail(at + "0.0 cannot be raised to a negative power");
    if (p < 0 && q != std::floor(q)) render_fail(at + "a negative number to a fractional power is complex");
    return float_value(std::pow(p, q));
  }

  bool contains(const Value& needle, const Value& hay, const Expr& e) {
    if (hay.is(Kind::String) && needle.is(Kind::String)) return hay.d().text.find(needle.d().text) != std::string::npos;
    if (hay.is(Kind::Array)) {
      // Values that are not documents, such as macros or undefined ones, equal no element, so the
      // answer is false and not an error.
      for (const Doc& d : hay.d().items)
        if (needle.kind == Value::Kind::Doc && docs_equal(d, needle.d())) return true;
      return false;
    }
    // Looks at keys, not at values; a key that is not a string is simply not found.
    if (hay.is(Kind::Object)) return needle.is(Kind::String) && hay.d().find(needle.d().text) != nullptr;
    render_fail("line " + std::to_string(e.line) + ": 'in' needs a string, list or mapping, not " + type_name(hay));
  }

  bool compare(const std::string& op, const Value& a, const Value& b, const Expr& e) {
    if (op == "==") return values_equal(a, b);
    if (op == "!=") return !values_equal(a, b);
    if (op == "in") return contains(a, b, e);
    if (op == "notin") return !contains(a, b, e);
    // The ordering operators share one three-way result, and the final return serves ">=".
    int c = compare_values(a, b, op.c_str());
    if (op == "<") return c < 0;
    if (op == "<=") return c <= 0;
    if (op == ">") return c > 0;
    return c >= 0;
  }

  Value filter(const Expr& e) { return apply_filter_expr(e, eval(e.a)); }

  // Takes the subject separately from the expression, so that set and filter blocks can pass their
  // rendered body through the same path as an ordinary filter.
  Value apply_filter_expr(const Expr& e, const Value& subject) {
    return apply_filter(name(e.name), subject, eval_args(e.args), eval_kwargs(e));
  }

  Value call(const Expr& e) {
    const Expr& callee = ex(e.a);
    // Methods are tried before attributes, so d.items() lists the entries even if d has a member
    // "items", while d.items without the call reads that member.
    if (callee.kind == ExprKind::Attr) {
      Value base = eval(callee.a);
      if (base.is_undefined()) undefined_use(base, callee);
      if (base.kind == Value::Kind::Loop) {
        if (auto r = loop_method(*base.loop, name(callee.name), eval_args(e.args), e)) return *r;
      } else if (auto r = method(base, name(callee.name), eval_args(e.args), e)) {
        return *r;
      }
    }
    // The built-in functions apply only if the name is not defined, so a template or context
    // variable called "range" takes precedence.
    if (callee.kind == ExprKind::Name && lookup(name(callee.name)).is_undefined()) {
      if (name(callee.name) == "range") return range(eval_args(e.args), e);
      if (name(callee.name) == "super") return super_block(e);
    }
    // Reached when no built-in matched. A macro in a module is called this way: method() has no
    // answer for a module, and the attribute lookup finds the macro.
    Value f = eval(e.a);
    if (f.kind == Value::Kind::Macro)
      return call_macro(f.macro, eval_args(e.args), eval_kwargs(e), e.line, std::nullopt);
    if (f.kind == Value::Kind::Loop) return call_loop(*f.loop, eval_args(e.args), e);
    // A macro that uses its caller has "caller" bound to undefined when it is called without a
    // call block, and calling it then gives this clearer message.
    if (f.is_undefined() && f.missing == "caller") render_fail(at_line(e.line) + "no caller defined");
    if (f.is_undefined()) undefined_use(f, e);
    render_fail(at_line(e.line) + type_name(f) + " is not callable");
  }

  // Methods of objects and strings. An unknown name or an unsuitable argument count gives no
  // result instead of failing, and call() then looks for an attribute.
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
      // A missing key gives the second argument or a default Doc, not an undefined value, so the
      // result can be used further without an "is undefined" failure.
      return args.size() == 2 ? args[1] : Value::of(Doc{});
    }
    if (base.is(Kind::String)) {
      // These methods run the filter of the same purpose, so both spellings give the same result;
      // note that "strip" maps to "trim".
      static const std::map<std::string, std::string> kAsFilter = {
          {"upper", "upper"}, {"lower", "lower"},           {"strip", "trim"},
          {"title", "title"}, {"capitalize", "capitalize"}, {"replace", "replace"}};
      auto it = kAsFilter.find(m);
      if (it != kAsFilter.end()) return apply_filter(it->second, base, args, {});
      if ((m == "startswith" || m == "endswith") && args.size() == 1 && args[0].is(Kind::String)) {
        const std::string &s = base.d().text, &p = args[0].d().text;
        // The length test comes first because s.size() - p.size() is unsigned and would wrap
        // around for a longer p.
        bool r = p.size() <= s.size() && (m == "startswith" ? s.compare(0, p.size(), p) == 0
                                                            : s.compare(s.size() - p.size(), p.size(), p) == 0);
        return Value::of(Doc::make_bool(r));
      }
    }
    (void)e;
    return std::nullopt;
  }

  Value range(const std::vector<Value>& args, const Expr& e) {
    // The third entry is the step and stays 1 unless it is given.
    std::int64_t v[3] = {0, 0, 1};
    if (args.empty() || args.size() > 3)
      render_fail("line " + std::to_string(e.line) + ": range takes 1 to 3 arguments");
    for (std::size_t i = 0; i < args.size(); ++i)
      if (args[i].kind != Value::Kind::Doc || !is_integer(args[i].d()) || !int_of(args[i].d(), v[i]))
        render_fail("line " + std::to_string(e.line) + ": range needs integers");
    // A single argument is the stop value: range(3) gives 0, 1, 2. With three, range(5, 0, -2)
    // gives 5, 3, 1, and a range pointing away from its stop is empty.
    std::int64_t start = args.size() == 1 ? 0 : v[0], stop = args.size() == 1 ? v[0] : v[1], step = v[2];
    if (step == 0) render_fail("line " + std::to_string(e.line) + ": range step must not be zero");
    Doc out = Doc::make_array();
    for (std::int64_t i = start; step > 0 ? i < stop : i > stop; i += step) {
      // The result is a real list in memory, hence the limit: 100000 items are allowed, and one
      // more fails.
      if (out.items.size() >= 100000) render_fail("line " + std::to_string(e.line) + ": range too large");
      out.items.push_back(Doc::make_int(i));
    }
    return Value::of(std::move(out));
  }

  // Calls a macro, or a call block's caller when `m` is one. `caller` is the
  // call block's body, given to a macro called by one.
  Value call_macro(const MacroRef& m, std::vector<Value> args, std::vector<KwArg> kwargs, std::uint32_t line,
                   std::optional<Value> caller) {
    // The definition belongs to the macro's template, which is not current until the Enter below,
    // so names are read through m.prog up to that point.
    const Stmt& def = *m.stmt;
    bool is_caller = def.kind == StmtKind::CallBlock;
    std::string what = is_caller ? "caller" : "macro '" + m.prog->name_of(def.name) + "'";
    if (args.size() > def.targets.size())
      render_fail(at_line(line) + what + " takes " + std::to_string(def.targets.size()) + " arguments");
    if (caller && !def.uses_caller) render_fail(at_line(line) + what + " does not call its caller");
    for (const KwArg& k : kwargs)
      if (std::none_of(def.targets.begin(), def.targets.end(),
                       [&](std::uint32_t t) { return m.prog->name_of(t) == k.name; }))
        render_fail(at_line(line) + what + " has no parameter '" + k.name + "'");
    Frame f;
    // The frames of the place of definition, not of the call: the macro body does not see the
    // variables of the code that calls it.
    std::vector<Frame*> frames = m.scope;
    frames.push_back(&f);
    Isolate iso(*this, std::move(frames), m.sees_context, false);
    Enter enter(*this, m.prog);
    // Bound before the parameters, so default values can already use it, and bound even without a
    // caller so that an outer "caller" is not picked up by mistake.
    if (def.uses_caller) f.vars["caller"] = caller ? *caller : Value::undefined("caller");
    // Positional arguments come first, then keywords, then defaults, and what is left becomes
    // undefined. Defaults are evaluated at each call, from left to right, in the macro's own
    // frame: with parameters a and b = a + 1, calling it with 2 gives b = 3.
    for (std::size_t i = 0; i < def.targets.size(); ++i) {
      const std::string& pname = name(def.targets[i]);
      auto kw = std::find_if(kwargs.begin(), kwargs.end(), [&](const KwArg& k) { return k.name == pname; });
      if (i < args.size()) f.vars[pname] = std::move(args[i]);
      else if (kw != kwargs.end()) f.vars[pname] = kw->value;
      else if (def.has_default[i]) f.vars[pname] = eval(def.defaults[i]);
      else f.vars[pname] = Value::undefined(pname);
    }
    std::string out;
    exec_body(def.body, out);
    return Value::of(Doc::make_string(out));
  }
};

}  // namespace

// Each call uses a new Renderer, so variables, imported modules and block definitions do not carry
// over from one render to the next. Both the template and the context must stay alive until it
// returns.
std::string Environment::render(const Program& tmpl, const json::Doc& context) {
  std::string out;
  Renderer(*this, context).render(tmpl, out);
  return out;
}

}  // namespace kiv::rt::tmpl
