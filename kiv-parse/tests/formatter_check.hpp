/*
 * Wraps the formatting property check in a non-fatal gtest expectation, so a loop over inputs
 * continues after failures.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "format_property.hpp"

namespace kiv::parse::testing {

inline void expect_meaning_kept(const std::string& text, const std::string& label) {
  std::string failure = format_property_failure(text);
  EXPECT_TRUE(failure.empty()) << label << ": " << failure;
}

}  // namespace kiv::parse::testing
