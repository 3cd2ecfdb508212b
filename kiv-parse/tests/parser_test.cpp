#include "kiv/parse/parser.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <random>
#include <string>

#include "kiv/common/huge_pages.hpp"
#include "kiv/parse/type_printer.hpp"
#include "span_check.hpp"
#include "tree_dump.hpp"

namespace kiv::parse {
namespace {

std::string shape(const std::string& text) {
  ParseResult r = parse_text(text);
  return testing::TreeDump(false).program(r.program);
}

std::vector<std::string> messages(const std::string& text) {
  std::vector<std::string> out;
  for (const Diagnostic& d : parse_text(text).diagnostics) out.push_back(d.message);
  return out;
}

int count_message(const Diagnostics& diags, std::string_view message) {
  int n = 0;
  for (const Diagnostic& d : diags) n += d.message == message;
  return n;
}

const Expr& first_expr(const ParseResult& r) { return *r.program.stmts[0].as<Stmt::ExprStmt>()->expr; }

TEST(Parser, EmptyInputGivesNothing) {
  for (const char* text : {"", "\n\n", "   ", "// only a comment\n"}) {
    ParseResult r = parse_text(text);
    EXPECT_TRUE(r.program.stmts.empty()) << text;
    EXPECT_TRUE(r.diagnostics.empty()) << text;
  }
}

TEST(Parser, TypesPrintBackAsWritten) {
  struct Case {
    const char* source;
    const char* printed;
  } cases[] = {
      {"Map<String, Int32[]>", "Map<String, Int32[]>"},
      {"(A | B)[]", "(A | B)[]"},
      {"((A) => B)[]", "((A) => B)[]"},
      {"(A) => B | C", "(A) => B | C"},
      {"{ \"a\": Int32, \"b\": String }", "{ \"a\": Int32, \"b\": String }"},
      {"{ String: Int32 }", "{ String: Int32 }"},
      {"T[\"k\"][]", "T[\"k\"][]"},
      {"keyof T", "keyof T"},
      {"-5", "-5"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"(A,) => R", "(A) => R"},
      {"[A B]", "[A, B]"},
      {"\"circle\" | \"square\"", "\"circle\" | \"square\""},
  };
  for (const auto& c : cases) {
    ParseResult r = parse_text(std::string("val x: ") + c.source + " = 1");
    ASSERT_FALSE(r.program.stmts.empty());
    const auto* val = r.program.stmts[0].as<Stmt::Val>();
    ASSERT_TRUE(val && val->ty) << c.source;
    EXPECT_EQ(fmt_type(*val->ty), c.printed) << c.source;
    EXPECT_TRUE(r.diagnostics.empty()) << c.source;
  }
}

TEST(Parser, SpanAccessorsOfCompoundNodes) {
  ParseResult call = parse_text("f(x)");
  EXPECT_EQ(first_expr(call).span(), (Span{0, 1, 2}));
  EXPECT_EQ(first_expr(call).full_span(), (Span{0, 0, 4}));
  EXPECT_EQ(call.program.stmts[0].span(), (Span{0, 1, 2}));

  ParseResult add = parse_text("a + b");
  EXPECT_EQ(first_expr(add).full_span(), (Span{0, 2, 3}));

  ParseResult spread = parse_text("[...xs]");
  const auto* arr = first_expr(spread).as<Expr::Array>();
  ASSERT_TRUE(arr);
  EXPECT_EQ(arr->elements[0].span(), (Span{0, 4, 6}));

  ParseResult neg = parse_text("-x");
  const auto* sub = first_expr(neg).as<Expr::Binary>();
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub->op, BinOp::Sub);
  EXPECT_EQ(sub->left->span(), (Span{0, 0, 1}));
  EXPECT_TRUE(first_expr(parse_text("()")).is<Expr::Tuple>());
}

// Too-deep input gets one diagnostic and the parse goes on after the construct.
TEST(Parser, NestingIsBoundedAndParsingGoesOn) {
  const int n = 5000;
  std::string lambdas;
  for (int i = 0; i < n; ++i) lambdas += "f(x => ";
  lambdas += "1" + std::string(n, ')');
  std::string blocks;
  for (int i = 0; i < n; ++i) blocks += std::string(2 * i, ' ') + "val a" + std::to_string(i) + " =\n";
  blocks += std::string(2 * n, ' ') + "1";
  struct Case {
    const char* what;
    std::string construct;
  } cases[] = {
      {"parens", "val x = " + std::string(n, '(') + "1" + std::string(n, ')')},
      {"arrays", "val x = " + std::string(n, '[') + std::string(n, ']')},
      {"objects",
       [] {
         std::string s = "val x = ";
         for (int i = 0; i < n; ++i) s += "{ \"a\": ";
         return s + "1" + std::string(n, '}');
       }()},
      {"prefix", "val x = " + std::string(n * 10, '!') + "y"},
      {"minus",
       [] {
         std::string s = "val x = ";
         for (int i = 0; i < n; ++i) s += "- ";
         return s + "y";
       }()},
      {"lambdas", "val x = " + lambdas},
      {"ifs",
       [] {
         std::string s = "val x = ";
         for (int i = 0; i < n; ++i) s += "if a then ";
         return s + "1";
       }()},
      {"types", "val x: " + std::string(n, '[') + "A" + std::string(n, ']') + " = 1"},
      {"keyof",
       [] {
         std::string s = "val x: ";
         for (int i = 0; i < n; ++i) s += "keyof ";
         return s + "T = 1";
       }()},
      {"patterns", "val " + std::string(n, '[') + "a" + std::string(n, ']') + " = 1"},
      {"blocks", blocks},
  };
  for (const auto& c : cases) {
    ParseResult r = parse_text(c.construct + "\nval after = 2\n");
    EXPECT_EQ(count_message(r.diagnostics, "expression nested too deeply"), 1) << c.what;
    ASSERT_FALSE(r.program.stmts.empty()) << c.what;
    const auto* last = r.program.stmts.back().as<Stmt::Val>();
    ASSERT_TRUE(last) << c.what;
    EXPECT_EQ(format_pattern(*last->pattern), "after") << c.what;
  }
}

TEST(Parser, NestingBelowTheBoundIsNotReported) {
  ParseResult r = parse_text("val x = " + std::string(100, '(') + "1" + std::string(100, ')'));
  EXPECT_TRUE(r.diagnostics.empty());
}

TEST(Parser, TrailingCommaVariableIsReadAtEachComma) {
  const std::string text = "val a = [1, 2,]\nval o = { \"a\": 1, }\n";
  unsetenv("KIV_FMT_ALLOW_TRAILING_COMMA");
  EXPECT_EQ(messages(text), (std::vector<std::string>{"trailing comma is not allowed in array literals",
                                                      "trailing comma is not allowed in object literals"}));
  setenv("KIV_FMT_ALLOW_TRAILING_COMMA", "", 1);
  EXPECT_TRUE(messages(text).empty());
  unsetenv("KIV_FMT_ALLOW_TRAILING_COMMA");
  EXPECT_EQ(messages(text).size(), 2u);
  // Calls always accept one.
  EXPECT_TRUE(messages("f(a,)").empty());
}

TEST(Parser, HoleProblemsAreNotReported) {
  ParseResult r = parse_text("val s = \"x ${a +} ${b c} ${)}\"");
  EXPECT_TRUE(r.diagnostics.empty());
  const auto* val = r.program.stmts[0].as<Stmt::Val>();
  const auto* interp = val->value->as<Expr::InterpString>();
  ASSERT_TRUE(interp);
  ASSERT_EQ(interp->parts.size(), 6u);
  // Only the first expression of a hole counts; its spans are the source's.
  const auto* b = interp->parts[3].expr->as<Expr::Ident>();
  ASSERT_TRUE(b);
  EXPECT_EQ(b->name, "b");
  EXPECT_EQ(b->span, (Span{0, 20, 21}));
}

TEST(Parser, ShortLambdasOnlyAsArguments) {
  EXPECT_NE(shape("f(x => x)").find("Lambda"), std::string::npos);
  EXPECT_NE(shape("f([a, b] => a)").find("Lambda"), std::string::npos);
  EXPECT_NE(shape("f({a} => a)").find("Lambda"), std::string::npos);
  EXPECT_EQ(shape("val g = x => x").find("Lambda"), std::string::npos);
  EXPECT_EQ(shape("<T extends U>(x) => x").find("Lambda"), std::string::npos);
}

// Whatever the text, the parse ends and every span lies inside the source.
TEST(Parser, ArbitraryTokenSoupTerminatesWithSaneSpans) {
  const char* pieces[] = {
      "val ",  "var ",  "type ", "export ", "import ", "foreign ", "replace ", "x",    " = ",  "==", "(", ")",   "[",
      "]",     "{",     "}",     ",",       ":",       ";",        "=>",       "<",    ">",    "|",  "&", "?? ", "||",
      "if ",   "then ", "else ", "match ",  "is ",     "has ",     "when ",    "...",  ".",    "-",  "!", "1",   "2.5",
      "\"s\"", "\"${",  "}\"",   "\n",      "\n  ",    "\n    ",   "keyof ",   "null", "true", "@",  " "};
  std::mt19937 rng(12345);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  for (int round = 0; round < 300; ++round) {
    std::string text;
    for (int i = 0; i < 200; ++i) text += pieces[pick(rng)];
    lex::LexedSource src = lex::lex(text);
    uint32_t length = static_cast<uint32_t>(src.char_count);
    ParseResult r = parse_source(std::move(src));
    EXPECT_EQ(testing::SpanCheck(length).program(r.program, r.diagnostics), "") << text;
  }
}

std::string dump_with_diagnostics(const ParseResult& r) {
  std::string out = testing::TreeDump(true).program(r.program);
  for (const Diagnostic& d : r.diagnostics) out += d.message + " " + testing::span_text(d.span) + "\n";
  return out;
}

// parse_text gives each huge page of tokens back once the parse has passed it.
// Over a text whose tokens fill several such pages, with lines that read back
// (errors, a statement that starts mid-line, an operator that continues the
// line above), it builds what a parse that keeps its tokens builds; so does a
// parse that reuses a token list given back before.
TEST(Parser, GivingTokensBackAsTheyAreReadChangesNothing) {
  const std::string chunk =
      "val f = (a, b) =>\n"
      "  match a\n"
      "    is { \"k\": k } => \"${k} and ${b}\"\n"
      "    else => b\n"
      "val a = 1 val b = 2\n"
      "val total = first\n"
      "  || second\n"
      "xs[i] = = 3\n"
      "type T<U> = { \"u\": U } | Null\n";
  std::string text;
  while (text.size() < (std::size_t{3} << 20)) text += chunk;
  LexedLayout kept_layout;
  const std::string kept = dump_with_diagnostics(parse_source(lex::lex(text), kept_layout));
  ASSERT_GT(kept_layout.tokens.size() * sizeof(lex::Token), 3 * kHugePageSize);
  kept_layout = {};
  EXPECT_EQ(dump_with_diagnostics(parse_text(text)), kept);
  LexedLayout again;
  EXPECT_EQ(dump_with_diagnostics(parse_source(lex::lex(text), again)), kept);
}

}  // namespace
}  // namespace kiv::parse

namespace kiv::parse {
namespace {

// Inputs that once broke (or would break) the lexer+parser keep being replayed.
TEST(Parser, FuzzRegressionsParseWithSaneSpans) {
  namespace fs = std::filesystem;
  fs::path dir = fs::path(KIV_SOURCE_DIR) / "fuzz" / "regressions";
  ASSERT_TRUE(fs::exists(dir));
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    lex::LexedSource src = lex::lex(text.str());
    uint32_t length = static_cast<uint32_t>(src.char_count);
    ParseResult r = parse_source(std::move(src));
    EXPECT_EQ(testing::SpanCheck(length).program(r.program, r.diagnostics), "") << entry.path();
  }
}

}  // namespace
}  // namespace kiv::parse

namespace kiv::parse {
namespace {

// Inside brackets an arm head left of the arm column ends the match, and is no
// type test of the match either.
TEST(Parser, MisalignedArmInsideBracketsEndsTheMatch) {
  struct Case {
    std::string text;
    std::vector<std::string> messages;
    std::vector<uint32_t> starts;
  };
  std::vector<Case> cases = {
      {"val r = (match x\n    is A => y\n  is B => z)\n", {"expected RParen, got Is"}, {33}},
      {"val r = f(match x\n    is A => y\n  has b => z)\n", {"expected RParen, got Has"}, {34}},
      {"val r = (match x\n    is A => y\n    is B => z)\n", {}, {}},
      {"val r = (match x\n    is A => y is B\n    else => z)\n", {}, {}},
  };
  for (const auto& c : cases) {
    ParseResult r = parse_text(c.text);
    std::vector<std::string> found;
    std::vector<uint32_t> starts;
    for (const Diagnostic& d : r.diagnostics) found.push_back(d.message), starts.push_back(d.span.start);
    EXPECT_EQ(found, c.messages) << c.text;
    EXPECT_EQ(starts, c.starts) << c.text;
  }
}

}  // namespace
}  // namespace kiv::parse

namespace kiv::parse {
namespace {

// Every level of a nest missing its closers meets the same token: the message
// is given once, not once per level, so a long token (an interpolated string
// prints each token of its holes) makes no quadratic text.
TEST(Parser, MissingClosersOfANestAreReportedOnce) {
  std::string deep = "val v = " + std::string(200, '(') + "x \"${";
  for (int i = 0; i < 150; ++i) deep += " a,";
  deep += "}\"\n";
  struct Case {
    std::string text;
    std::vector<std::string> messages;
  };
  std::vector<Case> cases = {
      {"val x = ((a\n", {"expected RParen, got Eof"}},
      {"val x = [(a\n", {"expected RParen, got Eof", "expected RBracket, got Eof"}},
      {"val x = ((a b\n", {"expected RParen, got Ident(\"b\")"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> found;
    for (const Diagnostic& d : parse_text(c.text).diagnostics) found.push_back(d.message);
    EXPECT_EQ(found, c.messages) << c.text;
  }
  Diagnostics deep_diagnostics = parse_text(deep).diagnostics;
  ASSERT_EQ(deep_diagnostics.size(), 1u);
  EXPECT_TRUE(deep_diagnostics[0].message.starts_with("expected RParen, got InterpString([Expr([Token {"));
}

// Behind holes left open, each string holds every token after it, and a
// message about one quotes it: the quote is cut, or a text of a few hundred
// such lines makes messages of megabytes and takes seconds to parse.
TEST(Parser, AMessageQuotesALongTokenInPart) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "s = \"${{(b(\n/ a // c\n";
  const ParseResult parsed = parse_text(text);
  ASSERT_FALSE(parsed.hole_diagnostics.empty());
  bool cut = false;
  for (const Diagnostic& d : parsed.hole_diagnostics) {
    EXPECT_LE(d.message.size(), lex::kMessageFormBytes + 64) << d.message.substr(0, 80);
    cut = cut || d.message.ends_with("\u2026");
  }
  EXPECT_TRUE(cut);
  // A short token is quoted whole, as before.
  Diagnostics short_one = parse_text("val x = ((a \"s ${b}\"\n").diagnostics;
  ASSERT_FALSE(short_one.empty());
  EXPECT_EQ(short_one[0].message,
            "expected RParen, got InterpString([Literal(\"s \"), Expr([Token { kind: Ident(\"b\"), span: Span { "
            "file_id: 0, start: 17, end: 18 }, newline_before: false, column: 18 }, Token { kind: Eof, span: Span { "
            "file_id: 0, start: 19, end: 19 }, newline_before: false, column: 20 }])])");
}

// A line that begins with `||`, `&&`, `|`, `^` or `&` (after any blank lines)
// continues the expression above; a line that begins with another operator
// starts a statement of its own.
TEST(Parser, OperatorsThatContinueTheLineAbove) {
  struct Case {
    const char* text;
    const char* joined_as;  // null: the expression ends with the line, at `a`
  } cases[] = {
      {"a\n|| b", "a || b"},         {"a\n\n&& b", "a && b"}, {"a\n| b\n^ c", "a | b ^ c"}, {"a\n& b", "a & b"},
      {"a + b\n|| c", "a + b || c"}, {"a\n+ b", nullptr},     {"a\n== b", nullptr},         {"a\n\nb", nullptr},
  };
  for (const auto& c : cases) {
    if (c.joined_as) {
      EXPECT_EQ(shape(c.text), shape(c.joined_as)) << c.text;
      continue;
    }
    ParseResult r = parse_text(c.text);
    ASSERT_GE(r.program.stmts.size(), 2u) << c.text;
    const auto* first = first_expr(r).as<Expr::Ident>();
    EXPECT_TRUE(first && first->name == "a") << c.text;
  }
}

// An `else` belongs to the `if` before it only from a line that starts no
// further left than the line the `if` stands on. Where the line starts is
// asked at every `if` and `else`, mostly of a line asked about before; a
// hole's tokens hold no line break, so all of a hole is one line.
TEST(Parser, AnElseJoinsItsIfFromALineStartingNoFurtherLeft) {
  const std::vector<std::string> else_not_joined = {"unexpected token Else"};
  const std::vector<std::string> else_left_in_parens = {"expected RParen, got Else", "unexpected token Else",
                                                        "unexpected token RParen"};
  struct Case {
    const char* text;
    std::vector<std::string> messages;
  } cases[] = {
      {"val y = (x) =>\n  if x then 1\n  else 2\n", {}},
      {"val y = (x) =>\n  val z = if x then 1\nelse 2\n", else_not_joined},
      {"val f = () =>\n  (if a then 1 else if b then 2\n  else 3)\n", {}},
      {"val f = () =>\n  (if a then 1 else\nif b then 2\nelse 3)\n", else_left_in_parens},
      {"val f = () =>\n  (if a then 1\n  else if b then 2\nelse 3)\n", else_left_in_parens},
      {"val f = () =>\n  (if a then 1 else\nif b then 2 else 3)\n", else_left_in_parens},
      {"val s = \"${if a then if b then 1 else 2 else 3}\"\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(messages(c.text), c.messages) << c.text;

  // Behind a hole left open, the rest of the text is the hole's one line.
  std::string open = "val s = \"${[";
  for (int i = 0; i < 3; ++i) open += i ? ", if a then b else c" : "if a then b else c";
  open += "]";
  ParseResult r = parse_text(open);
  EXPECT_TRUE(r.hole_diagnostics.empty());
  const auto* s = r.program.stmts[0].as<Stmt::Val>()->value->as<Expr::InterpString>();
  ASSERT_TRUE(s && s->parts.size() == 1);
  const auto* items = s->parts[0].expr->as<Expr::Array>();
  ASSERT_TRUE(items && items->elements.size() == 3);
  for (const ArrayElement& e : items->elements) {
    const auto* branch = e.expr->as<Expr::If>();
    ASSERT_TRUE(branch && branch->else_branch && branch->else_branch->is<Expr::Ident>());
  }
}

// A line that ends with an operator goes on on the next line, indented under
// it or not, and the indentation opens no block: what follows is read as it
// would be after the expression on one line. A deeper line that begins with
// an operator is reported, not joined to an empty operand.
TEST(Parser, IndentedLinesAfterAnOperatorContinueTheExpression) {
  struct Case {
    const char* text;
    const char* joined_as;
  } cases[] = {
      {"val t = a +\n  b\n", "val t = a + b\n"},
      {"val t = a *\n  b -\n  c\nval n = 1\n", "val t = a * b - c\nval n = 1\n"},
      {"val t = a ||\n    b &&\n  c\n", "val t = a || b && c\n"},
      {"val t = a ==\n  b ??\n    c\n", "val t = a == b ?? c\n"},
      {"val f = () =>\n  val t = a <\n    b\n  t\n", "val f = () =>\n  val t = a < b\n  t\n"},
      {"val f = () =>\n  val t = a +\n    b\nc\n", "val f = () =>\n  val t = a + b\nc\n"},
      {"val t = a +\n  match x\n    is 1 => b\n    else => c\nd\n", "val t = a + (match x\n  is 1 => b\n  else => c)\nd\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(messages(c.text), std::vector<std::string>{}) << c.text;
    EXPECT_EQ(shape(c.text), shape(c.joined_as)) << c.text;
  }
  for (const char* text : {"val t = a\n  + b\n", "val f = () =>\n  val t = a\n    * b\n  t\n"}) {
    std::vector<std::string> found = messages(text);
    ASSERT_FALSE(found.empty()) << text;
    EXPECT_TRUE(found[0].starts_with("unexpected token ")) << text;
  }
}

// Texts large enough that the tree outgrows the room reserved for it, in
// nodes (a call per line) and in top-level statements (a name per line). Each
// statement must still be where its line is, and so on a second parse that
// reuses the memory of the first.
TEST(Parser, LargeTextsKeepEveryStatement) {
  constexpr uint32_t kLines = 200000;
  struct Case {
    std::string line;
    bool call;
  } cases[] = {{"f(x)\n", true}, {"a\n", false}};
  for (const auto& c : cases) {
    std::string text;
    for (uint32_t i = 0; i < kLines; ++i) text += c.line;
    const uint32_t width = static_cast<uint32_t>(c.line.size());
    for (int round = 0; round < 2; ++round) {
      ParseResult r = parse_text(text);
      ASSERT_TRUE(r.diagnostics.empty()) << c.line;
      ASSERT_EQ(r.program.stmts.size(), kLines) << c.line;
      for (uint32_t i = 0; i < kLines; ++i) {
        const Stmt& stmt = r.program.stmts[i];
        const Expr* e = stmt.is<Stmt::ExprStmt>() ? stmt.as<Stmt::ExprStmt>()->expr : nullptr;
        ASSERT_TRUE(e) << c.line << " line " << i;
        const uint32_t at = i * width;
        if (c.call) {
          const auto* call = e->as<Expr::Call>();
          ASSERT_TRUE(call && call->args.size() == 1) << "line " << i;
          ASSERT_EQ(e->full_span(), (Span{0, at, at + 4})) << "line " << i;
          ASSERT_EQ(call->args[0].span(), (Span{0, at + 2, at + 3})) << "line " << i;
        } else {
          ASSERT_EQ(e->span(), (Span{0, at, at + 1})) << "line " << i;
          ASSERT_EQ(e->as<Expr::Ident>()->name, "a") << "line " << i;
        }
      }
    }
  }
}

}  // namespace
}  // namespace kiv::parse
