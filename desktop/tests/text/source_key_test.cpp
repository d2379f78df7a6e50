/*
 * Four table-driven tests pin how an application name, a title and an address are turned into
 * media facts. One sorts the pair of application and address into video, audio or neither, and one
 * cleans the title and fills it in from the address when it is empty. The other two reduce a
 * source to the key that stands for it and an address to its origin. The functions take their
 * input as arguments, so rows are independent and a new case is one more line in a table.
 */
#include <gtest/gtest.h>

#include "text/media_detect.hpp"
#include "text/source_key.hpp"

namespace tess {
namespace {

using text::MediaKind;
using Opt = std::optional<std::string>;

TEST(MediaDetect, ClassifyUrl) {
  struct Case {
    const char* app;
    Opt uri;
    // Empty means the source is not media at all, which is a different answer from either kind.
    std::optional<MediaKind> kind;
  };
  const std::vector<Case> cases = {
      {"vlc.exe", std::nullopt, MediaKind::Video},
      {"  Spotify ", std::nullopt, MediaKind::Video},  // every player counts as video
      {"Spotify", "   ", MediaKind::Video},              // a blank address is no address
      {"Spotify", "file:///home/me/talk.MP3", MediaKind::Audio},
      {"vlc.exe", "file:///home/me/notes.txt", std::nullopt},  // players only decide without an address
      {"notepad.exe", std::nullopt, std::nullopt},
      {"chrome.exe", "https://unlisted.example/a/b/lecture.mp4?x=1#t", MediaKind::Video},
      {"chrome.exe", "https://unlisted.example/notes.pdf", std::nullopt},
      {"chrome.exe", "https://vimeo.com/123456", MediaKind::Video},
      {"chrome.exe", "https://vimeo.com/search?q=x", std::nullopt},
      {"chrome.exe", "https://vimeo.com/", std::nullopt},
      {"chrome.exe", "https://soundcloud.com/discover", std::nullopt},
      {"chrome.exe", "https://soundcloud.com/artist/track", MediaKind::Audio},
      {"chrome.exe", "https://user:pw@WWW.YouTube.com:443/watch?v=abc", MediaKind::Video},
      {"chrome.exe", "https://m.youtube.com/feed/trending", std::nullopt},
      {"chrome.exe", "https://courses.example/courseware/week1", std::nullopt},
      {"chrome.exe", "https://courses.example/courseware/course-v1:X+Y/1", MediaKind::Video},
      {"chrome.exe", "https://courses.example/x/block-v1:abc", MediaKind::Video},
      {"chrome.exe", "https://players.brightcove.net/1/default/index?videoId=5", MediaKind::Video},
      {"chrome.exe", "https://open.spotify.com/episode/xyz", MediaKind::Audio},
      {"chrome.exe", "https://www.linkedin.com/feed/", std::nullopt},
      {"chrome.exe", "https://www.linkedin.com/learning/some-course", MediaKind::Video},
      {"chrome.exe", "http://", std::nullopt},
      {"chrome.exe", "ftp://files.example/a.mkv", MediaKind::Video},  // not http: by its file type
      {"chrome.exe", "about:blank", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::classify_url(c.app, c.uri), c.kind) << c.app << " " << c.uri.value_or("<none>");
  }
}

// A leading counter goes only when its brackets hold digits, so "(12)" is dropped while "(a)" and
// "()" stay. If nothing is left, the last path segment of the address is percent-decoded instead:
// "(3)" becomes empty and the name comes from Week%201%20Lecture.mp4, without its query.
TEST(MediaDetect, TitleCleanUp) {
  struct Case {
    Opt title;
    Opt uri;
    Opt cleaned;
  };
  // In bad%FF%zz.mp4 the escape %FF decodes to a byte that is not UTF-8 and turns into U+FFFD,
  // while %zz is no hex escape and stays as written. An empty title falls back to the address, but
  // a missing one stays missing.
  const std::vector<Case> cases = {
      {"(12) Intro to Graphs - YouTube", std::nullopt, "Intro to Graphs"},
      {"(a) Graphs", std::nullopt, "(a) Graphs"},
      {"() Graphs", std::nullopt, "() Graphs"},
      {"  Lecture 5 | Coursera  ", std::nullopt, "Lecture 5"},
      {"Talk \u2014 mpv", std::nullopt, "Talk"},
      {"A - YouTube - YouTube", std::nullopt, "A - YouTube"},  // one suffix at most
      {"- YouTube", std::nullopt, "- YouTube"},
      {"", "file:///media/Week%201%20Lecture.mp4", "Week 1 Lecture.mp4"},
      {"(3)", "https://x.example/v/Week%201%20Lecture.mp4?t=3", "Week 1 Lecture.mp4"},
      {"", "file:///media/bad%FF%zz.mp4", "bad\xEF\xBF\xBD%zz.mp4"},
      {"", "https://x.example/dir/", std::nullopt},
      {"", std::nullopt, std::nullopt},
      {std::nullopt, "file:///media/a.mp4", std::nullopt},
  };
  for (const auto& c : cases) {
    // Only the title is rewritten; the spaces around " vlc " must survive.
    auto m = text::detect_media(MediaKind::Video, " vlc ", c.title, c.uri, 7);
    EXPECT_EQ(m.title, c.cleaned) << c.title.value_or("<none>");
    EXPECT_EQ(m.app, " vlc ");
    EXPECT_EQ(m.source_uri, c.uri);
    EXPECT_EQ(m.pid, 7u);
  }
}

TEST(MediaKeys, SourceKey) {
  // Eleven characters long. The row with ten of them, and the eleven-character id with a dot in
  // it, are not taken as video ids and keep their address as key.
  const std::string id = "dQw4w9WgXcQ";
  struct Case {
    std::string app;
    Opt title;
    Opt uri;
    std::string key;
  };
  // Parameter names are matched exactly: t and utm_source go, T and utm_x stay, and "=v" without a
  // name goes. When no parameter is left the question mark goes too. A file address is trimmed and
  // loses its fragment but keeps t=3.
  const std::vector<Case> cases = {
      {"VLC", "Lecture 5", std::nullopt, "VLC::Lecture 5"},
      {"VLC", std::nullopt, std::nullopt, "VLC::"},
      {"VLC", "Lecture 6", " \t", "VLC::Lecture 6"},
      {"b", Opt{}, "https://www.youtube.com/watch?feature=share&v=" + id + "&t=42", "youtube:" + id},
      {"b", Opt{}, "https://youtu.be/" + id + "?si=abc", "youtube:" + id},
      {"b", Opt{}, "https://www.youtube-nocookie.com/embed/" + id, "youtube:" + id},
      {"b", Opt{}, "https://youtube.com/shorts/" + id + "/", "youtube:" + id},
      {"b", Opt{}, "https://m.youtube.com/live/" + id + "#x", "youtube:" + id},
      {"b", Opt{}, "https://www.youtube.com/watch?v=" + id.substr(0, 10), "https://www.youtube.com/watch?v=" + id.substr(0, 10)},
      {"b", Opt{}, "https://www.youtube.com/watch?v=abc.defghij", "https://www.youtube.com/watch?v=abc.defghij"},
      {"b", Opt{}, "https://lessons.example/l/9?utm_source=a&id=7&t=30", "https://lessons.example/l/9?id=7"},
      {"b", Opt{}, "https://lessons.example/l/9?t=30", "https://lessons.example/l/9"},
      {"b", Opt{}, "https://lessons.example/l/9?utm_x=1&=v&T=2#frag", "https://lessons.example/l/9?utm_x=1&T=2"},
      {"b", Opt{}, "  file:///home/me/a.mp4?t=3#x ", "file:///home/me/a.mp4?t=3"},
  };
  for (const auto& c : cases) {
    text::MediaSource m{c.app, c.title, c.uri, 0, MediaKind::Video};
    EXPECT_EQ(text::source_key(m), c.key) << c.uri.value_or("<none>");
  }
}

// A web address is cut after its host and port, with user and letter case kept, while a file
// address is its own origin as a whole.
TEST(MediaKeys, SourceOrigin) {
  EXPECT_EQ(text::source_origin("https://user@Example.org:8443/a/b?c#d"), "https://user@Example.org:8443");
  EXPECT_EQ(text::source_origin("http://example.org"), "http://example.org");
  EXPECT_EQ(text::source_origin("file:///home/me/paper.pdf"), "file:///home/me/paper.pdf");
  // Nothing stands between the two slashes and the path, so there is no host to name.
  EXPECT_EQ(text::source_origin("https:///path"), std::nullopt);
  EXPECT_EQ(text::source_origin("ftp://files.example/x"), std::nullopt);
  EXPECT_EQ(text::source_origin(" https://example.org"), std::nullopt);  // not trimmed
  EXPECT_EQ(text::source_origin("HTTPS://example.org"), std::nullopt);
  EXPECT_EQ(text::source_origin("file:/"), std::nullopt);
}

}  // namespace
}  // namespace tess
