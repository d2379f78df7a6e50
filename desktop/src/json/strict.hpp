#pragma once
// The one strict reader and compact writer of outside JSON: command arguments, backend replies,
// prefs.json, parked requests and cached results.
//
// Reading refuses duplicate keys, documents nested deeper than 127 levels, invalid UTF-8 and
// anything but white space around the document. Writing is compact, keeps member order, writes
// reals in their shortest round-trip digits and non-finite reals as null, and replaces invalid
// UTF-8 instead of throwing.

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tess::json {

using Json = nlohmann::ordered_json;

struct DecodeError {
  std::string message;
  friend bool operator==(const DecodeError&, const DecodeError&) = default;
};

template <class T>
using Decoded = std::expected<T, DecodeError>;

inline constexpr int kMaxDepth = 127;

Decoded<Json> parse(std::string_view text);
// The compact text, reals in their shortest round-trip digits; it shares its number and string
// writers with the direct writer of json/codec.hpp, so both give the same text.
std::string dump(const Json& value);

// serde-style descriptions of an unexpected value: "null", "boolean `true`", "integer `3`",
// "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_unexpected(const Json& value);
// "invalid type: <unexpected>, expected <what>"
DecodeError invalid_type(const Json& value, std::string_view expected);
// "invalid value: <unexpected>, expected <what>"
DecodeError invalid_value(const Json& value, std::string_view expected);
DecodeError missing_field(std::string_view name);
DecodeError duplicate_field(std::string_view name);

// A double in its shortest round-trip form, whole values keeping ".0" ("1.0", "1.5", "1e+20").
std::string format_real(double v);

}  // namespace tess::json
