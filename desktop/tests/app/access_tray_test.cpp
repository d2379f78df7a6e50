// Window configuration, per-window admission, and the tray's labels.

#include <gtest/gtest.h>

#include <set>

#include "app/access.hpp"
#include "app/tray.hpp"
#include "app/window_config.hpp"

namespace tess::app {
namespace {

// Calls the configuration, admission and tray code directly, with no running core and no window on
// screen. The window test reads the list that app_config returns, the admission test puts a table
// of window, origin and command name through admit, and the tray tests compare the text built from
// a snapshot or a window. Labels and tooltips are compared whole, typographic quotes and dashes
// included, so a new wording in the tray has to be repeated here. The tests share no state and can
// run in any order.
constexpr std::string_view kOwn = "tessarine://app";

TEST(WindowConfig, SixWindowsOnlyMainVisibleAndTheHudPlaced) {
  const auto& c = app_config();
  std::vector<std::string> labels;
  for (const auto& w : c.windows) labels.push_back(w.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"main", "hud", "tracker", "region", "region-frame", "assess"}));
  for (const auto& w : c.windows) {
    // Comparing the flag with the label test checks both directions: main has to be visible, and a
    // visible hud would fail as well.
    EXPECT_EQ(w.visible, w.label == "main") << w.label;
    EXPECT_EQ(w.min_width.has_value(), w.label == "main") << w.label;
    EXPECT_EQ(w.x.has_value(), w.label == "hud") << w.label;
    // Main is left out, so its focus value is not pinned here; among the other five, region alone
    // may have it.
    if (w.label != "main") {
      EXPECT_EQ(w.focus, w.label == "region") << w.label;
    }
  }
  // focus and focusable are separate settings: the hud has focus false in the loop above and is
  // still focusable, while the tracker has neither.
  EXPECT_FALSE(c.window("tracker")->focusable);
  EXPECT_TRUE(c.window("hud")->focusable);
  EXPECT_EQ(c.window("region")->width, 800);
  ASSERT_EQ(c.updater.endpoints.size(), 1u);
  EXPECT_TRUE(c.updater.endpoints[0].ends_with("/updater/latest.json"));
}

TEST(Access, AdmissionByWindowAndOrigin) {
  struct Case {
    std::string_view window, origin, name;
    bool admitted;
  };
  // Several names appear under more than one window because the verdict depends on the pair:
  // db_record_recall is admitted for hud and refused for assess. The foreign origin is tried with
  // main, so a refusal there cannot be put down to a window with few permissions.
  const Case cases[] = {
      {"region", kOwn, "plugin:event|listen", false},
      {"tracker", kOwn, "plugin:event|listen", true},
      {"tracker", kOwn, "plugin:event|emit", false},
      {"region", kOwn, "capture_region_pending", true},
      {"main", kOwn, "plugin:window|set_size", false},
      {"hud", kOwn, "plugin:window|set_size", false},
      {"main", kOwn, "plugin:updater|download_and_install", true},
      {"main", kOwn, "plugin:updater|check", true},
      // Only the main window's pages update the application or restart it.
      {"hud", kOwn, "plugin:updater|check", false},
      {"tracker", kOwn, "plugin:updater|download_and_install", false},
      {"hud", kOwn, "plugin:process|restart", false},
      {"main", kOwn, "plugin:process|restart", true},
      {"main", "https://evil.example", "ping", false},
      {"main", "https://evil.example", "plugin:event|listen", false},
      {"main", kOwn, "plugin:global-shortcut|register", false},
      {"main", kOwn, "plugin:event", false},
      {"tracker", kOwn, "prefs_get", true},
      {"hud", kOwn, "db_record_recall", true},
      {"assess", kOwn, "db_record_recall", false},
  };
  for (const auto& c : cases) {
    auto s = admit(c.window, c.origin, c.name);
    EXPECT_EQ(s.has_value(), c.admitted) << c.window << " " << c.origin << " " << c.name;
  }
  auto refused = admit("region", kOwn, "plugin:event|listen");
  // The refusal text carries the command name, but neither the window nor the origin.
  EXPECT_EQ(refused.error().text(), "Command plugin:event|listen not allowed by ACL");
}

capture::accessibility::WindowInfo window(std::string app, std::optional<std::string> title,
                                 std::optional<std::string> source = std::nullopt) {
  capture::accessibility::WindowInfo w;
  w.app = std::move(app);
  w.title = std::move(title);
  w.pid = 1;
  w.source_uri = std::move(source);
  return w;
}

TEST(Tray, EmptyMenuAndTooltip) {
  auto m = build_tray_model({});
  // ASSERT rather than EXPECT, because the lines below index the items and a shorter list would be
  // read past its end.
  ASSERT_EQ(m.items.size(), 4u);
  EXPECT_EQ(m.items[0].label, "Open Tessarine");
  EXPECT_EQ(m.items[1].label, "Settings");
  EXPECT_TRUE(m.items[2].separator);
  EXPECT_EQ(m.items[3].label, "Quit Tessarine");
  EXPECT_EQ(m.tooltip, "Tessarine \u2014 your second brain");
}

TEST(Tray, PendingAndEndedItems) {
  TraySnapshot snap;
  snap.pending = window("gedit", "Notes.txt");
  // Twelve characters more than the 48 a label keeps; the cut adds no ellipsis.
  auto title60 = std::string(60, 'x');
  snap.ended = window("evince", title60);
  auto m = build_tray_model(snap);
  ASSERT_EQ(m.items.size(), 9u);
  EXPECT_EQ(m.items[0].label, "\u2713 Track \u201cgedit\u201d");
  EXPECT_EQ(m.items[1].label, "\u2715 Block \u201cgedit\u201d");
  EXPECT_EQ(m.items[2].label, "\U0001F4DD Assess \u201cevince\u201d \u2014 " + std::string(48, 'x'));
  // With both windows set the tooltip speaks of the pending one; the ended one gets it once
  // pending is reset below.
  EXPECT_EQ(m.tooltip, "Tessarine \u2014 pending: track gedit?");
  snap.pending.reset();
  // A title of blanks counts as none, so the dash goes too and the label ends at the closing
  // quote.
  snap.ended->title = "   ";
  m = build_tray_model(snap);
  EXPECT_EQ(m.items[0].label, "\U0001F4DD Assess \u201cevince\u201d");
  EXPECT_EQ(m.tooltip, "Tessarine \u2014 assess your reading of evince?");
}

// Each accented letter takes two bytes in UTF-8, so the 50 letters are 100 bytes and the 48 kept
// are 96. A cut at 48 bytes would leave 24 letters.
TEST(Tray, EndedTitleIsCutAtCharactersNotBytes) {
  auto w = window("x", std::nullopt);
  std::string accented;
  for (int i = 0; i < 50; ++i) accented += "\u00e9";
  w.title = accented;
  std::string expected = " \u2014 ";
  for (int i = 0; i < 48; ++i) expected += "\u00e9";
  EXPECT_EQ(ended_suffix(w), expected);
}

TEST(Tray, EndedPayloadReading) {
  auto ok = parse_ended_payload(R"({"session_id":"s","app":"vlc","title":null})");
  ASSERT_TRUE(ok);
  // A missing pid reads as 0 in an ended payload, while a tracking request without one is refused
  // below.
  EXPECT_EQ(ok->pid, 0);
  EXPECT_FALSE(ok->title);
  EXPECT_FALSE(parse_ended_payload(R"({"title":"t"})"));
  // A repeated key refuses the whole payload; neither value wins.
  EXPECT_FALSE(parse_ended_payload(R"({"app":"a","app":"b"})"));
  EXPECT_FALSE(parse_ended_payload("not json"));
  EXPECT_FALSE(parse_tracking_request(R"({"app":"a"})"));
  EXPECT_TRUE(parse_tracking_request(R"({"app":"a","pid":3})"));
}

}  // namespace
}  // namespace tess::app
