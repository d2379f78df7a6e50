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

TEST(KeyRepeatFilter, AHeldKeyIsOnePressWhicheverWayTheServerRepeats) {
  struct Event {
    bool pressed;
    std::uint32_t time;
  };
  struct Case {
    const char* name;
    std::vector<Event> events;
    int presses;
  };
  const Case cases[] = {
      {"tap", {{true, 100}, {false, 180}}, 1},
      {"detectable auto-repeat: presses while held",
       {{true, 100}, {true, 600}, {true, 633}, {true, 666}, {false, 700}}, 1},
      {"release and press with one time stamp per repeat",
       {{true, 100}, {false, 600}, {true, 600}, {false, 633}, {true, 633}, {false, 667}, {true, 668}, {false, 900}}, 1},
      {"two taps", {{true, 100}, {false, 180}, {true, 400}, {false, 470}}, 2},
      {"a release without a press", {{false, 50}, {true, 100}, {false, 150}}, 1},
  };
  for (const auto& c : cases) {
    x11::KeyRepeatFilter filter;
    int presses = 0;
    bool last_reported_release = false;
    for (const auto& e : c.events) {
      if (filter.accept(e.pressed, e.time)) {
        if (e.pressed) ++presses;
        last_reported_release = !e.pressed;
      }
    }
    EXPECT_EQ(presses, c.presses) << c.name;
    EXPECT_TRUE(last_reported_release) << c.name;  // the key-up is always told
    EXPECT_FALSE(filter.held()) << c.name;
  }
}

}  // namespace
}  // namespace tess::shell
