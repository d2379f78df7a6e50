#include "media/captions/youtube.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>

#include "media/captions/language.hpp"
#include "media/captions/parse.hpp"
#include "telemetry/log.hpp"
#include "text/unicode.hpp"

namespace tess::media::captions {

namespace {

constexpr std::string_view kLogTarget = "tessarine_lib::media::captions";
constexpr std::string_view kTracksKey = "\"captionTracks\":";

// The body of a successful reply as text, or none (transport failure, error status, a body that
// did not arrive whole).
std::optional<std::string> get_text(const net::HttpClient& http, const net::HttpRequest& request) {
  auto reply = http.send(request);
  if (!reply || !reply->success() || reply->body_error) return std::nullopt;
  return text::utf8_lossy(reply->body);
}

std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  for (auto at = s.find(from); at != std::string_view::npos; at = s.find(from)) {
    out.append(s.substr(0, at));
    out.append(to);
    s.remove_prefix(at + from.size());
  }
  out.append(s);
  return out;
}

bool private_ipv4(std::uint32_t a) {
  const auto in = [a](std::uint32_t net, int bits) { return (a >> (32 - bits)) == (net >> (32 - bits)); };
  return in(0x00000000, 8) || in(0x7F000000, 8) || in(0x0A000000, 8) || in(0xAC100000, 12) ||
         in(0xC0A80000, 16) || in(0xA9FE0000, 16) || in(0x64400000, 10) || a == 0xFFFFFFFF;
}

}  // namespace

bool public_https_address(const text::Url& url) {
  if (url.scheme != "https" || url.host.empty()) return false;
  std::string host = url.host;
  if (host.ends_with('.')) host.pop_back();
  if (host.empty() || host == "localhost" || host.ends_with(".localhost")) return false;
  if (host.front() == '[' && host.back() == ']') {
    in6_addr v6{};
    if (::inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &v6) != 1) return false;
    const unsigned char* b = v6.s6_addr;
    if (IN6_IS_ADDR_UNSPECIFIED(&v6) || IN6_IS_ADDR_LOOPBACK(&v6) || IN6_IS_ADDR_LINKLOCAL(&v6) ||
        IN6_IS_ADDR_SITELOCAL(&v6) || (b[0] & 0xFE) == 0xFC) {
      return false;
    }
    if (IN6_IS_ADDR_V4MAPPED(&v6) || IN6_IS_ADDR_V4COMPAT(&v6)) {
      const std::uint32_t a = (std::uint32_t{b[12]} << 24) | (std::uint32_t{b[13]} << 16) |
                              (std::uint32_t{b[14]} << 8) | std::uint32_t{b[15]};
      return !private_ipv4(a);
    }
    return true;
  }
  // Every form the resolver reads as an IPv4 address ("127.1", "0x7f000001", "2130706433").
  in_addr v4{};
  if (::inet_aton(host.c_str(), &v4) != 0) return !private_ipv4(ntohl(v4.s_addr));
  return true;
}

std::optional<std::vector<CaptionTrack>> parse_caption_tracks(std::string_view page) {
  const auto key = page.find(kTracksKey);
  if (key == std::string_view::npos) return std::nullopt;
  const auto open = key + kTracksKey.size();
  if (open >= page.size() || page[open] != '[') return std::nullopt;
  std::size_t depth = 0;
  std::size_t close = std::string_view::npos;
  for (std::size_t i = open; i < page.size(); ++i) {
    if (page[i] == '[') {
      ++depth;
    } else if (page[i] == ']' && --depth == 0) {
      close = i;
      break;
    }
  }
  if (close == std::string_view::npos) return std::nullopt;
  const auto array = replace_all(page.substr(open, close - open + 1), "\\u0026", "&");
  auto tracks = json::read<std::vector<CaptionTrack>>(array);
  if (!tracks || tracks->empty()) return std::nullopt;
  return std::move(*tracks);
}

std::optional<CaptionTrack> pick_track(const std::vector<CaptionTrack>& tracks, std::string_view language) {
  const auto wanted = primary_language(language);
  const auto in_language = [&](const CaptionTrack& t) { return primary_language(t.languageCode) == wanted; };
  const auto manual = [](const CaptionTrack& t) { return t.kind != "asr"; };
  for (const auto& t : tracks) {
    if (in_language(t) && manual(t)) return t;
  }
  for (const auto& t : tracks) {
    if (in_language(t)) return t;
  }
  for (const auto& t : tracks) {
    if (manual(t)) return t;
  }
  if (tracks.empty()) return std::nullopt;
  return tracks.front();
}

std::optional<std::vector<Cue>> fetch_youtube(const net::HttpClient& http, std::string_view video_id,
                                              std::string_view language, const VideoSite& site) {
  const std::string video(video_id);
  net::HttpRequest watch;
  watch.url = site.origin + "/watch?v=" + video;
  watch.headers = {{"User-Agent", std::string(kBrowserUserAgent)},
                   {"Accept-Language", "en-US,en;q=0.9"},
                   {"Cookie", "CONSENT=YES+1"}};
  auto reply = http.send(watch);
  if (!reply) return std::nullopt;
  if (!reply->success()) {
    telemetry::debug(kLogTarget, "watch page request failed", {{"status", reply->status}});
    return std::nullopt;
  }
  if (reply->body_error) return std::nullopt;

  const auto tracks = parse_caption_tracks(text::utf8_lossy(reply->body));
  if (!tracks) {
    telemetry::debug(kLogTarget, "watch page carried no caption tracks", {{"video", video}});
    return std::nullopt;
  }
  const auto track = pick_track(*tracks, language);
  telemetry::debug(kLogTarget, "caption track selected",
             {{"video", video}, {"lang", track->languageCode}, {"asr", track->kind == "asr"}});

  const auto address = text::parse_absolute_url(track->baseUrl);
  if (!address || !site.track_address_allowed || !site.track_address_allowed(*address)) {
    telemetry::debug(kLogTarget, "caption track address refused", {{"video", video}});
    return std::nullopt;
  }
  for (const std::string_view suffix : {std::string_view("&fmt=json3"), std::string_view()}) {
    net::HttpRequest body_request;
    body_request.url = address->serialized + std::string(suffix);
    body_request.headers = {{"User-Agent", std::string(kBrowserUserAgent)}, {"Referer", site.origin + "/"}};
    const auto body = get_text(http, body_request);
    if (!body) continue;
    if (text::is_blank(*body)) {
      telemetry::debug(kLogTarget, "youtube withheld the caption body; falling through to listening");
      return std::nullopt;
    }
    auto cues = parse_captions(*body);
    if (!cues.empty()) return cues;
  }
  return std::nullopt;
}

}  // namespace tess::media::captions
