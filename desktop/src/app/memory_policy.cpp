#include "app/memory_policy.hpp"

#include <malloc.h>

namespace tess::app {

bool keep_large_blocks() {
  const bool mapped = mallopt(M_MMAP_THRESHOLD, kHeapBlockLimit) == 1;
  const bool trimmed = mallopt(M_TRIM_THRESHOLD, kHeapKeptTop) == 1;
  return mapped && trimmed;
}

}  // namespace tess::app
