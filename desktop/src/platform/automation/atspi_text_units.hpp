#pragma once
// The units of the texts the accessibility interface gives: UTF-8 bytes, characters (what its
// offsets count) and the embedded object's mark.

#include <cstddef>

namespace tess::platform::automation::atspi {

inline constexpr char kObjectReplacement[] = "\xEF\xBF\xBC";  // U+FFFC, an embedded object in a text

// The bytes of the UTF-8 character that starts with `lead`.
constexpr std::size_t utf8_length(char lead) {
  const auto b = static_cast<unsigned char>(lead);
  return b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
}

}  // namespace tess::platform::automation::atspi
