#pragma once
// Whether the focused window shows a piece of media, and which one. Pure text processing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/media_kind.hpp"

namespace tess::text {

// One piece of media as the capture pipeline receives it.
struct MediaSource {
  std::string app;                        // as the window reports it, not trimmed
  std::optional<std::string> title;       // cleaned of counters and site suffixes
  std::optional<std::string> source_uri;  // copied unchanged
  std::uint32_t pid = 0;
  MediaKind kind = MediaKind::Video;
  friend bool operator==(const MediaSource&, const MediaSource&) = default;
};

}  // namespace tess::text

namespace tess::text {

using text::MediaKind;
using text::MediaSource;

// The kind of media the window shows, or none when it is not media. An address is classified by
// its scheme, host, path and file type; without one the app is compared with known players.
std::optional<MediaKind> classify_url(std::string_view app, const std::optional<std::string>& source_uri);

// The MediaSource of a window that classify_url accepted, with its title cleaned.
MediaSource detect_media(MediaKind kind, std::string_view app, const std::optional<std::string>& title,
                         const std::optional<std::string>& source_uri, std::uint32_t pid);

}  // namespace tess::text
