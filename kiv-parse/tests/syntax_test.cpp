#include <gtest/gtest.h>

#include <vector>

#include "kiv/parse/program.hpp"

namespace kiv::parse {
namespace {

Span at(uint32_t start, uint32_t end) { return Span{0, start, end}; }

// Builds trees by hand, the way the parser does, to pin the span accessors.
struct Builder {
  Program program;

  template <class N>
  Expr* expr(const N& fields) {
    return make_node<Expr>(program.arena, fields);
  }
  Expr* ident(std::string_view name, Span span) { return expr(Expr::Ident{program.name(name), span}); }
  Expr* int_lit(int64_t value, Span span) { return expr(Expr::IntLit{value, std::nullopt, span}); }
};

TEST(SyntaxTree, SpanAndFullSpanOfEveryKind) {
  Builder b;
  // f(x): anchor `(`, full extent f through `)`.
  Expr* f = b.ident("f", at(0, 1));
  std::vector<Expr> args{*b.ident("x", at(2, 3))};
  Expr* call = b.expr(Expr::Call{f, b.program.arena.list(args), false, at(1, 2), at(0, 4)});
  // a + b: both spans are the operator.
  Expr* sum = b.expr(Expr::Binary{b.ident("a", at(0, 1)), b.ident("b", at(4, 5)), at(2, 3), BinOp::Add});
  Expr* assign = b.expr(Expr::Assign{b.program.name("n"), b.int_lit(1, at(4, 5)), at(0, 1)});
  Expr* tuple = b.expr(Expr::Tuple{{}, at(0, 1)});
  Expr* member = b.expr(Expr::Member{f, b.program.name("len"), std::nullopt, false, at(2, 5), at(1, 2), at(0, 5)});

  struct Case {
    const char* what;
    Expr* e;
    Span span;
    Span full;
  };
  const std::vector<Case> cases = {
      {"call", call, at(1, 2), at(0, 4)},     {"binary", sum, at(2, 3), at(2, 3)},
      {"assign", assign, at(0, 1), at(0, 1)}, {"tuple", tuple, at(0, 1), at(0, 1)},
      {"member", member, at(1, 2), at(0, 5)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.e->span(), c.span) << c.what;
    EXPECT_EQ(c.e->full_span(), c.full) << c.what;
  }
  EXPECT_EQ(call->kind_index(), 10u);
  EXPECT_EQ(tuple->kind_index(), 23u);
  EXPECT_FALSE(tuple->is<Expr::NullLit>()) << "() is a Tuple, not null";
}

TEST(SyntaxTree, StatementAndElementSpans) {
  Builder b;
  // export val x = 1: the `val` keyword, not `export`.
  Pattern* target = make_node<Pattern>(b.program.arena, Pattern::Binding{b.program.name("x"), at(11, 12)});
  Stmt val = stored_node<Stmt>(b.program.arena, Stmt::Val{target, nullptr, b.int_lit(1, at(15, 16)), true, at(7, 10)});
  EXPECT_EQ(val.span(), at(7, 10));

  // A statement f(x) answers with its anchor, the `(`.
  Expr* call = b.expr(Expr::Call{b.ident("f", at(0, 1)), {}, false, at(1, 2), at(0, 4)});
  Stmt expr_stmt = stored_node<Stmt>(b.program.arena, Stmt::ExprStmt{call});
  EXPECT_EQ(expr_stmt.span(), at(1, 2));

  // ...xs in [...xs]: the span of xs.
  ArrayElement spread{ArrayElement::Kind::Spread, b.ident("xs", at(4, 6))};
  EXPECT_EQ(spread.span(), at(4, 6));
  ArrayElement item{ArrayElement::Kind::Item, call};
  EXPECT_EQ(item.span(), at(1, 2)) << "the anchor, not the full span";

  // A literal pattern has no span of its own and answers with its value's.
  Pattern literal = stored_node<Pattern>(b.program.arena, Pattern::Literal{b.int_lit(3, at(8, 9))});
  EXPECT_EQ(literal.span(), at(8, 9));
}

TEST(SyntaxTree, NegationIsSubtractionFromZero) {
  Builder b;
  Expr* zero = b.int_lit(0, at(0, 1));
  Expr* neg = b.expr(Expr::Binary{zero, b.ident("x", at(1, 2)), at(0, 1), BinOp::Sub});
  const auto* bin = neg->as<Expr::Binary>();
  ASSERT_NE(bin, nullptr);
  EXPECT_EQ(bin_op_name(bin->op), "Sub");
  EXPECT_EQ(bin_op_name(BinOp::Shr), "Shr");
  EXPECT_EQ(bin_op_source(BinOp::Shl), "<<");
  EXPECT_EQ(unary_op_name(UnaryOp::BitNot), "BitNot");
}

TEST(SyntaxTree, ProgramOwnsNodesAndNamesAcrossMoves) {
  Program program;
  std::vector<Stmt> stmts;
  for (int i = 0; i < 10000; ++i) {
    std::string name = "name" + std::to_string(i);
    Expr* e = make_node<Expr>(program.arena, Expr::Ident{program.name(name), at(i, i + 1)});
    stmts.push_back(stored_node<Stmt>(program.arena, Stmt::ExprStmt{e}));
  }
  program.stmts = program.arena.list(stmts);
  Program moved = std::move(program);
  ASSERT_EQ(moved.stmts.size(), 10000u);
  const auto* last = moved.stmts.back().as<Stmt::ExprStmt>();
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->expr->as<Expr::Ident>()->name, "name9999");
  EXPECT_EQ(moved.span, (Span{0, 0, 0}));
}

// A statement read once and dropped leaves its room to the next one, unless
// its nodes went beyond the room the mark was made in.
TEST(Arena, RewindGivesTheRoomSinceTheMarkBack) {
  Arena arena;
  make_node<Expr>(arena, Expr::NullLit{});
  const Arena::Mark mark = arena.mark();
  Expr* dropped = make_node<Expr>(arena, Expr::NullLit{});
  arena.rewind(mark);
  EXPECT_EQ(make_node<Expr>(arena, Expr::NullLit{}), dropped);

  const Arena::Mark before_new_block = arena.mark();
  std::vector<Expr*> kept;
  for (int i = 0; i < 10000; ++i) kept.push_back(make_node<Expr>(arena, Expr::IntLit{i, std::nullopt, Span{}}));
  arena.rewind(before_new_block);
  make_node<Expr>(arena, Expr::NullLit{});
  for (int i = 0; i < 10000; ++i) ASSERT_EQ(kept[i]->as<Expr::IntLit>()->value, i);
}

}  // namespace
}  // namespace kiv::parse
