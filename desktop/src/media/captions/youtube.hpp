#pragma once
// Published caption tracks of a YouTube video: the watch page lists the tracks, the one that best
// fits the learner's language is chosen, and its body is fetched (JSON3 first, then the default
// XML timed text) and parsed. Every failure on this road is an ordinary "no captions".

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http.hpp"
#include "text/url.hpp"
#include "json/codec.hpp"
#include "media/cue.hpp"

namespace tess::media::captions {

using media::Cue;

// One entry of the watch page's track list; other members of an entry are ignored.
struct CaptionTrack {
  std::string baseUrl;       // the address of the track's body
  std::string languageCode;  // "en", "pt-BR"; empty when the page gives none
  std::string kind;          // "asr" for an automatically generated track
  friend bool operator==(const CaptionTrack&, const CaptionTrack&) = default;
};

constexpr auto record_spec(const CaptionTrack*) {
  return json::record<CaptionTrack>("CaptionTrack", "", json::field("baseUrl", &CaptionTrack::baseUrl),
                                    json::field("languageCode", &CaptionTrack::languageCode).defaulted(),
                                    json::field("kind", &CaptionTrack::kind).defaulted());
}

// Whether a caption track address may be fetched. The addresses come from a downloaded page.
using TrackAddressPolicy = std::function<bool(const text::Url&)>;

// https to a host that is not "localhost" nor an IPv4 or IPv6 literal of a loopback, link-local,
// private or unspecified address.
bool public_https_address(const text::Url& url);

// Where the watch page and the referer of track requests live, and which track addresses are
// fetched. Tests point it at a loopback server (and allow it); the capture uses the public site.
struct VideoSite {
  std::string origin = "https://www.youtube.com";  // scheme and host, no trailing "/"
  TrackAddressPolicy track_address_allowed = public_https_address;
};

// The browser identity the video site is asked with (it serves caption data to browsers).
inline constexpr std::string_view kBrowserUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/122.0.0.0 Safari/537.36";

// The non-empty track list of a watch page: the JSON array after the first "captionTracks" key
// ("\u0026" escapes read as "&"); none when the page has no such array or it does not read.
std::optional<std::vector<CaptionTrack>> parse_caption_tracks(std::string_view page);

// The track that best fits the language: a manual track in it, any track in it, any manual
// track, the first track, in that order of preference. None only for an empty list.
std::optional<CaptionTrack> pick_track(const std::vector<CaptionTrack>& tracks, std::string_view language);

// The cues of the video's best caption track, or none. Blocking: two or three requests with the
// client's time-outs.
std::optional<std::vector<Cue>> fetch_youtube(const net::HttpClient& http, std::string_view video_id,
                                              std::string_view language, const VideoSite& site = {});

}  // namespace tess::media::captions
