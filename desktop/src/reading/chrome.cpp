#include "reading/chrome.hpp"

#include "text/unicode.hpp"

namespace tess::reading {
namespace {

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

bool in_band(const BlockFrame& frame) { return frame.y <= 0.08f || frame.y + frame.height >= 0.92f; }

bool is_short_block(std::string_view text) {
  const auto t = text::trim(text);
  return !t.empty() && text::char_count(t) <= 120;
}

std::string chrome_key(std::string_view text) {
  std::string key;
  key.reserve(text.size());
  bool after_separator = true;
  std::string one;
  for (char32_t c : text::code_points(text)) {
    if (text::is_white_space(c)) {
      if (!after_separator) key += ' ';
      after_separator = true;
    } else if (c >= U'0' && c <= U'9') {
      if (key.empty() || key.back() != '#') key += '#';
      after_separator = false;
    } else {
      if (c < 0x80) {
        key += static_cast<char>(c >= U'A' && c <= U'Z' ? c + 32 : c);
      } else {
        one.clear();
        append_utf8(one, c);
        key += text::to_lower(one);
      }
      after_separator = false;
    }
  }
  return std::string(text::trim(key));
}

std::vector<TextBlock> drop_recurring_chrome(std::span<const TextBlock> blocks, const ChromeTable& table) {
  std::vector<TextBlock> kept;
  kept.reserve(blocks.size());
  for (const auto& b : blocks) {
    if (!is_short_block(b.text) || table.empty()) {
      kept.push_back(b);
      continue;
    }
    const auto it = table.find(chrome_key(b.text));
    if (it == table.end()) {
      kept.push_back(b);
      continue;
    }
    const bool band = it->second.in_band || (b.frame && in_band(*b.frame));
    const std::uint64_t threshold = band ? 2 : 3;
    if (it->second.count < threshold) kept.push_back(b);
  }
  return kept;
}

}  // namespace tess::reading
