/*
 * Pins how an app, a window title and an address become a consent key, and how that key is then
 * judged. Table rows feed consent_target, whose keys have the same form as the entries in the
 * preference lists. ConsentPolicy takes those lists through refresh and answers verdict and
 * listing from them. The JSON tests fix the forms in which these records are read and written. The
 * last test works apart from the policy: it turns a stored capture area into screen coordinates,
 * or into a request to draw one.
 */
#include "capture/accessibility/policy.hpp"

#include <gtest/gtest.h>

#include "capture/accessibility/types.hpp"

namespace tess::capture::accessibility {
namespace {

using text::MediaKind;
using Opt = std::optional<std::string>;

// The trailing time offset is there on purpose: the expected key holds the video's id alone, so
// another start time leaves the consent key unchanged.
constexpr const char* kVideo = "https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=10";

// Rows show the order of choice. A web address gives its origin and a known video its media key;
// with no usable address a browser falls back to its window title. Title keys lose leading
// counters, doubled white space and one browser suffix: "[2] (10)  Two\t  words " becomes "Two
// words". When nothing is left, as with "(5)", the key is the bare "window:chrome.exe". An app
// with neither source nor media is keyed by its name exactly as given, spaces included.
TEST(ConsentTarget, Derivation) {
  struct Case {
    const char* app;
    Opt title;
    Opt uri;
    ConsentTarget target;
  };
  const std::vector<Case> cases = {
      // browser tabs
      {"chrome.exe", "Docs", "https://docs.example.org/a/b?q=1#f", {"https://docs.example.org", ConsentScope::Source, {}}},
      {"chrome.exe", "Video", kVideo, {"media:youtube:dQw4w9WgXcQ", ConsentScope::Media, MediaKind::Video}},
      {"chrome.exe", "(2) My Page - Google Chrome", "about:blank", {"window:chrome.exe::My Page", ConsentScope::Source, {}}},
      {"chrome.exe", std::nullopt, std::nullopt, {"window:chrome.exe", ConsentScope::Source, {}}},
      {"chrome.exe", "Inbox - Mail - Google Chrome", std::nullopt, {"window:chrome.exe::Inbox - Mail", ConsentScope::Source, {}}},
      {"firefox", "Page \u2014 Mozilla Firefox", std::nullopt, {"window:firefox::Page", ConsentScope::Source, {}}},
      {"brave.exe", "Docs \u2013 Brave", std::nullopt, {"window:brave.exe::Docs", ConsentScope::Source, {}}},
      {"chrome.exe", "Notes | Chrome", std::nullopt, {"window:chrome.exe::Notes | Chrome", ConsentScope::Source, {}}},
      {"chrome.exe", "(5)", std::nullopt, {"window:chrome.exe", ConsentScope::Source, {}}},
      {"chrome.exe", "[2] (10)  Two\t  words ", std::nullopt, {"window:chrome.exe::Two words", ConsentScope::Source, {}}},
      {"chrome.exe", "(draft) Notes", std::nullopt, {"window:chrome.exe::(draft) Notes", ConsentScope::Source, {}}},
      {"chrome.exe", "- Google Chrome", std::nullopt, {"window:chrome.exe::- Google Chrome", ConsentScope::Source, {}}},
      // local documents and media
      {"AcroRd32.exe", "paper.pdf", "file:///home/me/paper.pdf", {"file:///home/me/paper.pdf", ConsentScope::Source, {}}},
      {"vlc.exe", "Lecture 5 - VLC media player", std::nullopt, {"media:vlc.exe::Lecture 5", ConsentScope::Media, MediaKind::Video}},
      {"mpv", "", "file:///m/talk.opus", {"media:file:///m/talk.opus", ConsentScope::Media, MediaKind::Audio}},
      // apps without a source
      {"notepad.exe", "notes.txt", std::nullopt, {"notepad.exe", ConsentScope::App, {}}},
      {" notepad.exe ", std::nullopt, "about:blank", {" notepad.exe ", ConsentScope::App, {}}},
      {"", std::nullopt, std::nullopt, {"", ConsentScope::App, {}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(consent_target(c.app, c.title, c.uri), c.target) << c.app << " / " << c.title.value_or("<none>");
  }
}

// Names are matched whole, after trimming and without regard to case, so " finder " and "KRUNNER"
// count as shells. The ending matters here: "EXPLORER.EXE" is the shell while plain "explorer" is
// not.
TEST(ConsentTarget, NameTests) {
  // The desktop's own shells, panels, docks and lock screens, on Windows, macOS and Linux.
  for (const char* s : {"EXPLORER.EXE", "Finder", " finder ", "dwm.exe", "gnome-shell", "plasmashell", "xfdesktop",
                        "xfce4-panel", "nautilus-desktop", "nemo-desktop", "mate-panel", "lxqt-panel", "budgie-panel",
                        "cinnamon", "plank", "xscreensaver", "KRUNNER"})
    EXPECT_TRUE(is_system_shell(s)) << s;
  // Ordinary applications, the file managers among them, are not.
  for (const char* s : {"explorer", "finder.app", "", "nautilus", "nemo", "thunar", "dolphin", "chromium", "gnome-terminal"})
    EXPECT_FALSE(is_system_shell(s)) << s;
  for (const char* s : {"Chrome.EXE", "chrome", "chrome.exe", " Google Chrome ", "brave-browser", "firefox-esr", "chromium"})
    EXPECT_TRUE(is_browser(s)) << s;
  // "chromeos", "searcharc" and "knowledge-edge" guard against finding a browser's name inside a
  // longer one. A mixed-case ending as in "chrome.Exe" is not dropped, unlike ".exe" and ".EXE".
  for (const char* s : {"chrome.Exe", "chromeos", ".exe", "notepad.exe", "searcharc", "knowledge-edge"}) EXPECT_FALSE(is_browser(s)) << s;
  for (const char* s : {"vivaldi-bin", "epiphany", "firefox-bin", "brave", "opera"}) EXPECT_TRUE(is_browser(s)) << s;
}

// Unlike the consent key, the shown title keeps its counter: "(3) Inbox" stays whole here, while a
// key would hold just "Inbox". A suffix goes only after a hyphen or dash, and only when the app is
// a browser.
TEST(ConsentTarget, DisplayTitlesDropTheBrowsersOwnSuffix) {
  const struct {
    const char* app;
    Opt title;
    Opt shown;
  } cases[] = {
      {"chromium", "Tides of the North Sea - Chromium", "Tides of the North Sea"},
      {"chrome", "Docs - Google Chrome", "Docs"},
      {"firefox-esr", "Page \u2014 Mozilla Firefox", "Page"},
      {"brave", "News - Brave", "News"},
      {"vivaldi-bin", "Mail - Vivaldi", "Mail"},
      {"opera", "Maps - Opera", "Maps"},
      {"epiphany", "Help \u2013 Epiphany", "Help"},
      {"chromium", "Inbox - Mail - Chromium", "Inbox - Mail"},  // one suffix only
      {"chromium", "Notes | Chromium", "Notes | Chromium"},    // not a separator
      {"chromium", "(3) Inbox", "(3) Inbox"},                  // counters stay in the title
      {"chromium", std::nullopt, std::nullopt},
      {"evince", "paper.pdf - Chromium", "paper.pdf - Chromium"},  // no browser: kept as it is
  };
  for (const auto& c : cases) EXPECT_EQ(display_title(c.app, c.title), c.shown) << c.app << " / " << c.title.value_or("");
}

// Records are read from an object or from an array in field order, and an enum value from a plain
// string or from an object with one key holding null.
TEST(ConsentTarget, ReadingTheRecordsFromJson) {
  using capture::accessibility::WindowInfo;
  auto target = json::read<ConsentTarget>(R"(["media:x", "media", {"audio": null}])");
  ASSERT_TRUE(target);
  EXPECT_EQ(*target, (ConsentTarget{"media:x", ConsentScope::Media, MediaKind::Audio}));
  // A missing media kind is accepted in both forms, and an unknown field such as "extra" is
  // ignored.
  EXPECT_TRUE(json::read<ConsentTarget>(R"(["k", "app"])"));
  EXPECT_TRUE(json::read<ConsentTarget>(R"({"key": "k", "scope": {"source": null}, "extra": 1})"));

  // Variant names are lower case and matched exactly, so "Source" is refused. An array may leave
  // out the optional third value but not the second, and may not run past the last field.
  const std::vector<std::pair<const char*, const char*>> refused = {
      {R"({"key": "k", "scope": "Source"})", "unknown variant"},
      {R"({"key": "k", "scope": "app", "media_kind": "Video"})", "unknown variant"},
      {R"({"scope": "app"})", "missing field"},
      {R"(["k"])", "invalid length"},
      {R"(["k", "app", null, 4])", "invalid length"},
  };
  for (const auto& [text, why] : refused) {
    auto r = json::read<ConsentTarget>(text);
    ASSERT_FALSE(r) << text;
    // The reason is looked for inside the message, so the rest of its wording may change without
    // breaking this test.
    EXPECT_NE(r.error().message.find(why), std::string::npos) << text << ": " << r.error().message;
  }

  // Fields left out read the same as null: source_uri and consent are absent here and come back
  // empty.
  auto w = json::read<WindowInfo>(R"({"app": "a", "title": null, "pid": 7})");
  ASSERT_TRUE(w);
  EXPECT_EQ(*w, (WindowInfo{"a", std::nullopt, 7, std::nullopt, std::nullopt}));
  EXPECT_TRUE(json::read<WindowInfo>(R"(["a", "t", -3, "https://x.example", ["k", "source"]])"));
  // 2147483648 is one more than a signed 32-bit integer holds; it must be refused and not wrap to
  // a negative pid. A fraction is likewise refused, not rounded.
  EXPECT_FALSE(json::read<WindowInfo>(R"({"app": "a", "pid": 2147483648})"));
  EXPECT_FALSE(json::read<WindowInfo>(R"({"app": "a", "pid": 1.5})"));
  // A bad nested consent fails the whole window record; it is not dropped to null.
  EXPECT_FALSE(json::read<WindowInfo>(R"({"app": "a", "pid": 1, "consent": {"key": "k", "scope": "Source"}})"));
  // Writing names every field in declaration order and gives empty ones as null, so text read from
  // a shorter form comes back longer.
  EXPECT_EQ(json::write(*w), R"({"app":"a","title":null,"pid":7,"source_uri":null,"consent":null})");
  EXPECT_EQ(json::write(ConsentTarget{"k", ConsentScope::App, {}}), R"({"key":"k","scope":"app","media_kind":null})");
}

config::Prefs consent_prefs() {
  config::Prefs p;
  p.allowed_apps = {"notepad.exe", "chrome.exe", "explorer.exe", "Zotero.exe", "acrobat.exe"};
  p.blocked_apps = {"evil.exe", "explorer.exe", "firefox.exe"};
  p.allowed_sources = {"https://allowed.example", "window:brave.exe::Notes", "https://www.youtube.com"};
  p.blocked_sources = {"https://blocked.example", "https://both.example", "media:youtube:BBBBBBBBBBB"};
  p.allowed_sources.push_back("https://both.example");
  p.allowed_sources.push_back("media:youtube:AAAAAAAAAAA");
  p.allowed_sources.push_back("file:///home/me/paper.pdf");
  p.tracked_titles = {{"notepad.exe", "todo.txt"}, {"explorer.exe", "C:\\"}};
  p.source_labels = {{"https://allowed.example", "Allowed site"}};
  return p;
}

TEST(ConsentPolicy, VerdictPrecedence) {
  using V = ConsentVerdict;
  struct Case {
    const char* mode;
    const char* app;
    Opt title;
    Opt uri;
    V verdict;
  };
  // Three videos on one allowed site: the first has an allowed media key, the second a blocked
  // one, the third none. The third shows that the site's entry is not consulted for media.
  const std::string a = "https://www.youtube.com/watch?v=AAAAAAAAAAA";
  const std::string b = "https://www.youtube.com/watch?v=BBBBBBBBBBB";
  const std::string c = "https://www.youtube.com/watch?v=CCCCCCCCCCC";
  const std::vector<Case> cases = {
      {"ask", "explorer.exe", {}, {}, V::Block},                                    // system shell
      {"all", "Finder", {}, "https://allowed.example/x", V::Block},
      {"ask", "evil.exe", {}, "https://allowed.example/x", V::Block},               // blocked app beats an allowed source
      {"ask", "firefox.exe", {}, a, V::Block},                                      // ... and allowed media
      {"ask", "chrome.exe", {}, "https://allowed.example/page", V::Allow},
      {"ask", "chrome.exe", {}, "https://blocked.example/", V::Block},
      {"ask", "chrome.exe", {}, "https://both.example/", V::Block},                 // block over allow
      {"ask", "chrome.exe", {}, "https://unknown.example/", V::Ask},
      {"all", "chrome.exe", {}, "https://unknown.example/", V::Ask},               // the mode decides apps only
      {"ask", "brave.exe", "Notes - Brave", {}, V::Allow},                          // window key
      {"ask", "chrome.exe", {}, a, V::Allow},                                       // allowed media
      {"ask", "chrome.exe", {}, b, V::Block},                                       // blocked media
      {"ask", "chrome.exe", {}, c, V::Ask},                                         // allowed site does not allow media
      {"ask", "vlc.exe", "Lecture", {}, V::Ask},
      {"ask", "AcroRd32.exe", "paper.pdf", "file:///home/me/paper.pdf", V::Allow},  // local documents
      {"all", "AcroRd32.exe", "other.pdf", "file:///home/me/other.pdf", V::Ask},
      {"ask", "notepad.exe", {}, {}, V::Allow},
      {"ask", "code.exe", {}, {}, V::Ask},
      {"all", "code.exe", {}, {}, V::Allow},
      {"ALL", "code.exe", {}, {}, V::Ask},
      {"", "code.exe", {}, {}, V::Ask},
      // "none" never prompts: what no list names is blocked, whatever its scope; a list entry
      // still decides
      {"none", "code.exe", {}, {}, V::Block},
      {"none", "notepad.exe", {}, {}, V::Allow},
      {"none", "evil.exe", {}, {}, V::Block},
      {"none", "chrome.exe", {}, "https://unknown.example/", V::Block},
      {"none", "chrome.exe", {}, "https://allowed.example/", V::Allow},
      {"none", "chrome.exe", {}, "https://blocked.example/", V::Block},
      {"none", "chrome.exe", {}, a, V::Allow},
      {"none", "chrome.exe", {}, b, V::Block},
      {"none", "chrome.exe", {}, c, V::Block},
      {"none", "vlc.exe", "Lecture", {}, V::Block},
      {"none", "AcroRd32.exe", "paper.pdf", "file:///home/me/paper.pdf", V::Allow},
  };
  for (const auto& k : cases) {
    config::Prefs p = consent_prefs();
    p.tracking_mode = k.mode;
    ConsentPolicy policy;
    policy.refresh(p);
    EXPECT_EQ(policy.verdict(k.app, k.title, k.uri), k.verdict)
        << k.mode << " " << k.app << " " << k.uri.value_or("<none>");
  }
  // A policy that was never refreshed has empty lists and asks, so nothing is captured by default.
  ConsentPolicy unset;
  EXPECT_EQ(unset.verdict("code.exe", {}, {}), V::Ask);
}

// The listing is sorted and free of duplicates, and it leaves out entries that decide nothing by
// app. From the allowed apps chrome.exe goes, being a browser judged by source, and explorer.exe,
// being a shell. A blocked browser stays, since that entry does decide.
TEST(ConsentPolicy, Listing) {
  ConsentPolicy policy;
  EXPECT_EQ(json::write(policy.listing()),
            R"({"mode":"ask","allowed":[],"blocked":[],"allowed_sources":[],"blocked_sources":[]})");
  config::Prefs p = consent_prefs();
  p.tracking_mode = "none";
  p.allowed_apps.push_back("notepad.exe");  // duplicates from a hand-edited file
  policy.refresh(p);
  const TrackingListing l = policy.listing();
  EXPECT_EQ(l.mode, "none");
  // Upper case sorts before lower, which puts "Zotero.exe" ahead of "acrobat.exe". The second
  // notepad.exe has been folded into one row, with its tracked title.
  EXPECT_EQ(l.allowed, (std::vector<TrackedApp>{{"Zotero.exe", {}}, {"acrobat.exe", {}}, {"notepad.exe", "todo.txt"}}));
  EXPECT_EQ(l.blocked, (std::vector<TrackedApp>{{"evil.exe", {}}, {"firefox.exe", {}}}));
  ASSERT_EQ(l.allowed_sources.size(), 6u);
  EXPECT_EQ(l.allowed_sources[0].key, "file:///home/me/paper.pdf");
  EXPECT_EQ(l.allowed_sources[1], (TrackedSource{"https://allowed.example", "Allowed site"}));
  EXPECT_EQ(l.blocked_sources[1].key, "https://both.example");
  // A refresh replaces everything.
  policy.refresh(config::Prefs{});
  EXPECT_EQ(policy.listing(), TrackingListing{});
}

// A stored region is x, y, width and height as fractions of the root rectangle; the baseline is
// the root's size when it was drawn. The fractions are exact in binary, so results can be compared
// without a tolerance.
TEST(CaptureRegion, RegionOnScreen) {
  const std::string uri = "https://journal.example/paper";
  const std::string key = "https://journal.example";
  auto prefs_with = [&](std::vector<float> region, std::optional<std::vector<float>> baseline) {
    config::Prefs p;
    p.capture_modes[key] = "region";
    p.capture_regions[key] = std::move(region);
    if (baseline) p.capture_region_baselines[key] = *baseline;
    return p;
  };
  const std::vector<float> r = {0.25f, 0.125f, 0.5f, 0.5f};
  const std::vector<float> base = {1200, 800};
  using K = RegionPlan::Kind;
  auto plan = [&](const config::Prefs& p, std::optional<ScreenRect> root) {
    return region_on_screen(p, "chrome.exe", "Paper", uri, root);
  };
  // x is 100 + 0.25 * 1200 = 400 and y is 50 + 0.125 * 800 = 150; the size is 0.5 * 1200 by 0.5 *
  // 800, so 600 by 400.
  EXPECT_EQ(plan(prefs_with(r, base), ScreenRect{100, 50, 1200, 800}),
            (RegionPlan{K::Screen, {400, 150, 600, 400}, {}, {}}));
  // The baseline's shape is 1200 / 800 = 1.5 and this root's is 1, so the area must be redrawn.
  // The next root, at 1300 / 800 = 1.625, is near enough to keep it.
  EXPECT_EQ(plan(prefs_with(r, base), ScreenRect{0, 0, 800, 800}), (RegionPlan{K::Request, {}, key, "reflow"}));
  EXPECT_EQ(plan(prefs_with(r, base), ScreenRect{0, 0, 1300, 800}).kind, K::Screen);
  // A root this small is not compared by shape: 1 / 0.5 = 2 is well off 1.5, yet the area is still
  // placed.
  EXPECT_EQ(plan(prefs_with(r, base), ScreenRect{10, 10, 1, 0.5}), (RegionPlan{K::Screen, {10.25, 10.0625, 0.5, 0.25}, {}, {}}));
  // Without a baseline, or with a region of no width, the area counts as never drawn, so the
  // reason is "new" and not "reflow".
  EXPECT_EQ(plan(prefs_with(r, std::nullopt), ScreenRect{0, 0, 800, 800}), (RegionPlan{K::Request, {}, key, "new"}));
  EXPECT_EQ(plan(prefs_with({0.25f, 0.125f, 0.0f, 0.5f}, base), ScreenRect{0, 0, 800, 800}),
            (RegionPlan{K::Request, {}, key, "new"}));
  // A baseline without exactly two values is passed over, and the region is used without a shape
  // check.
  EXPECT_EQ(plan(prefs_with(r, std::vector<float>{1200, 800, 1}), ScreenRect{0, 0, 800, 800}).kind, K::Screen);
  EXPECT_EQ(plan(prefs_with(r, base), std::nullopt).kind, K::Nothing);

  config::Prefs p = prefs_with(r, base);
  p.capture_mode_default = "region";
  p.capture_modes[key] = "auto";  // the per-source entry wins
  EXPECT_EQ(plan(p, ScreenRect{0, 0, 800, 800}).kind, K::Nothing);
  // The mode is matched by exact case, and an unknown entry does not fall back to the default,
  // which is "region" here.
  p.capture_modes[key] = "Region";
  EXPECT_EQ(plan(p, ScreenRect{0, 0, 800, 800}).kind, K::Nothing);
  p.capture_modes.erase(key);  // the default applies to a source without an entry
  p.capture_regions.clear();
  EXPECT_EQ(plan(p, ScreenRect{0, 0, 800, 800}), (RegionPlan{K::Request, {}, key, "new"}));
}

}  // namespace
}  // namespace tess::capture::accessibility
