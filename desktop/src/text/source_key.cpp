/*
 * Turns a media address into a key that stays the same when playback position or tracking
 * parameters change. source_key tries its cases in order: no address gives an app and title key, a
 * recognised video address gives its id, and other addresses lose their fragment and, for http(s),
 * the listed parameters. youtube_video_id splits the address by hand into host, path and query and
 * returns none as soon as a part does not fit. source_origin is separate and works on the address
 * as given.
 */
#include "text/source_key.hpp"

#include <array>

#include "text/unicode.hpp"

namespace tess::text {

namespace {

// Query parameters that do not change which media an address names.
constexpr std::array<std::string_view, 20> kTrackingParams = {
    "t",     "start",      "start_time", "seek",       "position",     "resume",      "autoplay",
    "time_continue", "index", "pp",      "feature",    "ab_channel",   "si",          "utm_source",
    "utm_medium", "utm_campaign", "utm_term", "utm_content", "gclid", "fbclid"};

constexpr std::string_view kShortHost = "youtu.be";
constexpr std::string_view kMainDomain = "youtube.com";
constexpr std::string_view kEmbedDomain = "youtube-nocookie.com";

// The dot before the suffix is required: "m.youtube.com" matches, "notyoutube.com" does not.
bool domain_or_subdomain(std::string_view host, std::string_view domain) {
  return host == domain ||
         (host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.');
}

// Trims, then demands exactly 11 characters from the set below; a malformed id yields none, and
// source_key then falls back to the address itself.
std::optional<std::string> valid_id(std::string_view candidate) {
  auto c = text::trim(candidate);
  if (c.size() != 11) return std::nullopt;
  for (char ch : c) {
    bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' ||
              ch == '_';
    if (!ok) return std::nullopt;
  }
  return std::string(c);
}

}  // namespace

// True means the parameter is kept. Names compare case-sensitively, and an empty name, as between
// the two signs of "&&" or in "=5", is dropped.
bool strip_tracking_params(std::string_view param) {
  std::string_view name = param.substr(0, param.find('='));
  if (name.empty()) return false;
  for (auto t : kTrackingParams)
    if (t == name) return false;
  return true;
}

std::optional<std::string> youtube_video_id(std::string_view url) {
  url = url.substr(0, url.find('#'));
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  std::string_view rest = url.substr(scheme_end + 3);
  auto slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
  // Login data up to the last "@" and, on the next line, a port are cut so that the host alone is
  // compared.
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  const std::string host = text::ascii_lower(authority.substr(0, authority.find(':')));
  auto q = path.find('?');
  std::string_view proper = path.substr(0, q);
  std::string_view query = q == std::string_view::npos ? std::string_view{} : path.substr(q + 1);

  if (host == kShortHost) {
    while (!proper.empty() && proper.front() == '/') proper.remove_prefix(1);
    return valid_id(proper.substr(0, proper.find('/')));
  }
  if (domain_or_subdomain(host, kMainDomain) || domain_or_subdomain(host, kEmbedDomain)) {
    if (proper == "/watch") {
      if (q == std::string_view::npos) return std::nullopt;
      std::size_t pos = 0;
      // pos may equal the query length after a trailing "&"; the empty parameter read there ends
      // the loop.
      while (pos <= query.size()) {
        auto amp = query.find('&', pos);
        std::string_view param = query.substr(pos, amp == std::string_view::npos ? std::string_view::npos : amp - pos);
        // The first "v" decides, even when its value is not a valid id; later ones are not looked
        // at.
        if (param.starts_with("v=")) return valid_id(param.substr(2));
        if (amp == std::string_view::npos) break;
        pos = amp + 1;
      }
      return std::nullopt;
    }
    for (std::string_view prefix : {"/shorts/", "/embed/", "/live/", "/v/"}) {
      if (proper.starts_with(prefix)) {
        auto id = proper.substr(prefix.size());
        return valid_id(id.substr(0, id.find('/')));
      }
    }
  }
  return std::nullopt;
}

std::string source_key(const MediaSource& source) {
  // A blank address counts as none, as it does for classification: otherwise every piece of
  // media of one player would share the key "" (and one consent).
  std::string_view uri = source.source_uri ? text::trim(*source.source_uri) : std::string_view{};
  if (uri.empty()) return source.app + "::" + source.title.value_or("");
  uri = uri.substr(0, uri.find('#'));
  // Checked before the parameter filter, so the short, embed and watch forms of one video share a
  // key.
  if (auto id = youtube_video_id(uri)) return "youtube:" + *id;
  auto q = uri.find('?');
  if ((uri.starts_with("http://") || uri.starts_with("https://")) && q != std::string_view::npos) {
    std::string kept;
    std::string_view query = uri.substr(q + 1);
    std::size_t pos = 0;
    while (true) {
      auto amp = query.find('&', pos);
      std::string_view param = query.substr(pos, amp == std::string_view::npos ? std::string_view::npos : amp - pos);
      // Kept parameters stay in their order: "t=5&id=7&si=x" becomes "id=7", and when none is left
      // the "?" goes too.
      if (strip_tracking_params(param)) {
        if (!kept.empty()) kept += '&';
        kept += param;
      }
      if (amp == std::string_view::npos) break;
      pos = amp + 1;
    }
    std::string key(uri.substr(0, q));
    if (!kept.empty()) key += "?" + kept;
    return key;
  }
  return std::string(uri);
}

std::optional<std::string> source_origin(std::string_view uri) {
  for (std::string_view scheme : {"https://", "http://"}) {
    if (uri.starts_with(scheme)) {
      std::string_view rest = uri.substr(scheme.size());
      // A port stays part of the origin, since the authority runs to the next "/".
      std::string_view authority = rest.substr(0, rest.find('/'));
      if (authority.empty()) return std::nullopt;
      return std::string(scheme) + std::string(authority);
    }
  }
  if (uri.starts_with("file://")) return std::string(uri);
  return std::nullopt;
}

}  // namespace tess::text
