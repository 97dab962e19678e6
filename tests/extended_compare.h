// Comparison of Extended values at full precision (EXPECT_NEAR would convert
// to double and lose the last 11 bits).
#pragma once

#include <cmath>

#include <gtest/gtest.h>

#include "optimizer/UDefTypeOpt.h"

namespace marquelin::testing {

inline ::testing::AssertionResult ExtendedNear(const char* actualExpr, const char* expectedExpr, const char*,
                                               Extended actual, Extended expected, Extended tolerance) {
  const Extended diff = std::fabs(actual - expected);
  if (diff <= tolerance) return ::testing::AssertionSuccess();
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, "%s = %.21Lg, %s = %.21Lg, difference %.3Lg exceeds %.3Lg", actualExpr, actual,
                expectedExpr, expected, diff, tolerance);
  return ::testing::AssertionFailure() << buffer;
}

}  // namespace marquelin::testing

#define EXPECT_EXTENDED_NEAR(actual, expected, tolerance) \
  EXPECT_PRED_FORMAT3(::marquelin::testing::ExtendedNear, actual, expected, tolerance)
