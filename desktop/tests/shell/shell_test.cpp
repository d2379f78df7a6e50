// The shell's own logic that needs no display: which request paths reach an embedded file, where
// the content security policy goes in a page, how accelerators are read and how a held key is
// told from a pressed one.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include "shell/assets.hpp"
#include "shell/x11.hpp"

namespace tess::shell {
namespace {

TEST(AssetKey, MapsRequestPathsAndRefusesEscapes) {
  struct Case {
    const char* path;
    std::optional<std::string> key;
  };
  const Case cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/hud.html", "/hud.html"},
      {"/assets/index-3f2a.js", "/assets/index-3f2a.js"},
      {"/../etc/passwd", std::nullopt},
      {"/assets/../../x", std::nullopt},
      {"/assets/./a.js", std::nullopt},
      {"//etc/passwd", std::nullopt},
      {"/assets/", std::nullopt},
      {"index.html", std::nullopt},
      {"/a\\..\\b", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(asset_key(c.path), c.key) << c.path;
}

TEST(ContentType, ByEnding) {
  EXPECT_EQ(content_type_for("/index.html"), "text/html");
  EXPECT_EQ(content_type_for("/assets/A.JS"), "text/javascript");
  EXPECT_EQ(content_type_for("/assets/katex.woff2"), "font/woff2");
  EXPECT_EQ(content_type_for("/assets/blob"), "application/octet-stream");
}

constexpr std::string_view kPolicy = "default-src 'self'; script-src 'self'";
const std::string kMeta =
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'self'; script-src 'self'\">";

TEST(SecurityPolicy, GoesFirstInTheHeadBeforeAnyScript) {
  const std::string page = with_security_policy(
      "<!doctype html><html><HEAD lang=\"en\"><script src=\"/a.js\"></script></head><body></body></html>", kPolicy);
  EXPECT_EQ(page, "<!doctype html><html><HEAD lang=\"en\">" + kMeta +
                      "<script src=\"/a.js\"></script></head><body></body></html>");
}

TEST(SecurityPolicy, PagesWithoutAHeadOrWithAnEarlyScriptStillStartWithIt) {
  EXPECT_EQ(with_security_policy("<html><body>x</body></html>", kPolicy),
            "<html><head>" + kMeta + "</head><body>x</body></html>");
  // A script ahead of the head: the policy goes before everything.
  EXPECT_EQ(with_security_policy("<script>x()</script><head></head>", kPolicy),
            kMeta + "<script>x()</script><head></head>");
  EXPECT_EQ(with_security_policy("plain", kPolicy), kMeta + "plain");
  // "<header>" is not the head.
  EXPECT_EQ(with_security_policy("<header></header>", kPolicy), kMeta + "<header></header>");
}

TEST(SecurityPolicy, AttributeIsEscaped) {
  const std::string page = with_security_policy("<head></head>", "a \"b\" <c> & d");
  EXPECT_EQ(page, "<head><meta http-equiv=\"Content-Security-Policy\" content=\"a &quot;b&quot; &lt;c&gt; &amp; d\"></head>");
}

TEST(Accelerator, ReadsModifiersAndKey) {
  auto h = x11::parse_accelerator("CmdOrCtrl+Shift+H");
  ASSERT_TRUE(h);
  EXPECT_EQ(h->modifiers, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT);
  EXPECT_EQ(h->keysym, static_cast<std::uint32_t>('h'));
  auto t = x11::parse_accelerator("ctrl+alt+t");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->modifiers, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1);
  EXPECT_EQ(t->keysym, static_cast<std::uint32_t>('t'));
}

TEST(Accelerator, RefusesWhatItCannotGrab) {
  for (const char* text : {"", "Ctrl+Shift", "Ctrl+Shift+", "Ctrl+F13", "Ctrl+H+J", "Hyper+H"}) {
    auto parsed = x11::parse_accelerator(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().kind(), ErrorKind::InvalidInput) << text;
  }
}

TEST(KeyRepeatFilter, AHeldKeyIsOnePressAndOneReleaseWhicheverWayTheServerRepeats) {
  // 'p' / 'r': a press or a release at a time; '|': the events read together have been handled.
  struct Event {
    char kind;
    std::uint32_t time = 0;
  };
  struct Case {
    const char* name;
    std::vector<Event> events;
    const char* told;  // what the caller hears: P for a press, R for a release
    int repeats;
  };
  const Case cases[] = {
      {"tap", {{'p', 100}, {'|'}, {'r', 180}, {'|'}}, "PR", 0},
      {"detectable auto-repeat: presses while held",
       {{'p', 100}, {'|'}, {'p', 600}, {'|'}, {'p', 633}, {'p', 666}, {'|'}, {'r', 700}, {'|'}}, "PR", 3},
      {"release and press with one time stamp per repeat",
       {{'p', 100}, {'|'}, {'r', 600}, {'p', 600}, {'|'}, {'r', 633}, {'p', 633}, {'|'}, {'r', 667}, {'p', 668}, {'|'},
        {'r', 900}, {'|'}},
       "PR", 3},
      {"two taps", {{'p', 100}, {'|'}, {'r', 180}, {'|'}, {'p', 400}, {'|'}, {'r', 470}, {'|'}}, "PRPR", 0},
      {"two taps read together", {{'p', 100}, {'r', 180}, {'p', 400}, {'r', 470}, {'|'}}, "PRPR", 0},
      {"a release without a press", {{'r', 50}, {'|'}, {'p', 100}, {'|'}, {'r', 150}, {'|'}}, "PR", 0},
      // A repeat's press read after its release was handled: the release was told, the press is not.
      {"a repeat's press read late",
       {{'p', 100}, {'|'}, {'r', 600}, {'|'}, {'p', 600}, {'|'}, {'r', 633}, {'p', 633}, {'|'}, {'r', 900}, {'|'}},
       "PRR", 2},
  };
  for (const auto& c : cases) {
    x11::KeyRepeatFilter filter;
    std::string told;
    int repeats = 0;
    auto hear = [&](x11::KeyRepeatFilter::Report r) {
      if (r == x11::KeyRepeatFilter::Report::Release) {
        repeats += filter.take_repeats();
        told += 'R';
      }
      if (r == x11::KeyRepeatFilter::Report::Press) told += 'P';
    };
    for (const auto& e : c.events) {
      if (e.kind == 'p') {
        hear(filter.release_before(e.time));
        hear(filter.press(e.time));
      } else if (e.kind == 'r') {
        filter.release(e.time);
      } else {
        hear(filter.settle());
      }
    }
    EXPECT_EQ(told, c.told) << c.name;
    EXPECT_EQ(repeats, c.repeats) << c.name;  // every repeat was seen and swallowed
    EXPECT_FALSE(filter.held()) << c.name;
  }
}

}  // namespace
}  // namespace tess::shell
