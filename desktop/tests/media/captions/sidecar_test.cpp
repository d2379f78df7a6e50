/*
 * Checks how a caption file lying beside a media file is chosen, and how the wanted language and
 * the media path are derived from the locale variables and a file URI. The search tests write
 * small files into a temporary folder, each with its own cue text, so the first cue tells which
 * file was picked. Candidates come in a fixed order: names tagged with the language, plain names,
 * then other matches found by scanning the folder. A candidate that yields no cues is passed over
 * for the next one.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "media/captions/language.hpp"
#include "media/captions/sidecar.hpp"
#include "support/temp_dir.hpp"
#include "telemetry/log.hpp"

namespace tess {
namespace {

namespace fs = std::filesystem;
using media::captions::find_sidecar;
using test_support::ScopedEnv;
using test_support::TempDir;

std::string srt(const std::string& line) { return "1\n00:00:01,000 --> 00:00:02,000\n" + line + "\n"; }

// Binary mode keeps line breaks and invalid bytes as given, and the stream closes on return, so
// the file is complete before the search reads it.
void write(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

std::string first_text(const std::optional<std::vector<media::Cue>>& cues) {
  return cues && !cues->empty() ? cues->front().text : "<none>";
}

TEST(CaptionLanguage, FromTheLocaleEnvironment) {
  struct Case {
    std::optional<std::string> lc_all, lc_messages, lang, language;
    const char* expected;
  };
  // The first value that names a two-letter language wins. In the second row "C.UTF-8" names none,
  // so "es_ES" decides and gives "es"; with no usable value the result is "en".
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, "en"},
      {std::nullopt, std::nullopt, "C.UTF-8", "es_ES", "es"},
      {"DE_de.UTF-8", std::nullopt, "fr_FR", std::nullopt, "de"},
      {"POSIX", "fr:en", std::nullopt, std::nullopt, "fr"},
      {"pt-BR@euro", std::nullopt, std::nullopt, std::nullopt, "pt"},
      {"eng_GB", "\xFF\xFE", "e1", "ja", "ja"},  // three letters, invalid UTF-8 and a digit are passed over
  };
  for (const auto& c : cases) {
    // Set on every row, even without a value, so that the locale of the machine running the test
    // cannot decide the result.
    ScopedEnv a("LC_ALL", c.lc_all), b("LC_MESSAGES", c.lc_messages), l("LANG", c.lang), g("LANGUAGE", c.language);
    EXPECT_EQ(media::captions::learner_language(), c.expected) << c.lc_all.value_or("-") << " " << c.lang.value_or("-");
  }
  EXPECT_EQ(media::captions::primary_language("pt-BR"), "pt");
  EXPECT_EQ(media::captions::primary_language("EN_gb"), "en");
  EXPECT_EQ(media::captions::primary_language(""), "");
}

TEST(SidecarCaptions, LanguageTaggedBeforePlainBeforeScan) {
  TempDir dir;
  write(dir / "talk.mp4", "");
  write(dir / "talk.srt", srt("plain"));
  write(dir / "talk.en.vtt", "WEBVTT\n\n00:01.000 --> 00:02.000\ntagged\n");
  write(dir / "talk.de.srt", srt("scanned"));
  telemetry::ScopedCapture capture;
  EXPECT_EQ(first_text(find_sidecar(dir / "talk.mp4", "en-US")), "tagged");
  const auto lines = capture.find("sidecar captions found");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].fields["path"], (dir / "talk.en.vtt").string());
  EXPECT_EQ(lines[0].fields["cues"], 1);

  fs::remove(dir / "talk.en.vtt");
  EXPECT_EQ(first_text(find_sidecar(dir / "talk.mp4", "en")), "plain");
  fs::remove(dir / "talk.srt");
  // The scan does not filter by language: the "de" file is taken although "en" was asked for.
  EXPECT_EQ(first_text(find_sidecar(dir / "talk.mp4", "en")), "scanned");
}

TEST(SidecarCaptions, ScanMatchesStemAndDotOnly) {
  TempDir dir;
  write(dir / "talkshow.srt", srt("other show"));
  write(dir / "talk.txt", srt("not a caption extension"));
  EXPECT_FALSE(find_sidecar(dir / "talk.mp4", "en"));
  write(dir / "talk.forced.VTT", "WEBVTT\n\n00:01.000 --> 00:02.000\nforced\n");
  EXPECT_EQ(first_text(find_sidecar(dir / "talk.mp4", "en")), "forced");
}

TEST(SidecarCaptions, CandidatesAreListedOnce) {
  TempDir dir;
  // This file is both a tagged candidate and a match for the scan, so it would be listed twice if
  // the scan did not skip known names.
  write(dir / "talk.en.srt", "");
  write(dir / "talk.fr.ass", "");
  const auto list = media::captions::sidecar_candidates(dir / "talk.mp4", "en");
  ASSERT_EQ(list.size(), 11u);  // five tagged, five plain, one found only by the scan
  EXPECT_EQ(list[0], dir / "talk.en.vtt");
  EXPECT_EQ(list[5], dir / "talk.vtt");
  EXPECT_EQ(list[10], dir / "talk.fr.ass");
  EXPECT_EQ(std::count(list.begin(), list.end(), dir / "talk.en.srt"), 1);
  EXPECT_TRUE(media::captions::sidecar_candidates(fs::path("/"), "en").empty());
  EXPECT_TRUE(media::captions::sidecar_candidates(dir / "bad\xFF.mp4", "en").empty());
}

TEST(SidecarCaptions, PassesOverEmptyUnreadableAndUndecodableFiles) {
  TempDir dir;
  // talk.vtt comes before talk.srt in the order, so the search has to get past an empty file.
  write(dir / "talk.vtt", "");
  fs::create_directory(dir / "talk.en.srt");  // a folder, not a file
  write(dir / "talk.srt", "1\n00:00:01,000 --> 00:00:02,000\ncaf\xE9 cr\xE8me\n");  // Latin-1
  const auto cues = find_sidecar(dir / "talk.mp4", "en");
  // Each byte that is not valid UTF-8 becomes U+FFFD (EF BF BD), and the cue is kept.
  EXPECT_EQ(first_text(cues), "caf\xEF\xBF\xBD cr\xEF\xBF\xBDme");
  EXPECT_FALSE(find_sidecar(dir / "missing" / "talk.mp4", "en"));
}

TEST(SidecarCaptions, MediaPathFromFileUri) {
  EXPECT_EQ(media::captions::media_file_path("file:///home/me/Week%201/talk.mp4"), fs::path("/home/me/Week 1/talk.mp4"));
  EXPECT_FALSE(media::captions::media_file_path("https://example.com/talk.mp4"));
  EXPECT_FALSE(media::captions::media_file_path("not a uri"));
  // Encoded dot segments are resolved, as the file system would.
  EXPECT_EQ(media::captions::media_file_path("file:///home/me/%2e%2e/%2E%2E/etc/talk.mp4"), fs::path("/etc/talk.mp4"));
  EXPECT_EQ(media::captions::media_file_path("file:///home/me/./%2e/talk.mp4"), fs::path("/home/me/talk.mp4"));
  // %00 decodes to a NUL, which would cut the path short in C file calls, so the URI gives no
  // path.
  EXPECT_FALSE(media::captions::media_file_path("file:///home/me/a%00b.mp4"));
}

}  // namespace
}  // namespace tess
