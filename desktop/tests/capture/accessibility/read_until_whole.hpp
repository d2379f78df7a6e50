#pragma once
// A view read by a harvester whose reads run out of their budget: read again until it is whole,
// each read keeping, in order and unchanged, every block an earlier one gave.

#include <gtest/gtest.h>

#include <vector>

#include "capture/accessibility/harvest.hpp"
#include "config/prefs.hpp"

namespace tess::capture::accessibility::test_reads {

// Harvests until the blocks are `expected` or `most` reads were made; the number of reads made.
inline int read_until_whole(ForegroundHarvester& harvester, const std::vector<TextBlock>& expected, int most) {
  std::vector<TextBlock> got;
  int reads = 0;
  while (got.size() < expected.size() && reads < most) {
    ++reads;
    auto r = harvester.harvest(config::Prefs{});
    if (!r) continue;  // a read that got nothing through yet
    if (!*r) {
      ADD_FAILURE() << "read " << reads << " found no window to read";
      return reads;
    }
    const auto& blocks = (*r)->blocks;
    if (blocks.size() < got.size()) {
      ADD_FAILURE() << "a later read lost blocks";
      return reads;
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) EXPECT_EQ(blocks[i].text, expected[i].text) << "read " << reads;
    got = blocks;
  }
  EXPECT_EQ(got.size(), expected.size());
  return reads;
}

}  // namespace tess::capture::accessibility::test_reads
