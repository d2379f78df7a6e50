/*
 * Reduces locale settings and language tags to bare lower-case language codes, so that codes from
 * either source can be compared directly.
 */
#include "media/captions/language.hpp"

#include <array>
#include <cstdlib>

#include "text/unicode.hpp"

namespace tess::media::captions {

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

std::string primary_language(std::string_view tag) {
  return text::ascii_lower(tag.substr(0, tag.find_first_of("-_")));
}

std::string learner_language() {
  constexpr std::array<const char*, 4> kVariables = {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"};
  for (const char* name : kVariables) {
    const char* raw = std::getenv(name);
    if (raw == nullptr) continue;
    const std::string_view value(raw);
    if (text::utf8_lossy(value) != value) continue;  // not valid Unicode
    // "de_DE.UTF-8" is cut to "de_DE" here and to "de" on the next line. An empty value or a
    // longer word such as "POSIX" fails the two-letter test, and the next variable is tried.
    const auto locale = value.substr(0, value.find_first_of(".:@"));
    const auto language = locale.substr(0, locale.find_first_of("-_"));
    if (language.size() == 2 && is_ascii_letter(language[0]) && is_ascii_letter(language[1])) {
      return text::ascii_lower(language);
    }
  }
  return "en";
}

}  // namespace tess::media::captions
