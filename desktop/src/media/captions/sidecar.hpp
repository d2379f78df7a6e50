#pragma once
// Caption files beside a local media file ("lecture.mp4" with "lecture.en.srt" or "lecture.vtt").
// Blocking (file system access): run it on the blocking-task pool.

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "media/cue.hpp"

namespace tess::media::captions {

using media::Cue;

inline constexpr std::array<std::string_view, 5> SIDECAR_EXTENSIONS = {"vtt", "srt", "ass", "ssa", "sbv"};

// The local path of a media source's file:// URI; none for a web address or anything else that
// does not name a local file.
std::optional<std::filesystem::path> media_file_path(std::string_view source_uri);

// The candidate caption files of a media file, in the order they are tried: "<stem>.<lang>.<ext>"
// for each extension, then "<stem>.<ext>", then every other file of the folder whose name is the
// stem, a dot and more, with one of the extensions in any case ("lecture.en-GB.srt",
// "lecture.forced.VTT"). Each path once. Nothing when the media path has no file name or its
// stem is not valid UTF-8.
std::vector<std::filesystem::path> sidecar_candidates(const std::filesystem::path& media_file,
                                                      std::string_view language);

// The cues of the first candidate that parses into at least one cue; none when no candidate does.
// Files that are missing, not regular files or unreadable are passed over; bytes that are not
// UTF-8 are replaced by U+FFFD. Never fails.
std::optional<std::vector<Cue>> find_sidecar(const std::filesystem::path& media_file, std::string_view language);

}  // namespace tess::media::captions
