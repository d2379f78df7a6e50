/*
 * Turns the text of a caption document into cues with a start and an end in milliseconds.
 * parse_captions strips what may stand before the signature, picks one reader by the first
 * characters or by a Dialogue line, and returns that reader's list. The block and ASS readers
 * share parse_timestamp for their clock values, while the XML and JSON3 readers work from plain
 * numbers. In each reader an entry with blank text gives no cue. No state is kept between calls.
 */
#include "media/captions/parse.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "json/codec.hpp"
#include "text/unicode.hpp"

namespace tess::media::captions {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::int64_t kMaxMs = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMinMs = std::numeric_limits<std::int64_t>::min();

// A sum overflows only when both operands have the same sign, so the sign of b alone tells which
// limit was passed.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kMaxMs : kMinMs;
  return r;
}

// Counts on text::trim returning a view into s: the distance between the two data pointers is the
// length of the leading white space. The empty case is answered first, so that the distance is
// taken only from a view with content.
std::string_view trim_start(std::string_view s) {
  const auto t = text::trim(s);
  if (t.empty()) return {};
  return s.substr(static_cast<std::size_t>(t.data() - s.data()));
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// An optional "+" or "-" and then decimal digits, nothing else.
std::optional<std::int64_t> parse_signed(std::string_view s) {
  // std::from_chars accepts a leading "-" but not a "+", so the plus is taken off here. The digit
  // test then refuses "+-5", which would otherwise be read as -5.
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (s.empty() || !is_digit(s.front())) return std::nullopt;
  }
  std::int64_t v = 0;
  const auto* end = s.data() + s.size();
  const auto [ptr, ec] = std::from_chars(s.data(), end, v);
  // An empty piece or one beyond 64 bits sets ec; trailing characters, as in "12a", leave ptr
  // short of the end.
  if (ec != std::errc{} || ptr != end) return std::nullopt;
  return v;
}

// ---------------------------------------------------------------------------------------------
// Block reader (WebVTT and SRT)

std::string normalize_line_ends(std::string_view s) {
  // Both "\r\n" and a lone "\r" become a single "\n", so the block reader can find blank lines by
  // looking for "\n\n" alone.
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// The start and end of a timing line ("00:01.000 --> 00:02.000 align:start"), or none.
std::optional<std::pair<std::int64_t, std::int64_t>> timing_line(std::string_view line) {
  const auto arrow = line.find("-->");
  if (arrow == std::string_view::npos) return std::nullopt;
  const auto start = parse_timestamp(line.substr(0, arrow));
  if (!start) return std::nullopt;
  // Only the first word after the arrow is the end time; cue settings behind it are ignored.
  const auto words = text::split_whitespace(line.substr(arrow + 3));
  if (words.empty()) return std::nullopt;
  const auto end = parse_timestamp(words.front());
  if (!end) return std::nullopt;
  return std::pair{*start, *end};
}

// Lines before the first timing line, such as an SRT counter or a cue identifier, are dropped, and
// all lines after it are text. "1", "00:01.000 --> 00:02.000", "Hi", "there" gives the text
// "Hi\nthere" from 1000 to 2000. A block without a timing line, such as the WEBVTT header or a
// note, adds nothing.
void read_block(std::string_view block, std::vector<Cue>& out) {
  std::optional<std::pair<std::int64_t, std::int64_t>> timing;
  std::string body;
  bool first_text_line = true;
  std::size_t pos = 0;
  while (pos <= block.size()) {
    const auto nl = block.find('\n', pos);
    const auto line = block.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (!timing) {
      timing = timing_line(line);
    } else {
      // The separator goes in front of each line but the first, so the text never ends in an added
      // line break.
      if (!first_text_line) body.push_back('\n');
      body.append(line);
      first_text_line = false;
    }
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  if (timing && !text::is_blank(body)) out.push_back(Cue{std::move(body), timing->first, timing->second});
}

std::vector<Cue> read_blocks(std::string_view document) {
  // The blocks below are views into this string, so it has to live until the loop ends; the cues
  // own their text.
  const auto text = normalize_line_ends(document);
  const std::string_view all(text);
  std::vector<Cue> out;
  std::size_t pos = 0;
  while (pos <= all.size()) {
    // With three or more line breaks in a row the surplus ones end up at the edge of a block,
    // where the two loops below strip them. A block that is empty after that is skipped.
    const auto gap = all.find("\n\n", pos);
    auto block = all.substr(pos, gap == std::string_view::npos ? std::string_view::npos : gap - pos);
    while (!block.empty() && block.front() == '\n') block.remove_prefix(1);
    while (!block.empty() && block.back() == '\n') block.remove_suffix(1);
    if (!block.empty()) read_block(block, out);
    if (gap == std::string_view::npos) break;
    pos = gap + 2;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// XML timed text

void append_utf8(std::string& out, char32_t c) {
  // The caller must pass a Unicode scalar value, as nothing is checked here. U+00E9 takes the
  // two-byte branch: 0xC0 | 3 gives C3 and 0x80 | 0x29 gives A9.
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// "#65" or "#x41" to its character, when the number is a Unicode scalar value.
std::optional<std::string> numeric_reference(std::string_view name) {
  // At least one character must follow the "#", which makes the front() calls after remove_prefix
  // valid. "#x" passes this test and is refused once its "x" is gone.
  if (name.size() < 2 || name.front() != '#') return std::nullopt;
  name.remove_prefix(1);
  int base = 10;
  if (name.front() == 'x' || name.front() == 'X') {
    base = 16;
    name.remove_prefix(1);
  }
  if (name.empty()) return std::nullopt;
  for (char c : name) {
    const bool ok = base == 10 ? is_digit(c) : std::isxdigit(static_cast<unsigned char>(c)) != 0;
    if (!ok) return std::nullopt;
  }
  std::uint32_t v = 0;
  const auto* end = name.data() + name.size();
  const auto [ptr, ec] = std::from_chars(name.data(), end, v, base);
  if (ec != std::errc{} || ptr != end) return std::nullopt;
  // Surrogates and values above 0x10FFFF have no UTF-8 form, so append_utf8 must not see them.
  if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return std::nullopt;
  std::string out;
  append_utf8(out, static_cast<char32_t>(v));
  return out;
}

// Names are matched with their case; any other name is tried as a numeric reference, and none
// tells decode_pass to leave the text alone.
std::optional<std::string> entity(std::string_view name) {
  if (name == "lt") return "<";
  if (name == "gt") return ">";
  if (name == "amp") return "&";
  if (name == "quot") return "\"";
  if (name == "apos") return "'";
  if (name == "nbsp") return " ";
  return numeric_reference(name);
}

// One pass of entity decoding. An "&" is a reference only when a ";" follows within the 12 bytes
// that start at it; anything not understood is copied as it stands.
std::string decode_pass(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto amp = s.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(s.substr(i));
      break;
    }
    out.append(s.substr(i, amp - i));
    // The window may not end inside a multi-byte character; as ";" is never part of one, looking
    // for it within the plain 12 bytes finds the same thing.
    const auto window = s.substr(amp, 12);
    const auto semi = window.find(';');
    if (semi != std::string_view::npos) {
      // The window starts with "&", so semi is at least 1 and the length cannot wrap. For "&amp;"
      // semi is 4, the name is "amp", and i moves on by 5 bytes.
      if (auto r = entity(window.substr(1, semi - 1))) {
        out.append(*r);
        i = amp + semi + 1;
        continue;
      }
    }
    // Only the "&" is copied and the scan resumes right behind it, so a reference that starts
    // inside the rejected window is still found: "&&lt;" gives "&<".
    out.push_back('&');
    i = amp + 1;
  }
  return out;
}

// Up to three passes, so text escaped twice or three times over comes out plain.
std::string decode_entities(std::string_view s) {
  // "&amp;amp;lt;" becomes "&amp;lt;", then "&lt;", then "<". The loop stops early once a pass
  // changes nothing, as with a bare "&" in ordinary text.
  std::string text(s);
  for (int pass = 0; pass < 3; ++pass) {
    if (text.find('&') == std::string::npos) break;
    auto next = decode_pass(text);
    if (next == text) break;
    text = std::move(next);
  }
  return text;
}

// A decimal floating-point number as a whole ("1.5", "+2", "1e3", "inf"); none otherwise.
std::optional<double> parse_real(std::string_view s) {
  // As in parse_signed, std::from_chars takes no "+", and "+-1" must not pass as -1 once the plus
  // is removed.
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (!s.empty() && s.front() == '-') return std::nullopt;
  }
  if (s.empty()) return std::nullopt;
  double v = 0;
  const auto* end = s.data() + s.size();
  const auto [ptr, ec] = std::from_chars(s.data(), end, v, std::chars_format::general);
  // Tested before the range error, because ptr is set past the number even when its value is out
  // of range. "1e999x" is thus refused, while "1e999" goes on to the fallback.
  if (ptr != end) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: the nearest value (infinity or zero), as strtod gives.
    const std::string copy(s);
    return std::strtod(copy.c_str(), nullptr);
  }
  if (ec != std::errc{}) return std::nullopt;
  return v;
}

// The seconds of `name="..."` anywhere in the attribute text; 0 when missing or unreadable.
double attribute_seconds(std::string_view attributes, std::string_view name) {
  // The needle includes the equals sign and the opening double quote, so only that exact spelling
  // is found, and the first match is used.
  const std::string needle = std::string(name) + "=\"";
  const auto at = attributes.find(needle);
  if (at == std::string_view::npos) return 0.0;
  const auto value_start = at + needle.size();
  const auto quote = attributes.find('"', value_start);
  if (quote == std::string_view::npos) return 0.0;
  return parse_real(attributes.substr(value_start, quote - value_start)).value_or(0.0);
}

// Truncation toward zero, saturating at the 64-bit limits; not-a-number is 0.
std::int64_t to_ms(double v) {
  // The order matters: not-a-number compares false with both limits, and casting it or an
  // out-of-range double to an integer is undefined. The upper limit is written as 2^63 because a
  // double cannot hold 2^63 - 1. 1999.9 gives 1999.
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775808.0) return kMaxMs;
  if (v <= -9223372036854775808.0) return kMinMs;
  return static_cast<std::int64_t>(v);
}

// Searches for the tags as plain text instead of building a tree. When a tag or its closing tag is
// incomplete the loop ends, and the cues found so far are kept.
std::vector<Cue> read_xml(std::string_view s) {
  std::vector<Cue> out;
  std::size_t pos = 0;
  while (true) {
    const auto open = s.find("<text", pos);
    if (open == std::string_view::npos) break;
    const auto gt = s.find('>', open);
    if (gt == std::string_view::npos) break;
    const auto close = s.find("</text>", gt + 1);
    if (close == std::string_view::npos) break;
    const auto attributes = s.substr(open, gt - open);
    const auto content = s.substr(gt + 1, close - gt - 1);
    // 7 is the length of "</text>", so the next search starts behind the closing tag.
    pos = close + 7;

    const double start = attribute_seconds(attributes, "start");
    const double dur = attribute_seconds(attributes, "dur");
    auto decoded = decode_entities(content);
    // Tested after decoding, so that content made only of references to spaces counts as blank
    // too.
    if (text::is_blank(decoded)) continue;
    // start="1.5" with dur="2" gives 1500 and 3500. Without a readable dur the duration is 0 and
    // the cue ends where it starts.
    out.push_back(Cue{std::move(decoded), to_ms(start * 1000.0), to_ms((start + dur) * 1000.0)});
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// JSON3 timed text

struct Json3Seg {
  std::string utf8;
};
// The pointer parameter only selects the overload for the record type; its value is never read.
// The same holds for the two overloads below.
constexpr auto record_spec(const Json3Seg*) {
  return json::record<Json3Seg>("Json3Seg", "", json::field("utf8", &Json3Seg::utf8).defaulted());
}

struct Json3Event {
  std::int64_t tStartMs = 0;
  std::int64_t dDurationMs = 0;
  std::vector<Json3Seg> segs;
};
constexpr auto record_spec(const Json3Event*) {
  return json::record<Json3Event>("Json3Event", "", json::field("tStartMs", &Json3Event::tStartMs).defaulted(),
                                  json::field("dDurationMs", &Json3Event::dDurationMs).defaulted(),
                                  json::field("segs", &Json3Event::segs).defaulted());
}

struct Json3Root {
  std::vector<Json3Event> events;
};
constexpr auto record_spec(const Json3Root*) {
  return json::record<Json3Root>("Json3Root", "", json::field("events", &Json3Root::events).defaulted());
}

std::vector<Cue> read_json3(std::string_view s) {
  auto root = json::read<Json3Root>(s);
  // Text that does not read as this structure gives an empty list, not an error.
  if (!root) return {};
  std::vector<Cue> out;
  for (auto& event : root->events) {
    std::string text;
    // Segments are joined with nothing between them, so spaces and line breaks have to come from
    // the segments themselves.
    for (const auto& seg : event.segs) text += seg.utf8;
    if (text::is_blank(text)) continue;
    const auto start = event.tStartMs;
    // A zero or negative duration gives a cue that ends at its start, never before it. 1000 with a
    // duration of 500 ends at 1500, and a sum beyond 64 bits stays at the limit.
    const auto end = event.dDurationMs >= 1 ? saturating_add(start, event.dDurationMs) : start;
    out.push_back(Cue{std::move(text), start, end});
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// ASS/SSA

std::string ass_text(std::string_view field) {
  // "\N" and "\n" in the field are two characters, a backslash and a letter, and become one line
  // break. Any other backslash, also one at the very end, is copied as it stands.
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 1 < field.size() && (field[i + 1] == 'N' || field[i + 1] == 'n')) {
      out.push_back('\n');
      ++i;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

// The line must begin with "Dialogue:", whose 9 characters are skipped without a check.
void read_dialogue(std::string_view line, std::vector<Cue>& out) {
  // Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text (which keeps commas).
  std::string_view rest = line.substr(9);
  std::vector<std::string_view> fields;
  // Stops after nine commas, so whatever is left in rest is the whole Text field.
  while (fields.size() < 9) {
    const auto comma = rest.find(',');
    if (comma == std::string_view::npos) break;
    fields.push_back(rest.substr(0, comma));
    rest.remove_prefix(comma + 1);
  }
  // With fewer than nine commas there is no Text field, and the line is dropped.
  if (fields.size() < 9) return;
  fields.push_back(rest);
  const auto start = parse_timestamp(fields[1]);
  const auto end = parse_timestamp(fields[2]);
  if (!start || !end) return;
  auto text = ass_text(fields[9]);
  if (text::is_blank(text)) return;
  out.push_back(Cue{std::move(text), *start, *end});
}

std::vector<Cue> read_ass(std::string_view s) {
  std::vector<Cue> out;
  std::size_t pos = 0;
  while (pos <= s.size()) {
    const auto nl = s.find('\n', pos);
    auto line = s.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = text::trim(line);
    // Section headers, styles and other kinds of event are passed over. The line was trimmed
    // first, so an indented Dialogue line is read as well.
    if (line.starts_with("Dialogue:")) read_dialogue(line, out);
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return out;
}

}  // namespace

// Splits at the first "." or ",", reads the clock part piece by piece between colons, and adds the
// fraction as milliseconds. "00:01.5" has the pieces 0 and 1 and the fraction "5", which makes
// 1000 + 500 = 1500.
std::optional<std::int64_t> parse_timestamp(std::string_view raw) {
  const auto t = text::trim(raw);
  const auto dot = t.find_first_of(".,");
  const auto clock = t.substr(0, dot);
  const auto fraction = dot == std::string_view::npos ? std::string_view{} : t.substr(dot + 1);

  std::int64_t pieces[3];
  std::size_t count = 0;
  std::size_t pos = 0;
  while (true) {
    // A fourth piece is refused before it could be written past the end of the array.
    if (count == 3) return std::nullopt;
    const auto colon = clock.find(':', pos);
    const auto piece = parse_signed(clock.substr(pos, colon == std::string_view::npos ? colon : colon - pos));
    if (!piece) return std::nullopt;
    pieces[count++] = *piece;
    if (colon == std::string_view::npos) break;
    pos = colon + 1;
  }
  // A bare number such as "75" is not a timestamp; minutes and seconds are both required.
  if (count < 2) return std::nullopt;
  const std::int64_t hours = count == 3 ? pieces[0] : 0;
  const std::int64_t minutes = pieces[count - 2];
  const std::int64_t seconds = pieces[count - 1];

  std::int64_t millis = 0;
  int digits = 0;
  for (char c : fraction) {
    if (digits == 3) break;
    // Characters other than digits are skipped without ending the fraction or using up one of the
    // three places.
    if (!is_digit(c)) continue;
    millis = millis * 10 + (c - '0');
    ++digits;
  }
  // Pads to three places, so ".5" means 500 and ".05" means 50; with no fraction millis stays 0.
  for (; digits < 3; ++digits) millis *= 10;

  std::int64_t total;
  // Builds (hours * 60 + minutes) * 60000 + seconds * 1000 + millis with a check at each step.
  // "1:02:03.4" gives 62 * 60000 + 3000 + 400 = 3723400. An overflow yields none here, unlike the
  // saturating JSON3 and XML times.
  if (__builtin_mul_overflow(hours, 60, &total) || __builtin_add_overflow(total, minutes, &total) ||
      __builtin_mul_overflow(total, 60'000, &total)) {
    return std::nullopt;
  }
  std::int64_t sec_ms;
  if (__builtin_mul_overflow(seconds, 1'000, &sec_ms) || __builtin_add_overflow(total, sec_ms, &total) ||
      __builtin_add_overflow(total, millis, &total)) {
    return std::nullopt;
  }
  return total;
}

std::vector<Cue> parse_captions(std::string_view document) {
  // Byte order marks and leading white space have to go first, because the format tests below look
  // at the very start of the text.
  std::string_view s = document;
  while (s.starts_with(kBom)) s.remove_prefix(kBom.size());
  s = trim_start(s);
  // Tested before the search for Dialogue lines, so a WebVTT document whose text contains such a
  // line still goes to the block reader.
  if (s.starts_with("WEBVTT")) return read_blocks(s);
  // Must come before the front() calls, which are undefined on an empty view.
  if (s.empty()) return {};
  if (s.front() == '<') return read_xml(s);
  if (s.front() == '{') return read_json3(s);
  if (s.starts_with("[Script Info]") || s.find("\nDialogue:") != std::string_view::npos ||
      s.find("\rDialogue:") != std::string_view::npos) {
    return read_ass(s);
  }
  // Everything not recognized is tried as SRT; text without timing lines comes back as an empty
  // list.
  return read_blocks(s);
}

}  // namespace tess::media::captions
