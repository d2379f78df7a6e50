/*
 * Judges names by Unicode code point, with ICU's character properties, so that non-Latin names are
 * accepted too. code_points() decodes the text and is_letter() and is_digit() classify it for both
 * valid_type_name() and member_key(); the reserved words are compared byte for byte.
 */
#include "contract/typescript_names.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace tess::contract::detail {

namespace {

constexpr std::array<std::string_view, 60> kReservedNames = {
    "break", "case",       "catch",     "class",       "const",   "continue", "debugger",  "default", "delete",
    "do",    "else",       "enum",      "export",      "extends", "false",    "finally",   "for",     "function",
    "if",    "import",     "in",        "instanceof",  "new",     "null",     "return",    "super",   "switch",
    "this",  "throw",      "true",      "try",         "typeof",  "var",      "void",      "while",   "with",
    "as",    "implements", "interface", "let",         "package", "private",  "protected", "public",  "static",
    "yield", "any",        "boolean",   "constructor", "declare", "get",      "module",    "require", "number",
    "set",   "string",     "symbol",    "type",        "from",    "of",
};

// Code points of a UTF-8 text; invalid bytes come out as U+FFFD (neither letter nor digit).
std::vector<UChar32> code_points(std::string_view s) {
  std::vector<UChar32> out;
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto n = static_cast<std::int32_t>(s.size());
  std::int32_t i = 0;
  while (i < n) {
    UChar32 c = 0;
    // U8_NEXT advances i itself, past ill-formed bytes too, and signals those with a negative c.
    U8_NEXT(p, i, n, c);
    out.push_back(c < 0 ? 0xFFFD : c);
  }
  return out;
}

bool is_letter(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_ALPHABETIC); }
bool is_digit(UChar32 c) {
  const auto t = u_charType(c);
  // Wider than 0-9: a superscript two counts as a digit.
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

}  // namespace

bool is_reserved_name(std::string_view name) {
  // Case matters: "type" is reserved, "Type" is free.
  return std::find(kReservedNames.begin(), kReservedNames.end(), name) != kReservedNames.end();
}

bool valid_type_name(std::string_view name) {
  const auto cps = code_points(name);
  if (cps.empty()) return false;
  // The first character needs its own test because the check below accepts digits anywhere: "D2"
  // passes, "2D" does not.
  if (!is_letter(cps.front()) && cps.front() != '_') return false;
  return std::all_of(cps.begin(), cps.end(), [](UChar32 c) { return is_letter(c) || is_digit(c) || c == '_'; });
}

std::string member_key(std::string_view name) {
  const auto cps = code_points(name);
  // "first_name" and "$ref" stay bare; "2d", "a-b" and the empty name are quoted. Reserved words
  // stay bare, as TypeScript allows them as property keys.
  bool bare = !cps.empty() && !is_digit(cps.front()) && std::all_of(cps.begin(), cps.end(), [](UChar32 c) {
    return is_letter(c) || is_digit(c) || c == '_' || c == '$';
  });
  if (bare) return std::string(name);
  return "\"" + std::string(name) + "\"";
}

}  // namespace tess::contract::detail
