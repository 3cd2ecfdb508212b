// Template parser: tokens to the flat statement and expression arenas.
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <set>

#include "template/template_ast.hpp"

namespace kiv::rt::tmpl {
namespace {

[[noreturn]] void fail(std::uint32_t line, const std::string& what) {
  throw TemplateError{"line " + std::to_string(line) + ": " + what};
}

// Bounds the recursion of the parser, and with it the use of the C++ stack. One counter serves
// tags and expressions together. If the constructor throws, the destructor does not run and the
// count stays raised, which has no effect as the error ends the parse.
class DepthGuard {
 public:
  DepthGuard(int& d, std::uint32_t line) : d_(d) {
    if (++d_ > kMaxParseDepth) fail(line, "template nested too deeply");
  }
  ~DepthGuard() { --d_; }
  // A copy would lower the shared counter a second time.
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  int& d_;
};

// Recursive descent over the token list, with one token of lookahead in most places. Nodes go into
// the arrays of p_ and refer to each other by index. A node is added after its children, so run
// stores the top-level list last. Errors are thrown as TemplateError and end the parse; there is
// no recovery.
class Parser {
 public:
  Parser(std::string name, std::vector<Token> toks) : toks_(std::move(toks)) {
    p_.name = std::move(name);
    // Takes up slot 0, so no parsed expression can get the id that means "none".
    p_.exprs.push_back({ExprKind::Literal, 0});  // id 0 stands for "none"
    p_.literals.emplace_back();
  }

  Program run() {
    std::vector<StmtId> top;
    // With no stop names the body ends at the End token. A stray "endif" goes to parse_tag and
    // fails there as an unknown tag.
    std::string stop = parse_body(top, {});
    if (!stop.empty()) fail(cur().line, "unexpected '" + stop + "'");
    p_.top = stmt_span(top);
    return std::move(p_);
  }

 private:
  std::vector<Token> toks_;
  std::size_t i_ = 0;
  Program p_;
  int depth_ = 0;

  const Token& cur() const { return toks_[i_]; }
  bool is_op(std::string_view op) const { return cur().kind == Tok::Op && cur().text == op; }
  bool is_name(std::string_view n) const { return cur().kind == Tok::Name && cur().text == n; }
  void next() {
    // Staying on End keeps cur() in range, however often a failing rule asks for the next token.
    if (cur().kind != Tok::End) ++i_;
  }

  std::string describe(const Token& t) const {
    switch (t.kind) {
      case Tok::End: return "end of template";
      case Tok::VarEnd: return "'}}'";
      case Tok::BlockEnd: return "'%}'";
      case Tok::String: return "string";
      default: return "'" + t.text + "'";
    }
  }

  void expect_op(std::string_view op) {
    if (!is_op(op)) fail(cur().line, "expected '" + std::string(op) + "', found " + describe(cur()));
    next();
  }
  std::string expect_name() {
    if (cur().kind != Tok::Name) fail(cur().line, "expected a name, found " + describe(cur()));
    std::string n = cur().text;
    next();
    return n;
  }
  void expect_block_end() {
    if (cur().kind != Tok::BlockEnd) fail(cur().line, "expected '%}', found " + describe(cur()));
    next();
  }

  // Gives equal names the same index, so a name can be passed around as a number. The search is
  // linear in the number of distinct names.
  std::uint32_t intern(const std::string& n) {
    for (std::uint32_t i = 0; i < p_.names.size(); ++i)
      if (p_.names[i] == n) return i;
    p_.names.push_back(n);
    return static_cast<std::uint32_t>(p_.names.size() - 1);
  }

  // Appends a finished list in one go, which makes it contiguous. Callers collect ids in a local
  // vector first, because nested bodies append lists of their own. If an inner body stored [1, 2]
  // at 0, an outer [3, 7] lands at 2 and its span is start 2, length 2.
  Span stmt_span(const std::vector<StmtId>& ids) {
    Span s{static_cast<std::uint32_t>(p_.stmt_lists.size()), static_cast<std::uint32_t>(ids.size())};
    p_.stmt_lists.insert(p_.stmt_lists.end(), ids.begin(), ids.end());
    return s;
  }
  Span expr_span(const std::vector<ExprId>& ids) {
    Span s{static_cast<std::uint32_t>(p_.expr_lists.size()), static_cast<std::uint32_t>(ids.size())};
    p_.expr_lists.insert(p_.expr_lists.end(), ids.begin(), ids.end());
    return s;
  }
  StmtId add(Stmt s) {
    p_.stmts.push_back(std::move(s));
    return {static_cast<std::uint32_t>(p_.stmts.size() - 1)};
  }
  ExprId add(Expr e) {
    p_.exprs.push_back(std::move(e));
    return {static_cast<std::uint32_t>(p_.exprs.size() - 1)};
  }
  ExprId literal(json::Doc d, std::uint32_t line) {
    p_.literals.push_back(std::move(d));
    Expr e{ExprKind::Literal, line};
    e.lit = static_cast<std::uint32_t>(p_.literals.size() - 1);
    return add(std::move(e));
  }

  // Parses statements until a tag whose name is in `stops`; returns that name
  // (the tag's head is consumed up to the name) or "" at the end.
  std::string parse_body(std::vector<StmtId>& out, std::initializer_list<std::string_view> stops) {
    for (;;) {
      const Token& t = cur();
      // An empty result means the tokens ran out; callers that wait for an end tag turn it into an
      // "unclosed" error.
      if (t.kind == Tok::End) return "";
      if (t.kind == Tok::Text) {
        Stmt s{StmtKind::Text, t.line};
        s.text = t.text;
        out.push_back(add(std::move(s)));
        next();
      } else if (t.kind == Tok::VarBegin) {
        std::uint32_t line = t.line;
        next();
        Stmt s{StmtKind::Output, line};
        s.expr = parse_expr();
        if (cur().kind != Tok::VarEnd) fail(cur().line, "expected '}}', found " + describe(cur()));
        next();
        out.push_back(add(std::move(s)));
      } else if (t.kind == Tok::BlockBegin) {
        next();
        if (cur().kind != Tok::Name) fail(cur().line, "expected a tag name, found " + describe(cur()));
        std::string tag = cur().text;
        // Stop names are tried before the known tags. The rest of the tag's head is left unread,
        // because "elif" has a condition there and "endblock" may have a name.
        for (std::string_view s : stops)
          if (tag == s) {
            next();
            return tag;
          }
        out.push_back(parse_tag());
      } else {
        fail(t.line, "unexpected " + describe(t));
      }
    }
  }

  // Reports the line where the block was opened, not the end of the template where the parser
  // noticed.
  [[noreturn]] void unclosed(std::uint32_t line, const std::string& tag, const std::string& end) {
    fail(line, "unclosed '" + tag + "' block (expected '" + end + "')");
  }

  StmtId parse_tag() {
    // Bodies nest through this method, so one guard here covers every kind of block.
    DepthGuard g(depth_, cur().line);
    std::string tag = cur().text;
    std::uint32_t line = cur().line;
    next();
    if (tag == "if") return parse_if(line, "if");
    if (tag == "for") return parse_for(line);
    if (tag == "set") return parse_set(line);
    if (tag == "block") return parse_block(line);
    if (tag == "extends" || tag == "include") return parse_load(line, tag);
    if (tag == "macro") return parse_macro(line);
    if (tag == "import") return parse_import(line);
    if (tag == "from") return parse_from(line);
    if (tag == "call") return parse_call_block(line);
    if (tag == "filter") return parse_filter_block(line);
    // End tags that do not match the open block arrive here too: an "endif" directly inside a
    // "for" is reported as an unknown tag.
    fail(line, "unknown tag '" + tag + "'");
  }

  // "if" and each "elif": the else branch of an elif chain is a nested If.
  StmtId parse_if(std::uint32_t line, const std::string& tag) {
    Stmt s{StmtKind::If, line};
    s.expr = parse_expr();
    expect_block_end();
    std::vector<StmtId> body, orelse;
    std::string stop = parse_body(body, {"elif", "else", "endif"});
    if (stop.empty()) unclosed(line, tag, "endif");
    // The nested call reads on through "endif", so nothing is left to expect here. "if a, elif b,
    // else" becomes If(a) whose else branch holds If(b) with the final else.
    if (stop == "elif") {
      // This recursion does not pass through parse_tag, so it needs its own guard. Each "elif"
      // therefore counts as one more level of nesting.
      DepthGuard g(depth_, line);
      orelse.push_back(parse_if(cur().line, "elif"));
    } else if (stop == "else") {
      expect_block_end();
      if (parse_body(orelse, {"endif"}).empty()) unclosed(line, tag, "endif");
      expect_block_end();
    } else {
      expect_block_end();
    }
    s.body = stmt_span(body);
    s.orelse = stmt_span(orelse);
    return add(std::move(s));
  }

  StmtId parse_for(std::uint32_t line) {
    Stmt s{StmtKind::For, line};
    s.targets.push_back(intern(expect_name()));
    while (is_op(",")) {
      next();
      s.targets.push_back(intern(expect_name()));
    }
    if (!is_name("in")) fail(cur().line, "expected 'in', found " + describe(cur()));
    next();
    // "if" after the iterable filters the items, so it cannot start a
    // conditional expression there.
    s.expr = parse_expr(false);
    if (is_name("if")) {
      next();
      s.cond = parse_expr();
    }
    if (is_name("recursive")) {
      s.recursive = true;
      next();
    }
    expect_block_end();
    std::vector<StmtId> body, orelse;
    std::string stop = parse_body(body, {"else", "endfor"});
    if (stop.empty()) unclosed(line, "for", "endfor");
    // Closes the head of either "else" or "endfor", whichever ended the body.
    expect_block_end();
    if (stop == "else") {
      if (parse_body(orelse, {"endfor"}).empty()) unclosed(line, "for", "endfor");
      expect_block_end();
    }
    s.body = stmt_span(body);
    s.orelse = stmt_span(orelse);
    return add(std::move(s));
  }

  StmtId parse_set(std::uint32_t line) {
    Stmt s{StmtKind::Set, line};
    s.targets.push_back(intern(expect_name()));
    // Without "=" this is the block form, whose value is the body up to "endset".
    if (!is_op("=")) return parse_set_block(std::move(s));
    next();
    s.expr = parse_expr();
    expect_block_end();
    return add(std::move(s));
  }

  // "{% set name | filter ... %}body{% endset %}"
  StmtId parse_set_block(Stmt s) {
    s.kind = StmtKind::SetBlock;
    return parse_filtered_body(std::move(s), "set", "endset");
  }

  // "{% filter name(args) | other ... %}body{% endfilter %}"
  StmtId parse_filter_block(std::uint32_t line) {
    Stmt s{StmtKind::FilterBlock, line};
    // Subject 0 means no expression is written before the filter; the body takes that place.
    // "filter upper | trim" stores two filters, both with subject 0, and their order in s.filters
    // is the order of the chain.
    s.filters.push_back(parse_filter_call({0}));
    return parse_filtered_body(std::move(s), "filter", "endfilter");
  }

  // The filters "| name(args)" that follow, the end of the tag, and the body
  // up to `end`.
  StmtId parse_filtered_body(Stmt s, const std::string& tag, std::string_view end) {
    while (is_op("|")) {
      next();
      s.filters.push_back(parse_filter_call({0}));
    }
    expect_block_end();
    std::vector<StmtId> body;
    if (parse_body(body, {end}).empty()) unclosed(s.line, tag, std::string(end));
    expect_block_end();
    s.body = stmt_span(body);
    return add(std::move(s));
  }

  // An optional "with context" or "without context" after an import.
  bool parse_context_modifier() {
    if (!is_name("with") && !is_name("without")) return false;
    bool with = is_name("with");
    next();
    if (!is_name("context")) fail(cur().line, "expected 'context', found " + describe(cur()));
    next();
    return with;
  }

  StmtId parse_import(std::uint32_t line) {
    Stmt s{StmtKind::Import, line};
    s.expr = parse_expr();
    if (!is_name("as")) fail(cur().line, "expected 'as', found " + describe(cur()));
    next();
    s.name = intern(expect_name());
    s.with_context = parse_context_modifier();
    expect_block_end();
    return add(std::move(s));
  }

  StmtId parse_from(std::uint32_t line) {
    Stmt s{StmtKind::FromImport, line};
    s.expr = parse_expr();
    if (!is_name("import")) fail(cur().line, "expected 'import', found " + describe(cur()));
    next();
    for (;;) {
      // These words end the list, so a comma may stand before them: "import a, with context" is
      // accepted. It also means that neither word can be imported as a name.
      if (is_name("with") || is_name("without")) break;
      std::string n = expect_name();
      if (n.front() == '_') fail(line, "names starting with an underscore cannot be imported");
      std::string alias = n;
      if (is_name("as")) {
        next();
        alias = expect_name();
      }
      // targets and aliases run in parallel. "a as b, c" gives targets [a, c] and aliases [b, c].
      s.targets.push_back(intern(n));
      s.aliases.push_back(intern(alias));
      if (!is_op(",")) break;
      next();
    }
    if (s.targets.empty()) fail(line, "'from' imports no names");
    s.with_context = parse_context_modifier();
    expect_block_end();
    return add(std::move(s));
  }

  // Parameters "(a, b=default, ...)" of a macro or a caller.
  void parse_params(Stmt& s) {
    expect_op("(");
    while (!is_op(")")) {
      s.targets.push_back(intern(expect_name()));
      if (is_op("=")) {
        next();
        s.defaults.push_back(parse_expr());
        s.has_default.push_back(true);
      } else {
        s.defaults.push_back({0});
        s.has_default.push_back(false);
      }
      if (!is_op(",")) break;
      next();
    }
    expect_op(")");
  }

  StmtId parse_call_block(std::uint32_t line) {
    Stmt s{StmtKind::CallBlock, line};
    if (is_op("(")) parse_params(s);
    s.expr = parse_expr();
    // Looks at the outermost node, so "call f() | upper" is refused: its outermost node is a
    // Filter.
    if (p_.expr(s.expr).kind != ExprKind::Call) fail(line, "'call' needs a macro call");
    expect_block_end();
    // The expression array just grows, so everything from this index on belongs to the body once
    // it is parsed. A "caller" in the call's own arguments lies before the mark and does not
    // count.
    std::size_t first_expr = p_.exprs.size();
    std::vector<StmtId> body;
    if (parse_body(body, {"endcall"}).empty()) unclosed(line, "call", "endcall");
    expect_block_end();
    s.body = stmt_span(body);
    s.uses_caller = names_used(first_expr, "caller");
    return add(std::move(s));
  }

  StmtId parse_block(std::uint32_t line) {
    Stmt s{StmtKind::Block, line};
    std::string name = expect_name();
    // Registered before the body is parsed, so a block nested in one of the same name is caught as
    // well.
    if (!defined_blocks_.insert(name).second) fail(line, "block '" + name + "' defined twice");
    s.name = intern(name);
    if (is_name("scoped")) {
      s.scoped = true;
      next();
    }
    expect_block_end();
    std::vector<StmtId> body;
    if (parse_body(body, {"endblock"}).empty()) unclosed(line, "block", "endblock");
    // The name after "endblock" may be left out, but if it is given it has to match.
    if (cur().kind == Tok::Name) {
      if (cur().text != name) fail(cur().line, "'endblock' names '" + cur().text + "', not '" + name + "'");
      next();
    }
    expect_block_end();
    s.body = stmt_span(body);
    return add(std::move(s));
  }

  StmtId parse_load(std::uint32_t line, const std::string& tag) {
    Stmt s{tag == "extends" ? StmtKind::Extends : StmtKind::Include, line};
    s.expr = parse_expr();
    expect_block_end();
    // Set wherever the tag stands, even inside an "if" body.
    if (s.kind == StmtKind::Extends) p_.extends = true;
    return add(std::move(s));
  }

  StmtId parse_macro(std::uint32_t line) {
    Stmt s{StmtKind::Macro, line};
    s.name = intern(expect_name());
    parse_params(s);
    expect_block_end();
    // Taken after the parameters, so a "caller" in a default value does not count as use by the
    // body.
    std::size_t first_expr = p_.exprs.size();
    std::vector<StmtId> body;
    if (parse_body(body, {"endmacro"}).empty()) unclosed(line, "macro", "endmacro");
    // A name after "endmacro" is skipped without being compared.
    if (cur().kind == Tok::Name) next();
    expect_block_end();
    s.body = stmt_span(body);
    s.uses_caller = names_used(first_expr, "caller");
    return add(std::move(s));
  }

  // Looks at Name nodes from first_expr to the end of the array, which is right just after the
  // body was parsed. It also finds uses inside macros nested in that body, since their nodes lie
  // in the same range.
  bool names_used(std::size_t first_expr, const std::string& n) {
    for (std::size_t i = first_expr; i < p_.exprs.size(); ++i)
      if (p_.exprs[i].kind == ExprKind::Name && p_.names[p_.exprs[i].name] == n) return true;
    return false;
  }

  // ---- expressions, lowest precedence first ----

  ExprId parse_expr(bool with_cond = true) {
    DepthGuard g(depth_, cur().line);
    ExprId e = parse_or();
    if (with_cond && is_name("if")) {
      std::uint32_t line = cur().line;
      next();
      Expr c{ExprKind::Cond, line};
      // In "x if y else z", a is the value x, b the test y and c the alternative z. Without
      // "else", c keeps its initial value.
      c.a = e;
      c.b = parse_or();
      if (is_name("else")) {
        next();
        // Calling parse_expr again makes chains lean right: "1 if x else 2 if y else 3" is 1 if x,
        // else (2 if y else 3).
        c.c = parse_expr();
      }
      return add(std::move(c));
    }
    return e;
  }

  ExprId parse_or() {
    ExprId l = parse_and();
    while (is_name("or")) {
      Expr e{ExprKind::Or, cur().line};
      next();
      e.a = l;
      e.b = parse_and();
      l = add(std::move(e));
    }
    return l;
  }

  ExprId parse_and() {
    ExprId l = parse_not();
    while (is_name("and")) {
      Expr e{ExprKind::And, cur().line};
      next();
      e.a = l;
      e.b = parse_not();
      l = add(std::move(e));
    }
    return l;
  }

  ExprId parse_not() {
    if (is_name("not")) {
      // "not not x" recurses here without going through parse_expr, so it is guarded separately.
      // The operand includes a comparison: "not a in b" means not (a in b).
      DepthGuard g(depth_, cur().line);
      Expr e{ExprKind::Not, cur().line};
      next();
      e.a = parse_not();
      return add(std::move(e));
    }
    return parse_compare();
  }

  bool compare_op(std::string& op) {
    static constexpr std::string_view kOps[] = {"==", "!=", "<", "<=", ">", ">="};
    for (std::string_view o : kOps)
      if (is_op(o)) {
        op = o;
        next();
        return true;
      }
    if (is_name("in")) {
      op = "in";
      next();
      return true;
    }
    // Looks one token ahead, so that a "not" without "in" behind it stays unread. The two words
    // become the single operator "notin".
    if (is_name("not") && i_ + 1 < toks_.size() && toks_[i_ + 1].kind == Tok::Name && toks_[i_ + 1].text == "in") {
      op = "notin";
      next();
      next();
      return true;
    }
    return false;
  }

  ExprId parse_compare() {
    ExprId l = parse_concat();
    std::string op;
    // Taken before compare_op, which moves past the operator; the node should carry the operator's
    // line.
    std::uint32_t line = cur().line;
    while (compare_op(op)) {
      Expr e{ExprKind::Compare, line};
      e.op = op;
      e.a = l;
      e.b = parse_concat();
      l = add(std::move(e));
      line = cur().line;
    }
    return l;
  }

  ExprId binary(ExprId l, std::string op, ExprId r, std::uint32_t line) {
    Expr e{ExprKind::Binary, line};
    e.op = std::move(op);
    e.a = l;
    e.b = r;
    return add(std::move(e));
  }

  // One level of left-associative operators, each operand from the level
  // below: "a op b op c" is "(a op b) op c".
  ExprId left_associative(std::initializer_list<std::string_view> ops, ExprId (Parser::*operand)()) {
    ExprId l = (this->*operand)();
    for (;;) {
      auto op = std::find_if(ops.begin(), ops.end(), [&](std::string_view o) { return is_op(o); });
      if (op == ops.end()) return l;
      std::uint32_t line = cur().line;
      next();
      l = binary(l, std::string(*op), (this->*operand)(), line);
    }
  }

  // Looser than "+", so "a ~ 1 + 2" joins a with 3.
  ExprId parse_concat() { return left_associative({"~"}, &Parser::parse_additive); }
  ExprId parse_additive() { return left_associative({"+", "-"}, &Parser::parse_term); }
  ExprId parse_term() { return left_associative({"*", "/", "//", "%"}, &Parser::parse_power); }
  // "**" binds tighter than "*" and looser than a sign: "-2 ** 2" is 4 and
  // "2 ** 3 ** 2" is 64, as in the reference engine.
  ExprId parse_power() { return left_associative({"**"}, &Parser::parse_signed); }
  ExprId parse_signed() { return parse_unary(); }

  // A sign binds looser than the filters of its operand's primary but the
  // filters after it apply to the signed value: "-5 | abs" is 5.
  ExprId parse_unary(bool with_filters = true) {
    ExprId e;
    if (is_op("-") || is_op("+")) {
      DepthGuard g(depth_, cur().line);
      Expr u{ExprKind::Unary, cur().line};
      u.op = cur().text;
      next();
      // The inner call leaves filters alone so that they reach the signed value. For "-5 | abs" it
      // returns 5, the Unary node makes -5, and the outermost call then applies abs. Filters stay
      // tighter than binary operators: "1 + 2 | abs" is 1 + (2 | abs).
      u.a = parse_unary(false);
      e = add(std::move(u));
    } else {
      e = parse_postfix(parse_primary());
    }
    return with_filters ? parse_filtered(e) : e;
  }

  // Fills in a node that the caller has not added yet. The argument ids are gathered locally,
  // because nested calls write their own spans to expr_lists meanwhile.
  void parse_call_args(Expr& e) {
    expect_op("(");
    std::vector<ExprId> args, kwargs;
    while (!is_op(")")) {
      // A name directly followed by "=" starts a keyword argument. "==" is a token of its own, so
      // "f(a == 1)" passes a comparison by position.
      if (cur().kind == Tok::Name && i_ + 1 < toks_.size() && toks_[i_ + 1].kind == Tok::Op &&
          toks_[i_ + 1].text == "=") {
        e.kwarg_names.push_back(intern(cur().text));
        next();
        next();
        kwargs.push_back(parse_expr());
      } else {
        if (!kwargs.empty()) fail(cur().line, "positional argument after a keyword argument");
        args.push_back(parse_expr());
      }
      if (!is_op(",")) break;
      next();
    }
    expect_op(")");
    e.args = expr_span(args);
    e.kwargs = expr_span(kwargs);
  }

  // Handles "| filter" and "is test" in any mix; each result becomes the subject of the next one.
  ExprId parse_filtered(ExprId subject) {
    for (;;) {
      if (is_op("|")) {
        next();
        subject = parse_filter_call(subject);
      } else if (is_name("is")) {
        next();
        Expr e{ExprKind::Test, cur().line};
        if (is_name("not")) {
          // "is not" stays one Test node with op "not", not a Not around it.
          e.op = "not";
          next();
        }
        std::string name = expect_name();
        // Checked while parsing, so an unknown test fails even in a branch that would not run.
        // Filters are treated alike.
        if (!test_exists(name)) fail(e.line, "no test named '" + name + "'");
        e.name = intern(name);
        e.a = subject;
        if (is_op("(")) {
          parse_call_args(e);
        } else if (starts_bare_test_argument()) {
          std::vector<ExprId> one{parse_primary()};
          one[0] = parse_postfix(one[0]);
          e.args = expr_span(one);
        }
        subject = add(std::move(e));
      } else {
        return subject;
      }
    }
  }

  // A filter's name and arguments after its "|".
  ExprId parse_filter_call(ExprId subject) {
    Expr e{ExprKind::Filter, cur().line};
    std::string name = expect_name();
    if (!filter_exists(name)) fail(e.line, "no filter named '" + name + "'");
    e.name = intern(name);
    e.a = subject;
    if (is_op("(")) parse_call_args(e);
    return add(std::move(e));
  }

  bool starts_bare_test_argument() const {
    const Token& t = cur();
    if (t.kind == Tok::Int || t.kind == Tok::Float || t.kind == Tok::String) return true;
    // These words continue the expression around the test: in "x is defined and y" the "and" must
    // not be taken as an argument.
    if (t.kind == Tok::Name)
      return t.text != "and" && t.text != "or" && t.text != "else" && t.text != "if" && t.text != "in" &&
             t.text != "is" && t.text != "not";
    return false;
  }

  ExprId parse_postfix(ExprId e) {
    for (;;) {
      if (is_op(".")) {
        std::uint32_t line = cur().line;
        next();
        Expr a{ExprKind::Attr, line};
        a.a = e;
        // "a.0" becomes an Item with the literal index 0, the same shape as "a[0]".
        if (cur().kind == Tok::Int) {
          a.kind = ExprKind::Item;
          a.b = literal(json::Doc::make_uint(std::strtoull(cur().text.c_str(), nullptr, 10)), line);
          next();
        } else {
          a.name = intern(expect_name());
        }
        e = add(std::move(a));
      } else if (is_op("[")) {
        DepthGuard g(depth_, cur().line);
        Expr a{ExprKind::Item, cur().line};
        next();
        a.a = e;
        a.b = parse_expr();
        expect_op("]");
        e = add(std::move(a));
      } else if (is_op("(")) {
        DepthGuard g(depth_, cur().line);
        Expr c{ExprKind::Call, cur().line};
        c.a = e;
        parse_call_args(c);
        e = add(std::move(c));
      } else {
        return e;
      }
    }
  }

  ExprId parse_primary() {
    const Token t = cur();
    switch (t.kind) {
      case Tok::String: {
        next();
        std::string s = t.text;
        while (cur().kind == Tok::String) {  // adjacent literals join
          s += cur().text;
          next();
        }
        return literal(json::Doc::make_string(s), t.line);
      }
      case Tok::Int: {
        next();
        std::uint64_t v = 0;
        auto r = std::from_chars(t.text.data(), t.text.data() + t.text.size(), v);
        // The limit is that of a signed 64-bit integer, though v is unsigned. The sign is parsed
        // separately, so 9223372036854775808 is refused with a minus in front as well.
        if (r.ec != std::errc() || v > std::uint64_t(INT64_MAX)) fail(t.line, "integer literal too large");
        return literal(json::Doc::make_uint(v), t.line);
      }
      case Tok::Float: next(); return literal(json::Doc::make_double(std::strtod(t.text.c_str(), nullptr)), t.line);
      case Tok::Name: return parse_name(t);
      case Tok::Op:
        if (t.text == "(") {
          DepthGuard g(depth_, t.line);
          // Parentheses add no node; the inner expression's id is returned as it is.
          next();
          ExprId e = parse_expr();
          expect_op(")");
          return e;
        }
        if (t.text == "[") return parse_list(t.line);
        if (t.text == "{") return parse_dict(t.line);
        break;
      default: break;
    }
    fail(t.line, "unexpected " + describe(t));
  }

  ExprId parse_name(const Token& t) {
    next();
    // These words are literals in both spellings, so a variable with such a name cannot be read by
    // a plain name.
    if (t.text == "true" || t.text == "True") return literal(json::Doc::make_bool(true), t.line);
    if (t.text == "false" || t.text == "False") return literal(json::Doc::make_bool(false), t.line);
    if (t.text == "none" || t.text == "None") return literal(json::Doc{}, t.line);
    Expr e{ExprKind::Name, t.line};
    e.name = intern(t.text);
    return add(std::move(e));
  }

  ExprId parse_list(std::uint32_t line) {
    DepthGuard g(depth_, line);
    next();
    std::vector<ExprId> items;
    // Accepts an empty list and a trailing comma: after "[1, 2," the loop sees "]" and stops.
    while (!is_op("]")) {
      items.push_back(parse_expr());
      if (!is_op(",")) break;
      next();
    }
    expect_op("]");
    Expr e{ExprKind::List, line};
    e.args = expr_span(items);
    return add(std::move(e));
  }

  ExprId parse_dict(std::uint32_t line) {
    DepthGuard g(depth_, line);
    next();
    // Keys and values alternate in one span, so "{'a': 1, 'b': 2}" has four entries. A key is a
    // full expression: a bare name there is a variable, not a string.
    std::vector<ExprId> items;
    while (!is_op("}")) {
      items.push_back(parse_expr());
      expect_op(":");
      items.push_back(parse_expr());
      if (!is_op(",")) break;
      next();
    }
    expect_op("}");
    Expr e{ExprKind::Dict, line};
    e.args = expr_span(items);
    return add(std::move(e));
  }

  // Belongs to one Parser, so the check for duplicate blocks covers a single template and not the
  // ones it extends or includes.
  std::set<std::string> defined_blocks_;
};

}  // namespace

Program parse_template(std::string name, std::string_view source) {
  // The whole source is split into tokens before parsing starts, so a lexical error near the end
  // is reported ahead of a syntax error near the top.
  return Parser(std::move(name), lex_template(source)).run();
}

}  // namespace kiv::rt::tmpl
