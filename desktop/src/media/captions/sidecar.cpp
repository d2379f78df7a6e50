/*
 * Finds captions stored next to a local media file. media_file_path turns the source address into
 * a path, sidecar_candidates lists the possible files in order of preference, and find_sidecar
 * reads and parses them one by one until one gives cues. The list may name files that do not
 * exist; read_file sorts those out.
 */
#include "media/captions/sidecar.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "media/captions/language.hpp"
#include "media/captions/parse.hpp"
#include "telemetry/log.hpp"
#include "text/unicode.hpp"
#include "text/url.hpp"

namespace tess::media::captions {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogTarget = "tessarine_lib::media::captions";


// Expects the extension without its dot; lower-casing it makes "VTT" match "vtt".
bool is_sidecar_extension(std::string_view ext) {
  const auto lower = text::ascii_lower(ext);
  return std::find(SIDECAR_EXTENSIONS.begin(), SIDECAR_EXTENSIONS.end(), lower) != SIDECAR_EXTENSIONS.end();
}

// The whole file, or none when it is not a regular file (outside /proc, /sys and /dev) or cannot
// be read.
std::optional<std::string> read_file(const fs::path& path) {
  // Resolved first: a link or ".." must not lead to a device or a kernel file.
  const auto file = text::resolve_regular_file(path);
  if (!file) return std::nullopt;
  try {
    std::ifstream in(*file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
  } catch (const std::exception&) {  // out of memory for an enormous file
    return std::nullopt;
  }
}

}  // namespace

std::optional<fs::path> media_file_path(std::string_view source_uri) {
  const auto url = text::parse_absolute_url(source_uri);
  if (!url) return std::nullopt;
  return text::file_url_path(*url);
}

std::vector<fs::path> sidecar_candidates(const fs::path& media_file, std::string_view language) {
  std::vector<fs::path> out;
  if (!media_file.has_filename()) return out;
  const std::string stem = media_file.stem().string();
  if (stem.empty() || !text::is_valid_utf8(stem)) return out;
  // A bare "lecture.mp4" has no parent path, so the current directory is searched.
  const fs::path folder = media_file.has_parent_path() ? media_file.parent_path() : fs::path(".");
  const std::string lang = primary_language(language);

  // These paths are composed without looking at the disk. For "lecture.mp4" and "en-US" the first
  // is "lecture.en.vtt".
  for (const auto ext : SIDECAR_EXTENSIONS) out.push_back(folder / (stem + "." + lang + "." + std::string(ext)));
  for (const auto ext : SIDECAR_EXTENSIONS) out.push_back(folder / (stem + "." + std::string(ext)));

  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // When the folder cannot be listed, the composed paths are still returned and tried.
  if (ec) return out;
  const std::string prefix = stem + ".";
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const auto& path = it->path();
    const std::string name = path.filename().string();
    const std::string ext = path.extension().string();
    if (ext.size() < 2 || !is_sidecar_extension(std::string_view(ext).substr(1))) continue;
    const std::string_view base = std::string_view(name).substr(0, name.size() - ext.size());
    // The dot in the prefix keeps "lecture2.srt" from being taken for a caption file of "lecture".
    if (!base.starts_with(prefix)) continue;
    // The listing meets existing composed paths again. They must keep their earlier place, so they
    // are not added twice.
    if (std::find(out.begin(), out.end(), path) != out.end()) continue;
    // These come in directory order, which the standard library leaves unspecified.
    out.push_back(path);
  }
  return out;
}

std::optional<std::vector<Cue>> find_sidecar(const fs::path& media_file, std::string_view language) {
  for (const auto& candidate : sidecar_candidates(media_file, language)) {
    const auto bytes = read_file(candidate);
    if (!bytes) continue;
    auto cues = parse_captions(text::utf8_lossy(*bytes));
    // A file that yields nothing does not end the search, so an empty "lecture.en.vtt" cannot hide
    // a usable "lecture.srt".
    if (cues.empty()) continue;
    telemetry::debug(kLogTarget, "sidecar captions found", {{"path", candidate.string()}, {"cues", cues.size()}});
    return cues;
  }
  return std::nullopt;
}

}  // namespace tess::media::captions
