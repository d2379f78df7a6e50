#pragma once

// Matchers for Result<T> and Status, so that a failed expectation says what the error was:
//   ASSERT_THAT(db.save(row), IsOk());
//   EXPECT_THAT(parse("{"), ErrorIs(ErrorKind::InvalidInput));

#include <string>

#include <gmock/gmock.h>

#include "error/app_error.hpp"

namespace tess::test_support {

MATCHER(IsOk, "succeeds") {
  if (arg.has_value()) return true;
  *result_listener << "failed with " << arg.error().debug();
  return false;
}

MATCHER_P(ErrorIs, kind, "fails with the kind " + std::string(::tess::kind_name(kind))) {
  if (arg.has_value()) {
    *result_listener << "succeeded";
    return false;
  }
  if (arg.error().kind() == kind) return true;
  *result_listener << "failed with " << arg.error().debug();
  return false;
}

}  // namespace tess::test_support

// Every test of the core uses them; they read best unqualified.
using tess::test_support::ErrorIs;
using tess::test_support::IsOk;
