/*
 * Exercises how a runtime fault ends, with and without a surrounding async boundary. Outside a
 * boundary the fault ends the process, so those bodies run through run_child, and its exit status
 * and error text are compared. Inside with_async_boundary the fault comes back as a
 * BoundaryResult, so the remaining tests run in the test process and inspect the message, the
 * depth counter and the released resources.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "kiv/runtime.h"
#include "child_process.hpp"
#include "rt/fault.hpp"
#include "rt/map.hpp"
#include "rt/string.hpp"
#include "rt/tagged.hpp"

using namespace kiv::rt;
using namespace kiv::rt::test;

namespace {

TEST(Faults, OutsideEveryBoundaryPrintTheMessageAndExitOne) {
  struct Case {
    void (*body)();
    const char* err;
  } cases[] = {
      {[] {
         // kiv_panic builds the position prefix from its last two arguments, so 3 and 7 give "at
         // 3:7"; runtime_fault prints its text unchanged.
         OwnedString msg(std::string_view("x"));
         kiv_panic(msg.get(), 3, 7);
       },
       "Runtime error at 3:7: x\n"},
      {[] { runtime_fault("Runtime error: array index 5 out of bounds (len 2)"); },
       "Runtime error: array index 5 out of bounds (len 2)\n"},
      {[] {
         // A fault caught by a boundary leaves the thread at depth 0 again.
         BoundaryResult r = with_async_boundary([]() -> TaggedVal* { runtime_fault("inner"); });
         // Status 3 keeps a wrong boundary result apart from the expected status 1 of the final
         // fault.
         if (!r.faulted || r.message != "inner") std::_Exit(3);
         runtime_fault("outer");
       },
       "outer\n"},
  };
  for (const auto& c : cases) {
    ChildResult r = run_child(c.body);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(Boundaries, FaultBecomesTheMessageAndReleasesWhatItPassed) {
  std::mutex lock;
  EXPECT_FALSE(in_async_boundary());
  BoundaryResult r = with_async_boundary([&]() -> TaggedVal* {
    // Held while the panic passes: the try_lock after the boundary succeeds because unwinding ran
    // this guard's destructor.
    std::lock_guard<std::mutex> held(lock);
    OwnedVal temp(kiv_box_float64(1.0));  // freed while the fault passes (ASan leak check)
    EXPECT_TRUE(in_async_boundary());
    OwnedString msg(std::string_view("boom"));
    kiv_panic(msg.get(), 1, 2);
  });
  EXPECT_TRUE(r.faulted);
  EXPECT_EQ(r.message, "Runtime error at 1:2: boom");
  EXPECT_TRUE(lock.try_lock());
  lock.unlock();
  EXPECT_EQ(async_depth(), 0u);

  // The result is moved from here, so the checks on its message have to come first.
  TaggedVal* err = boundary_value_or_error(std::move(r));
  EXPECT_TRUE(is_error_value(err));
  KivString* shown = kiv_tagged_to_string(err);
  EXPECT_EQ(string_view_of(shown), "{\"type\": \"error\", \"message\": \"Runtime error at 1:2: boom\"}");
  kiv_string_release(shown);
  kiv_tagged_release(err);
}

TEST(Boundaries, ValuesPassThroughAndBoundariesNest) {
  BoundaryResult outer = with_async_boundary([]() -> TaggedVal* {
    EXPECT_EQ(async_depth(), 1u);
    // The inner fault stops at the nearest boundary: depth goes 1, 2 and back to 1, and the outer
    // body still returns 99.
    BoundaryResult inner = with_async_boundary([]() -> TaggedVal* {
      EXPECT_EQ(async_depth(), 2u);
      runtime_fault("deep");
    });
    EXPECT_TRUE(inner.faulted);
    EXPECT_EQ(async_depth(), 1u);
    return kiv_box_int64(99);
  });
  EXPECT_FALSE(outer.faulted);
  EXPECT_EQ(kiv_unbox_int64(outer.value), 99);
  EXPECT_EQ(async_depth(), 0u);
}

TEST(Boundaries, OtherFailuresGiveTheirTextOrRuntimeError) {
  struct Case {
    void (*raise)();
    const char* message;
  } cases[] = {
      {[] { throw "static text"; }, "static text"},
      {[] { throw std::string("owned text"); }, "owned text"},
      {[] { throw std::runtime_error("library failure"); }, "library failure"},
      {[] { throw 42; }, "runtime error"},
  };
  for (const auto& c : cases) {
    BoundaryResult r = with_async_boundary([&]() -> TaggedVal* {
      c.raise();
      // Not reached, since each raise throws; it gives the lambda its return value.
      return nullptr;
    });
    EXPECT_TRUE(r.faulted);
    EXPECT_EQ(r.message, c.message);
  }
  // Installing the hook a second time must be harmless.
  install_quiet_fault_hook();
  install_quiet_fault_hook();
}

}  // namespace
