/*
 * Gets the caption cues of a YouTube video over HTTP. fetch_youtube loads the watch page,
 * parse_caption_tracks cuts the track list out of its text, pick_track chooses one track for the
 * language, and the body behind that track's address goes to parse_captions. The address comes
 * from the page, so it has to pass the check supplied in VideoSite before it is requested. A step
 * that fails ends in none.
 */
#include "media/captions/youtube.hpp"

#include "media/captions/language.hpp"
#include "media/captions/parse.hpp"
#include "net/address.hpp"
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

// from must not be empty: an empty needle is found at 0 each time and the loop would not end.
// Inserted text is not searched again.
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

}  // namespace

bool public_https_address(const text::Url& url) {
  if (url.scheme != "https" || url.host.empty()) return false;
  std::string host = url.host;
  // "localhost." names the same host as "localhost", so the final dot is removed before the
  // comparisons.
  if (host.ends_with('.')) host.pop_back();
  if (host.empty() || host == "localhost" || host.ends_with(".localhost")) return false;
  // A name is judged again on the address it resolves to, when the connection is made.
  return net::literal_host_is_public(host).value_or(true);
}

std::optional<std::vector<CaptionTrack>> parse_caption_tracks(std::string_view page) {
  const auto key = page.find(kTracksKey);
  if (key == std::string_view::npos) return std::nullopt;
  const auto open = key + kTracksKey.size();
  // The key must be followed directly by the array; with anything else in between, the page counts
  // as having no tracks.
  if (open >= page.size() || page[open] != '[') return std::nullopt;
  std::size_t depth = 0;
  std::size_t close = std::string_view::npos;
  // Starts on the opening bracket itself, so depth is 1 before any "]" can lower it. A nested
  // array raises it to 2 and back to 1, and the bracket that brings it to 0 closes the list.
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
  // An empty list counts as none, so a returned list has at least one track. fetch_youtube relies
  // on this.
  if (!tracks || tracks->empty()) return std::nullopt;
  return std::move(*tracks);
}

// Prefers a track in the wanted language that is not marked "asr", then any track in that
// language, then any track not marked "asr", then the first. With "de" wanted, an "asr" track in
// "de" therefore wins over an unmarked one in "en". Both codes are cut to their primary part, so
// "pt-BR" matches "pt".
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
  // front() is undefined on an empty vector, so this test has to come before it.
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
  // Holds a value whenever the list is not empty, which parse_caption_tracks ensures, so it is
  // used below without a test.
  const auto track = pick_track(*tracks, language);
  telemetry::debug(kLogTarget, "caption track selected",
             {{"video", video}, {"lang", track->languageCode}, {"asr", track->kind == "asr"}});

  const auto address = text::parse_absolute_url(track->baseUrl);
  // If no check was supplied, the address is refused as well.
  if (!address || !site.track_address_allowed || !site.track_address_allowed(*address)) {
    telemetry::debug(kLogTarget, "caption track address refused", {{"video", video}});
    return std::nullopt;
  }
  // The JSON3 form is asked for first, then the address as the page gave it. The second round runs
  // when the first request fails or its body yields no cues.
  for (const std::string_view suffix : {std::string_view("&fmt=json3"), std::string_view()}) {
    net::HttpRequest body_request;
    body_request.url = address->serialized + std::string(suffix);
    body_request.headers = {{"User-Agent", std::string(kBrowserUserAgent)}, {"Referer", site.origin + "/"}};
    const auto body = get_text(http, body_request);
    if (!body) continue;
    // A successful but blank reply ends the attempt at once, without a second round.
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
