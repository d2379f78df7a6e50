/*
 * Reads JSON text into a tree under stricter rules than the library's own, and words the errors
 * that decoding reports. `parse` runs the library's event parser over a StrictSax, which keeps one
 * frame for each open container and attaches a value to its parent once it is complete. A handler
 * that returns false stops the parse, and the first message stored is the one the caller gets as a
 * DecodeError. The functions after it build the message texts, for this reader and for the codecs.
 */
#include "json/strict.hpp"

#include <charconv>
#include <cmath>
#include <set>
#include <vector>

namespace tess::json {

namespace {

// Builds the document itself so that duplicate keys and depth are checked while reading.
class StrictSax {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) { return put(Json(v)); }
  bool string(string_t& v) { return put(Json(std::move(v))); }
  bool binary(binary_t&) { return fail("binary values are not JSON"); }

  bool start_object(std::size_t) { return open(Json::object()); }
  bool key(string_t& k) {
    // A key arrives only inside an open object, so there is a frame. The names are kept per
    // object: {"a":{"a":1}} passes, {"a":1,"a":2} fails with "duplicate field `a`".
    auto& keys = frames_.back().keys;
    if (!keys.insert(k).second) return fail(duplicate_field(k).message);
    // Moved only after the set has taken its copy; `put` uses it up when the member's value is
    // complete.
    frames_.back().pending_key = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    // A message set by `fail` is more exact and is not overwritten.
    if (error_.empty()) {
      std::string what = ex.what();
      // Drop the library's "[json.exception.parse_error.101] " prefix.
      if (auto pos = what.find("] "); what.rfind("[json.exception.", 0) == 0 && pos != std::string::npos) {
        what = what.substr(pos + 2);
      }
      error_ = std::move(what);
    }
    return false;
  }

  const std::string& error() const { return error_; }
  Json take() { return std::move(root_); }

 private:
  // One open container. The set is there because an ordered object is a plain sequence, where
  // finding a key means walking the members. Arrays leave `keys` and `pending_key` empty.
  struct Frame {
    Json value;
    std::set<std::string, std::less<>> keys;
    std::string pending_key;
  };

  bool fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

  bool put(Json v) {
    // No open container: this value is the whole document.
    if (frames_.empty()) {
      root_ = std::move(v);
      return true;
    }
    Frame& f = frames_.back();
    if (f.value.is_object()) {
      f.value.emplace(std::move(f.pending_key), std::move(v));
    } else {
      f.value.push_back(std::move(v));
    }
    return true;
  }

  bool open(Json v) {
    // Tested before the push, so 127 open containers are allowed and the 128th is refused; scalars
    // do not count.
    if (static_cast<int>(frames_.size()) >= kMaxDepth) return fail("recursion limit exceeded");
    frames_.push_back(Frame{std::move(v), {}, {}});
    return true;
  }

  bool close() {
    // Moved out before the pop destroys the frame; after the pop, `put` sees the parent on top, or
    // no frame at all for the outermost container.
    Json v = std::move(frames_.back().value);
    frames_.pop_back();
    return put(std::move(v));
  }

  std::vector<Frame> frames_;
  Json root_;
  std::string error_;
};

}  // namespace

Decoded<Json> parse(std::string_view text) {
  StrictSax sax;
  bool ok = false;
  try {
    // The last two arguments make the parser insist on the end of the input after the document and
    // treat comments as errors.
    ok = Json::sax_parse(text.begin(), text.end(), &sax, nlohmann::json::input_format_t::json, true, false);
  } catch (const std::exception& e) {
    return std::unexpected(DecodeError{e.what()});
  }
  if (!ok) return std::unexpected(DecodeError{sax.error().empty() ? "invalid JSON" : sax.error()});
  return sax.take();
}

std::string format_real(double v) {
  // Handled apart, because to_chars writes "inf", which has neither '.' nor 'e' and would get ".0"
  // appended below.
  if (!std::isfinite(v)) return std::isnan(v) ? "NaN" : (v > 0 ? "inf" : "-inf");
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, end);
  // Keeps a real distinct from an integer in messages: 1 becomes "1.0", while 1.5 and 1e+20 stay
  // as they are.
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

std::string describe_unexpected(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + format_real(value.get<double>()) + "`";
    // Through dump, so the text appears quoted and with its control characters escaped.
    case Json::value_t::string: return "string " + dump(value);
    // Containers are named without their contents, which keeps the message short.
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "unknown value";
  }
}

// For a value of the wrong kind: 3 read as a bool gives "invalid type: integer `3`, expected a
// boolean".
DecodeError invalid_type(const Json& value, std::string_view expected) {
  return {"invalid type: " + describe_unexpected(value) + ", expected " + std::string(expected)};
}

// For a value of the right kind that does not fit, such as an integer beyond the target's range.
DecodeError invalid_value(const Json& value, std::string_view expected) {
  return {"invalid value: " + describe_unexpected(value) + ", expected " + std::string(expected)};
}

DecodeError missing_field(std::string_view name) { return {"missing field `" + std::string(name) + "`"}; }

DecodeError duplicate_field(std::string_view name) { return {"duplicate field `" + std::string(name) + "`"}; }

}  // namespace tess::json
