#pragma once
// The stable keys media and sources are known by: consent, capture modes, materials and the
// capture in flight all take their keys from here.

#include <optional>
#include <string>
#include <string_view>

#include "text/media_detect.hpp"

namespace tess::text {

// "youtube:<id>" for a video-site address; else the address without its fragment and without
// position and tracking parameters; else "<app>::<title>".
std::string source_key(const MediaSource& source);

// The consent origin of an address: scheme, "://" and authority for http(s) (none when the
// authority is empty); a file:// address unchanged; none for anything else. Not trimmed.
std::optional<std::string> source_origin(std::string_view uri);

// The 11-character video id of a YouTube address, in any of its host and path forms.
std::optional<std::string> youtube_video_id(std::string_view url);

// Whether one query parameter ("name=value") stays in a source key.
bool strip_tracking_params(std::string_view param);

}  // namespace tess::text
