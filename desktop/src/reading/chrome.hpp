#pragma once
// The chrome filter: short blocks that come back cycle after cycle (toolbar labels, headers and
// footers, page counters) are page chrome, and are dropped before the content is scored.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "capture/accessibility/blocks.hpp"

namespace tess::reading {

using capture::accessibility::BlockFrame;
using capture::accessibility::TextBlock;

// How often a short block's key has been seen, kept by the reading engine across its cycles.
struct ChromeEntry {
  std::uint64_t count = 0;                // distinct engine cycles in which the key was seen
  std::optional<std::uint64_t> last_cycle;  // the cycle that last raised the count
  bool in_band = false;                   // once seen in the top or bottom band
  std::optional<float> last_y;            // where it was last seen (its frame's top)
  friend bool operator==(const ChromeEntry&, const ChromeEntry&) = default;
};

// Chrome stays where it is while the page scrolls below it; a short block seen again this far
// (a fraction of the window) from where it was last seen moved with the page: it is content (a
// heading, a table row, an entry of a table of contents and the heading it names), and its
// count starts again.
inline constexpr float kChromeDrift = 0.01f;

using ChromeTable = std::unordered_map<std::string, ChromeEntry>;

// A frame in the top or bottom band of the window: y at most 0.08, or y + height at least 0.92.
bool in_band(const BlockFrame& frame);

// The trimmed text is not empty and has at most 120 characters.
bool is_short_block(std::string_view text);

// The text folded so that recurring chrome matches itself: white-space runs become one space,
// ASCII digit runs one "#", every other character its full lower-case mapping; ends trimmed.
// "Page 12 of 30" and "Page 13 of 30" share the key "page # of #".
std::string chrome_key(std::string_view text);

// Copies of the blocks that are not recurring chrome, in order: a short block whose key was
// seen in at least 3 cycles (2 when its entry or its own frame lies in the band) is dropped.
std::vector<TextBlock> drop_recurring_chrome(std::span<const TextBlock> blocks, const ChromeTable& table);

}  // namespace tess::reading
