#pragma once
// Store options for the tests that open stores of their own: a small pool and a short wait for a
// free connection, so that a test of an exhausted pool ends quickly.

#include <chrono>
#include <cstddef>

#include "database/database.hpp"

namespace tess::test_support {

inline database::DatabaseOptions quick_options(std::size_t pool = 2) {
  database::DatabaseOptions o;
  o.pool_size = pool;
  o.connection_timeout = std::chrono::milliseconds(200);
  return o;
}

}  // namespace tess::test_support
