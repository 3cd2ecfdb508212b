/*
 * Tests the Checker's own bookkeeping rather than inference: its starting values, registering a
 * built-in again under the same name, and undoing a trial with a snapshot. The last test fills the
 * state, takes a snapshot, makes the changes a rejected candidate could make, restores, and then
 * checks the state item by item. Binding ids are the exception, since their counter is not wound
 * back.
 */
#include "checker.hpp"

#include <gtest/gtest.h>

#include "test_types.hpp"

namespace kiv::check {
namespace {

using namespace testing;

TEST(Checker, FreshState) {
  Checker c;
  // One scope is open from the start, so top-level definitions need no push_scope first.
  EXPECT_EQ(c.env.scope_count(), 1u);
  EXPECT_TRUE(c.diagnostics.empty());
  EXPECT_EQ(c.next_generic_id, kFirstUserGenericId);
  EXPECT_GT(c.next_generic_id, kFirstGenericParamId);  // never a built-in's variable
  EXPECT_EQ(c.next_function_id, 1u);
  EXPECT_FALSE(c.stdlib_mode || c.allow_intrinsics || c.tail_position);
  EXPECT_FALSE(c.current_function);
}

TEST(Checker, DefineBuiltinTwiceKeepsOneIntrinsic) {
  Checker c;
  c.define_builtin("kiv_len", fn({Type::string()}, Type::int32()));
  // Same name with another parameter type: the newer type wins, and the id the binding ends up
  // with must be the sole key in `intrinsics`.
  c.define_builtin("kiv_len", fn({arr(Type::any_val())}, Type::int32()));
  EXPECT_EQ(c.intrinsics.size(), 1u);
  EXPECT_TRUE(c.is_intrinsic_name("kiv_len"));
  const Binding* b = c.env.lookup("kiv_len");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->ty.str(), "(AnyVal[]) => Int32");
  EXPECT_EQ(c.intrinsics.at(b->id), "kiv_len");
  EXPECT_FALSE(b->mutable_);
  EXPECT_FALSE(b->decl_span);
}

TEST(Checker, RestoreLeavesNoTraceOfATrial) {
  Checker c;
  uint64_t outer = c.env.define("s", Type::stream(Type::string()), false, Span{0, 0, 1});
  c.env.push_scope();
  // State that is non-empty before the snapshot lets the checks below tell a restore to the old
  // contents from a plain clear.
  c.local_frames.emplace_back();
  c.function_scope_marks.push_back(1);
  c.diagnostics.push_back(Diagnostic::error("kept", Span{}));
  c.typed_spans.push_back(TypedSpan{"Int32", Span{0, 1, 2}, std::nullopt});
  c.type_var_bindings.emplace(4, Type::int32());
  c.current_function = "outer";
  c.tail_position = true;

  CheckerSnapshot snap = c.snapshot();

  // What one rejected candidate may do.
  c.env.define("tmp", Type::int32(), false, std::nullopt);
  // Narrowing shadows `s` under its existing id and takes no new one, which is why the counter
  // ends at 2: `s` took 0 and `tmp` took 1.
  narrow_variable(c, "s", Type::stream(Type::string()));
  c.env.push_scope();
  // Changes a frame that existed before the snapshot, so cutting the list back to its old length
  // is not enough; the frame's contents must come back too.
  c.local_frames.back().emplace(outer, Capture{"s", Type::string(), outer, 0});
  c.local_frames.emplace_back();
  c.function_scope_marks.push_back(3);
  c.diagnostics.push_back(Diagnostic::error("trial", Span{}));
  c.typed_spans.push_back(TypedSpan{"String", Span{0, 4, 5}, std::nullopt});
  c.pending_param_spans.emplace_back(Span{}, Type::int32());
  c.pending_binding_spans.emplace_back(Span{}, Type::int32());
  c.consumed_streams.insert(outer);
  c.reported_shadow_spans.insert(Span{0, 9, 10});
  c.type_var_bindings.emplace(7, Type::string());
  c.path_narrowings.emplace_back(NarrowPath::variable("s"), Type::null());
  c.current_function.reset();
  c.tail_position = false;

  c.restore(snap);

  // The starting scope and the one pushed before the snapshot; the third, pushed in the trial, is
  // gone.
  EXPECT_EQ(c.env.scope_count(), 2u);
  EXPECT_FALSE(c.env.lookup("tmp"));
  // A narrowing shadow carries `original`, so its absence shows that the lookup reaches the plain
  // declaration again.
  EXPECT_FALSE(c.env.lookup("s")->original);
  ASSERT_EQ(c.local_frames.size(), 1u);
  EXPECT_TRUE(c.local_frames.back().empty());
  EXPECT_EQ(c.function_scope_marks.size(), 1u);
  ASSERT_EQ(c.diagnostics.size(), 1u);
  EXPECT_EQ(c.diagnostics[0].message, "kept");
  ASSERT_EQ(c.typed_spans.size(), 1u);
  EXPECT_EQ(c.typed_spans[0].text, "Int32");
  EXPECT_TRUE(c.pending_param_spans.empty());
  EXPECT_TRUE(c.pending_binding_spans.empty());
  EXPECT_TRUE(c.consumed_streams.empty());
  EXPECT_TRUE(c.reported_shadow_spans.empty());
  EXPECT_EQ(c.type_var_bindings.size(), 1u);
  EXPECT_TRUE(c.path_narrowings.empty());
  EXPECT_EQ(c.current_function, "outer");
  EXPECT_TRUE(c.tail_position);
  // Counters only grow: ids handed out in the trial are never reused.
  EXPECT_EQ(c.env.next_binding_id, 2u);
}

}  // namespace
}  // namespace kiv::check
