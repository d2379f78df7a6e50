/*
 * Pairs a two-value enum with the table of its JSON names, "video" and "audio"; the unnamed
 * pointer parameter is never read and serves to pick the overload by type.
 */
#pragma once
// What kind of media a window plays.

#include "json/codec.hpp"

namespace tess::text {

enum class MediaKind { Video, Audio };

constexpr auto enum_spec(const MediaKind*) {
  return json::enumeration<MediaKind>(
             "MediaKind",
             " What the learner is consuming. A video file is still captured through its\n"
             " audio — the distinction survives only so the UI can label the material.",
             json::variant_of(MediaKind::Video, "video"), json::variant_of(MediaKind::Audio, "audio"))
      .accepting_map_form();
}

}  // namespace tess::text
