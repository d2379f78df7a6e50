/*
 * Runs the permission, preference and tracking commands by name and checks what each call leaves
 * behind: the reply, the preferences record on disk, and the policy, windows, opener and tray held
 * by a ConsentShell. Where a test uses both, the TempDataHome is built before the shell, so that
 * preferences are read and written in the test's own directory. A stored decision has to show up
 * twice, in the record read back from disk and in the policy's listing, and a refused one in
 * neither. Calls to tracking_resolve come after ask or report_tracked, because the command decides
 * only about a window the shell has been told of.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "capture/capture_shared.hpp"
#include "commands/consent.hpp"
#include "commands/prefs.hpp"
#include "config/temp_data_home.hpp"
#include "contract/command.hpp"
#include "platform/accessibility/accessibility_status.hpp"
#include "platform/opener/opener.hpp"
#include "platform/window_capture/window_printer.hpp"
#include "platform/windows/window_manager.hpp"
#include "commands/consent_shell.hpp"
#include "support/commands.hpp"
#include "text/unicode.hpp"
#include "windows/tray_state.hpp"

namespace tess {
namespace {

using contract::CommandDef;
using contract::Reply;
using json::Json;
using test_support::TempDataHome;

// Hands back the definition itself, for the test that invokes a command on a state other than the
// shell's own.
const CommandDef& find(std::string_view name) { return test_support::command_named(name); }
using test_support::ConsentShell;

// Reads one string field from each entry and keeps the list's order, so a comparison checks the
// order of the entries too. The field must be present as a string in each of them.
std::vector<std::string> keys(const Json& list, const char* field) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e[field].get<std::string>());
  return out;
}

// Only the first name is searched for, and the others must follow it without a gap. A command
// inserted between two of these fails the test, while commands before or after the block do not
// matter.
TEST(SystemCommands, RegistryOrder) {
  const std::vector<std::string> expected = {"system_check_permissions",
                                             "system_request_accessibility",
                                             "system_open_settings",
                                             "system_check_screen_recording",
                                             "system_request_screen_recording",
                                             "system_open_screen_recording_settings",
                                             "prefs_get",
                                             "prefs_set",
                                             "tracking_allow_app",
                                             "tracking_block_app",
                                             "tracking_forget_app",
                                             "tracking_list",
                                             "tracking_allow_source",
                                             "tracking_block_source",
                                             "tracking_forget_source",
                                             "tracking_resolve"};
  const auto& table = contract::command_table();
  auto first = std::find_if(table.begin(), table.end(), [&](const auto& d) { return d.name == expected.front(); });
  ASSERT_NE(first, table.end());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // The bound is asserted before the entry is read: if the table ends early the test stops here,
    // and the end iterator is never dereferenced.
    ASSERT_LT(first + static_cast<std::ptrdiff_t>(i), table.end());
    EXPECT_EQ((first + static_cast<std::ptrdiff_t>(i))->name, expected[i]);
    EXPECT_EQ((first + static_cast<std::ptrdiff_t>(i))->mode, contract::Mode::Sync);
  }
}

// Each case asks, requests and asks again. The third answer must equal the second, which shows
// that the request changed the session's state and not just its own reply: Off gives denied,
// granted, granted.
TEST(SystemCommands, PermissionsAreTheSessionsAccessibilityAndWindowPictures) {
  using platform::accessibility::AccessibilityState;
  TempDataHome home;
  const struct {
    std::optional<AccessibilityState> session;  // absent: the desktop has no accessibility switch
    const char* checked;
    const char* requested;
  } cases[] = {
      {AccessibilityState::On, "\"granted\"", "\"granted\""},
      {AccessibilityState::Off, "\"denied\"", "\"granted\""},  // switched on by the request
      {AccessibilityState::Unsupported, "\"unsupported\"", "\"unsupported\""},
      {std::nullopt, "\"unsupported\"", "\"unsupported\""},
  };
  for (const auto& c : cases) {
    ConsentShell shell;
    // The scripted status needs a starting value even for the case without a session. That case
    // never registers the object, so the Off used to fill the gap is not seen by the commands.
    platform::accessibility::ScriptedAccessibilityStatus status(c.session.value_or(AccessibilityState::Off));
    if (c.session) shell.state.manage<platform::accessibility::AccessibilityStatus>(status);
    EXPECT_EQ(shell.call("system_check_permissions").ok_json, c.checked);
    EXPECT_EQ(shell.call("system_request_accessibility").ok_json, c.requested);
    EXPECT_EQ(shell.call("system_check_permissions").ok_json, c.requested);
  }
  // A refused switch is said in a sentence, never answered as granted.
  ConsentShell shell;
  platform::accessibility::ScriptedAccessibilityStatus status(AccessibilityState::Off);
  shell.state.manage<platform::accessibility::AccessibilityStatus>(status);
  // With the switch failing, the request has to come back as an error, and the check after it must
  // still say denied.
  status.fail_switch("Access denied");
  Reply refused = shell.call("system_request_accessibility");
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.error["kind"], "Internal");
  EXPECT_NE(refused.error["message"].get<std::string>().find("could not switch accessibility on"), std::string::npos);
  EXPECT_EQ(shell.call("system_check_permissions").ok_json, "\"denied\"");

  // Window pictures: granted where a window system prints windows, unsupported without one.
  for (auto name : {"system_check_screen_recording", "system_request_screen_recording"})
    EXPECT_EQ(shell.call(name).ok_json, "\"unsupported\"") << name;
  // Registering a printer is the only thing that changes between the two loops, so the answer
  // depends on whether the state holds one.
  platform::window_capture::ScriptedWindowPrinter printer;
  shell.state.manage<platform::window_capture::WindowPrinter>(printer);
  for (auto name : {"system_check_screen_recording", "system_request_screen_recording"})
    EXPECT_EQ(shell.call(name).ok_json, "\"granted\"") << name;
}

// The opener records the pages it is asked for, so the order of names in the loop is also the
// order of the calls expected further down.
TEST(SystemCommands, SettingsPage) {
  TempDataHome home;
  ConsentShell shell;
  for (auto name : {"system_open_settings", "system_open_screen_recording_settings", "media_open_audio_permission"}) {
    Reply r = shell.call(name);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.ok_json, "null");
  }
  // Each opens its own page of the desktop's settings.
  using Call = platform::opener::RecordingOpener::Call;
  constexpr auto settings = platform::opener::RecordingOpener::Kind::Settings;
  EXPECT_EQ(shell.opener.calls(),
            (std::vector<Call>{{settings, "accessibility"}, {settings, "screen recording"}, {settings, "sound"}}));

  // The opener's message reaches the caller unchanged, wrapped as an internal error.
  shell.opener.fail_with("No such file or directory");
  Reply r = shell.call("system_open_settings");
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error, AppError::internal("No such file or directory").serialize());
}

TEST(PrefsCommands, GetWritesNothingAndSetKeepsTheCardKeys) {
  TempDataHome home;
  ConsentShell shell;
  EXPECT_EQ(shell.ok("prefs_get"), json::to_json(config::Prefs::defaults()));
  // Asking for preferences when none are stored answers with the defaults and must not create the
  // file as a side effect.
  EXPECT_FALSE(std::filesystem::exists(home.prefs_path()));

  // The stored card values differ from the ones sent below, so a value taken from the page would
  // show. overlay_y is left unset here and sent as 0.9, and it must come back null: the stored
  // record wins even where it holds nothing.
  config::Prefs stored;
  stored.overlay_x = 0.2;
  stored.overlay_compact = true;
  ASSERT_TRUE(config::Prefs::save(stored));

  Json sent = json::to_json(config::Prefs::defaults());
  sent["overlay_x"] = 0.9;
  sent["overlay_y"] = 0.9;
  sent["overlay_compact"] = false;
  sent["tracking_mode"] = "none";
  sent["allowed_apps"] = Json::array({"code.exe"});
  EXPECT_TRUE(shell.ok("prefs_set", Json{{"prefs", sent}}.dump()).is_null());

  const Json back = shell.ok("prefs_get");
  EXPECT_EQ(back["overlay_x"], 0.2);
  EXPECT_TRUE(back["overlay_y"].is_null());
  EXPECT_EQ(back["overlay_compact"], true);
  EXPECT_EQ(back["tracking_mode"], "none");
  // The policy follows the new record at once.
  EXPECT_EQ(shell.ok("tracking_list")["mode"], "none");
  // The listing is built from the policy in memory, so finding code.exe here shows that the
  // command refreshed the policy as well as saving the record.
  EXPECT_EQ(keys(shell.ok("tracking_list")["allowed"], "app"), std::vector<std::string>{"code.exe"});
}

// The same record is sent with no tracker window, then with a visible one, and then with
// tracking_overlay turned off. Only the last may act on the window, so saving some other
// preference cannot bring back or close a card.
TEST(PrefsCommands, SetHidesTheTrackingCardOnlyWhenTurnedOff) {
  TempDataHome home;
  ConsentShell shell;
  Json sent = json::to_json(config::Prefs::defaults());
  shell.ok("prefs_set", Json{{"prefs", sent}}.dump());  // no window: nothing asked
  shell.windows.add_window("tracker", true);
  shell.ok("prefs_set", Json{{"prefs", sent}}.dump());
  EXPECT_TRUE(shell.windows.requests().empty());  // on: neither shown nor hidden
  sent["tracking_overlay"] = false;
  shell.ok("prefs_set", Json{{"prefs", sent}}.dump());
  EXPECT_EQ(shell.windows.visible("tracker"), false);
  shell.windows.fail_with("window system gone");
  EXPECT_TRUE(shell.call("prefs_set", Json{{"prefs", sent}}.dump()).ok);  // a failed hide is ignored
}

TEST(PrefsCommands, RefusedArgumentsChangeNothing) {
  TempDataHome home;
  ConsentShell shell;
  ASSERT_TRUE(config::Prefs::save(config::Prefs::defaults()));
  // A record is saved first so that there are bytes to compare. Finding the same bytes after the
  // three refusals below shows that none of them rewrote the file, not even with equal contents in
  // another form.
  const auto bytes = home.read_prefs();
  Json sent = json::to_json(config::Prefs::defaults());
  sent.erase("notification_style");
  Reply r = shell.call("prefs_set", Json{{"prefs", sent}}.dump());
  ASSERT_FALSE(r.ok);
  // The missing field is reported as a plain string, unlike errors from a command's own body,
  // which are objects with a kind.
  EXPECT_NE(r.error.get<std::string>().find("missing field `notification_style`"), std::string::npos);
  sent = json::to_json(config::Prefs::defaults());
  sent["quiet_hours_end"] = 256;
  EXPECT_FALSE(shell.call("prefs_set", Json{{"prefs", sent}}.dump()).ok);
  EXPECT_FALSE(shell.call("prefs_set", "{}").ok);
  EXPECT_EQ(home.read_prefs(), bytes);

  // A record without capture_region_schema is saved with 0, and the next start clears regions.
  sent = json::to_json(config::Prefs::defaults());
  sent.erase("capture_region_schema");
  sent["capture_regions"] = Json{{"k", Json::array({0, 0, 1, 1})}};
  shell.ok("prefs_set", Json{{"prefs", sent}}.dump());
  // load() gives the record as it was saved, with the region still subject to the schema check,
  // while startup() is the call that drops it. Both are read here because the clearing belongs to
  // the start, not to the save.
  EXPECT_EQ(config::Prefs::load().capture_region_schema, 0u);
  EXPECT_TRUE(config::Prefs::startup().capture_regions.empty());
}

TEST(PrefsCommands, AFailedSaveLeavesThePolicyAsItWas) {
  TempDataHome home;
  ConsentShell shell;
  // A directory with something in it takes the temporary file's path. No file can be created
  // there, and a plain remove cannot clear it, so the save fails whatever rights the test runs
  // with.
  std::filesystem::create_directories(home.data_dir() / "prefs.json.tmp" / "in-the-way");
  Json sent = json::to_json(config::Prefs::defaults());
  sent["tracking_mode"] = "all";
  sent["tracking_overlay"] = false;
  shell.windows.add_window("tracker", true);
  Reply r = shell.call("prefs_set", Json{{"prefs", sent}}.dump());
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error["kind"], "Internal");
  // The sent record asked for mode "all" and a hidden card, yet the policy still says "ask" and
  // the card is still visible. Both effects must come after a successful save, or memory and disk
  // would disagree.
  EXPECT_EQ(shell.policy.listing().mode, "ask");
  EXPECT_EQ(shell.windows.visible("tracker"), true);

  // The single-app command keeps the same order: with the save failing, code.exe must not reach
  // the policy's list either.
  r = shell.call("tracking_allow_app", R"({"app": "code.exe"})");
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error["kind"], "Internal");
  EXPECT_TRUE(shell.policy.listing().allowed.empty());
}

TEST(TrackingCommands, AppLists) {
  TempDataHome home;
  ConsentShell shell;
  // Blanks and tabs around the app and the title are trimmed before storing, so the key is
  // "code.exe" however it was typed.
  Json l = shell.ok("tracking_allow_app", R"({"app": "  code.exe \t", "title": " main.cpp "})");
  EXPECT_EQ(l["allowed"], Json::parse(R"([{"app": "code.exe", "title": "main.cpp"}])"));
  shell.ok("tracking_allow_app", R"({"app": "code.exe", "title": "   "})");  // blank title keeps the old one
  EXPECT_EQ(config::Prefs::load().allowed_apps, std::vector<std::string>{"code.exe"});
  EXPECT_EQ(config::Prefs::load().tracked_titles.at("code.exe"), "main.cpp");

  l = shell.ok("tracking_allow_app", R"({"app": "chrome.exe"})");  // stored, but not a policy entry
  EXPECT_EQ(keys(l["allowed"], "app"), std::vector<std::string>{"code.exe"});
  // chrome.exe was added after code.exe but is read back before it: the stored list is kept
  // sorted, not in order of arrival.
  EXPECT_EQ(config::Prefs::load().allowed_apps, (std::vector<std::string>{"chrome.exe", "code.exe"}));

  // Blocking takes the app off the allowed list, so it is never on both. A null title counts as
  // none given, and the label stored earlier moves along with the decision.
  l = shell.ok("tracking_block_app", R"({"app": "code.exe", "title": null})");
  EXPECT_TRUE(l["allowed"].empty());
  EXPECT_EQ(l["blocked"], Json::parse(R"([{"app": "code.exe", "title": "main.cpp"}])"));
  // Forgetting removes the label along with the decision, so no title stays behind for an app that
  // is on neither list.
  l = shell.ok("tracking_forget_app", R"({"app": "code.exe"})");
  EXPECT_TRUE(l["blocked"].empty());
  EXPECT_FALSE(config::Prefs::load().tracked_titles.contains("code.exe"));

  // The emptiness check works on the trimmed name, so a single blank is refused like an empty
  // string.
  Reply r = shell.call("tracking_forget_app", R"({"app": " "})");
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error, AppError::invalid_input("app must not be empty").serialize());
  EXPECT_FALSE(shell.call("tracking_allow_app", R"({"title": "x"})").ok);  // missing argument
}

TEST(TrackingCommands, KeysTooLongToBeRealAreRefusedBeforeAnythingIsStored) {
  TempDataHome home;
  ConsentShell shell;
  // One good decision is stored first, so the comparison at the end is against a real record and
  // not a missing file.
  shell.ok("tracking_allow_app", R"({"app": "code.exe"})");
  const auto before = home.read_prefs();
  const std::string huge(10 * 1024 * 1024, 'x');
  struct Case {
    const char* command;
    Json args;
    std::string argument;
    std::size_t max;
  };
  // Each case names the argument and the limit its message must quote. Allowing and blocking a
  // source share the address limit, while an app name has its own.
  const std::vector<Case> cases = {
      {"tracking_allow_app", {{"app", huge}, {"title", nullptr}}, "app", config::kMaxAppNameBytes},
      {"tracking_allow_source", {{"source", "https://" + huge}, {"display", nullptr}}, "source", config::kMaxAddressBytes},
      {"tracking_block_source", {{"source", huge}}, "source", config::kMaxAddressBytes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + (" " + c.argument));
    Reply r = shell.call(c.command, c.args.dump());
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.error, AppError::invalid_input(c.argument + " is too long (at most " + std::to_string(c.max) +
                                               " bytes)")
                           .serialize());
  }
  // The whole-record path has to keep the same limit. Without it, prefs_set could store a blocked
  // source that tracking_block_source has just refused.
  Json prefs = shell.ok("prefs_get");
  prefs["blocked_sources"] = Json::array({huge});
  Reply r = shell.call("prefs_set", Json{{"prefs", prefs}}.dump());
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error["kind"], "InvalidInput");
  EXPECT_EQ(home.read_prefs(), before);
}

// A window title is a label for Settings, not a key: however long, the decision is stored and the
// label cut to what the preferences keep, never inside a character.
TEST(TrackingCommands, ALongTitleIsCutAtACharacterBoundaryAndTheDecisionStands) {
  TempDataHome home;
  ConsentShell shell;
  std::string cjk;  // ~700 characters of three bytes each: 2,100 bytes
  for (int i = 0; i < 700; ++i) cjk += "\u8aad";
  // The limit counts bytes. The letters leave two of them free, too few for the four-byte
  // character, so it is dropped whole and the label ends with the last letter.
  const std::string emoji_at_the_limit = std::string(config::kMaxTitleBytes - 2, 'a') + "\U0001F4D6 more";
  // Three of the five blanks would still fit under the limit, but blanks left at the end by the
  // cut are trimmed too, so the label is the letters alone.
  const std::string spaces_at_the_limit = std::string(config::kMaxTitleBytes - 3, 'b') + "     tail";
  struct Case {
    const char* what;
    std::string title;
    std::string label;  // what is kept
  };
  const std::vector<Case> cases = {
      {"cjk", cjk, [&] {
         // Integer division gives the number of whole three-byte characters that fit. Up to two
         // bytes of the limit may stay unused, because a partial character would make the label
         // invalid UTF-8.
         std::string k;
         for (int i = 0; i < static_cast<int>(config::kMaxTitleBytes / 3); ++i) k += "\u8aad";
         return k;
       }()},
      {"a four-byte character across the limit", emoji_at_the_limit, std::string(config::kMaxTitleBytes - 2, 'a')},
      {"blanks at the cut", spaces_at_the_limit, std::string(config::kMaxTitleBytes - 3, 'b')},
      {"as long as the limit", std::string(config::kMaxTitleBytes, 't'), std::string(config::kMaxTitleBytes, 't')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    shell.ok("tracking_allow_app", Json{{"app", "code.exe"}, {"title", c.title}}.dump());
    EXPECT_EQ(config::Prefs::load().tracked_titles.at("code.exe"), c.label);
    // The block path and the source label below go through the same cut, so the stored text does
    // not depend on which command brought the title.
    shell.ok("tracking_block_app", Json{{"app", "gedit"}, {"title", c.title}}.dump());
    EXPECT_EQ(config::Prefs::load().tracked_titles.at("gedit"), c.label);
    shell.ok("tracking_allow_source", Json{{"source", "https://a.example"}, {"display", c.title}}.dump());
    EXPECT_EQ(config::Prefs::load().source_labels.at("https://a.example"), c.label);

    // "Start tracking" on the card for a page with that title: allowed, labelled.
    const Json page = {{"app", "firefox"}, {"title", c.title}, {"pid", 3}, {"source_uri", "https://long.example/x"}};
    // The question has to be put again in each round, because tracking_resolve refuses a window
    // that nobody asked about.
    shell.ask(page);
    Json l = shell.ok("tracking_resolve", Json{{"window", page}, {"choice", "allow"}}.dump());
    // The listing is in key order and the source allowed above sorts first, so this page is entry
    // 1 in every round. Its key is the site alone, without the path.
    EXPECT_EQ(l["allowed_sources"][1], (Json{{"key", "https://long.example"}, {"display", c.label}}));
    EXPECT_TRUE(text::is_valid_utf8(l["allowed_sources"][1]["display"].get<std::string>()));
    // The saved record must also pass its own size check, so a cut that left even one byte too
    // many would fail here.
    ASSERT_TRUE(config::Prefs::load().check_text_sizes());
  }
}

TEST(TrackingCommands, SourceListsAndTidying) {
  TempDataHome home;
  config::Prefs messy;
  // Saved before the shell exists, this record has a duplicate and is out of order. The listing
  // must show "a", "b" once each, and the file must be put right by the next save.
  messy.allowed_sources = {"b", "a", "b"};
  messy.blocked_apps = {"z.exe", "z.exe"};
  ASSERT_TRUE(config::Prefs::save(messy));
  ConsentShell shell;

  shell.ok("tracking_allow_source", R"({"source": " https://site.example ", "display": "Site"})");
  // No display is given when blocking, so the label "Site" from the allow above must survive the
  // move between lists. The key matches because the blanks around it were trimmed when it was
  // stored.
  Json l = shell.ok("tracking_block_source", R"({"source": "https://site.example"})");
  EXPECT_EQ(l["blocked_sources"], Json::parse(R"([{"key": "https://site.example", "display": "Site"}])"));
  EXPECT_EQ(keys(l["allowed_sources"], "key"), (std::vector<std::string>{"a", "b"}));

  l = shell.ok("tracking_forget_source", R"({"source": "never-seen"})");  // still saves, tidied
  EXPECT_EQ(config::Prefs::load().allowed_sources, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(config::Prefs::load().blocked_apps, std::vector<std::string>{"z.exe"});

  // With the source gone from both lists, its label has to go too.
  l = shell.ok("tracking_forget_source", R"({"source": "https://site.example"})");
  EXPECT_TRUE(l["blocked_sources"].empty());
  EXPECT_FALSE(config::Prefs::load().source_labels.contains("https://site.example"));
  EXPECT_EQ(shell.call("tracking_block_source", R"({"source": ""})").error,
            AppError::invalid_input("source must not be empty").serialize());
}

TEST(TrackingCommands, ResolveRoutesByTheDerivedTarget) {
  TempDataHome home;
  ConsentShell shell;

  // A browser window without an address: its "window:" key, labelled with the window title.
  const Json notes = {{"app", "brave.exe"}, {"title", "Notes - Brave"}, {"pid", 4}};
  shell.ask(notes);
  Json l = shell.ok("tracking_resolve", Json{{"window", notes}, {"choice", "allow"}}.dump());
  // The key leaves out the browser's suffix, so "Notes - Brave" becomes "Notes" after the app
  // name, while the label keeps the title as shown.
  EXPECT_EQ(l["allowed_sources"], Json::parse(R"([{"key": "window:brave.exe::Notes", "display": "Notes - Brave"}])"));

  // The consent the page sent back is read but not trusted.
  const Json docs = {{"app", "chrome.exe"}, {"title", "Docs"}, {"pid", 4}, {"source_uri", "https://docs.example/x"}};
  shell.ask(docs);
  Json sent = docs;
  sent["consent"] = {{"key", "notepad.exe"}, {"scope", "app"}, {"media_kind", nullptr}};
  l = shell.ok("tracking_resolve", Json{{"window", sent}, {"choice", "block"}}.dump());
  // The page claimed app scope for notepad.exe, but the target is worked out again from the
  // window. An address in a browser makes it a source, so the block lands there and the app list
  // stays empty.
  EXPECT_EQ(keys(l["blocked_sources"], "key"), std::vector<std::string>{"https://docs.example"});
  EXPECT_TRUE(l["blocked"].empty());

  // App scope.
  shell.ask(Json{{"app", "code.exe"}, {"title", "x.cpp"}, {"pid", 1}});
  l = shell.ok("tracking_resolve", R"({"window": {"app": "code.exe", "title": "x.cpp", "pid": 1}, "choice": "allow"})");
  EXPECT_EQ(l["allowed"], Json::parse(R"([{"app": "code.exe", "title": "x.cpp"}])"));

  // Media: forget removes the "media:" key and its label, and clears the tray's prompt.
  const std::string video = "https://www.youtube.com/watch?v=dQw4w9WgXcQ";
  Json media_window = {{"app", "chrome.exe"}, {"title", "Song - YouTube"}, {"pid", 9}, {"source_uri", video}};
  shell.ask(media_window);
  shell.ok("tracking_resolve", Json{{"window", media_window}, {"choice", "allow"}}.dump());
  // The value after "v=" in the address becomes the last part of the key, so the decision covers
  // this one video and not the whole site.
  EXPECT_EQ(config::Prefs::load().source_labels.at("media:youtube:dQw4w9WgXcQ"), "Song - YouTube");
  shell.report_tracked(media_window);  // the engine tracks what was allowed
  shell.tray.set_pending_prompt(ConsentShell::info(media_window));
  // The rebuilds are counted from here, since only the change made by the next call matters.
  const int before = shell.rebuilds;
  l = shell.ok("tracking_resolve", Json{{"window", media_window}, {"choice", "forget"}}.dump());
  EXPECT_EQ(keys(l["allowed_sources"], "key"), std::vector<std::string>{"window:brave.exe::Notes"});
  EXPECT_FALSE(config::Prefs::load().source_labels.contains("media:youtube:dQw4w9WgXcQ"));
  EXPECT_FALSE(shell.tray.pending_prompt());
  EXPECT_EQ(shell.rebuilds, before + 1);
  // Reported as tracked again so that the second forget is accepted. It then differs from the
  // first only in having no prompt to clear.
  shell.report_tracked(media_window);
  shell.ok("tracking_resolve", Json{{"window", media_window}, {"choice", "forget"}}.dump());
  EXPECT_EQ(shell.rebuilds, before + 1);  // nothing pending: no rebuild

  // Without a registered tray state the command still works.
  contract::ManagedState bare;
  // The bare state shares the shell's policy and capture, so the question put through shell.ask is
  // the one the command finds. Only the tray is left out.
  bare.manage(shell.policy);
  bare.manage(shell.capture);
  shell.ask(Json{{"app", "a.exe"}, {"pid", 1}});
  const auto& def = find("tracking_resolve");
  EXPECT_TRUE(def.invoke(def, bare, Json::parse(R"({"window": {"app": "a.exe", "pid": 1}, "choice": "block"})")).ok);
}

// A page answers only the question it was shown: the window of the engine's latest tracking
// request, or, to stop or never track it, the window being tracked. What is stored comes from the
// window shown, not from what the page sent.
TEST(TrackingCommands, ResolveDecidesOnlyForTheWindowShown) {
  TempDataHome home;
  ConsentShell shell;
  // The three windows have fixed roles in the loop below: sketch is asked about and then
  // superseded, article is the latest question, and paper is the window being tracked.
  const Json article = {{"app", "firefox"}, {"title", "Tides - Mozilla Firefox"}, {"pid", 7},
                        {"source_uri", "https://news.example/tides"}};
  const Json paper = {{"app", "evince"}, {"title", "paper.pdf"}, {"pid", 8}, {"source_uri", "file:///home/u/paper.pdf"}};
  const Json sketch = {{"app", "sketch"}, {"title", "Drawing"}, {"pid", 9}};
  // Takes the window by value and returns it with one field replaced, so the shared windows stay
  // as they are for later cases.
  auto with = [](Json w, const char* key, Json value) {
    w[key] = std::move(value);
    return w;
  };
  struct Case {
    const char* what;
    Json window;
    const char* choice;
    // True when the choice must be carried out, false when it must be refused with nothing
    // changed.
    bool decided;
  };
  // Windows are matched by what a decision would cover, not by exact address. Another page of the
  // same site is accepted, while another site, or the same browser without an address, is not. The
  // tracked paper may be forgotten or blocked but not allowed.
  const std::vector<Case> cases = {
      {"a password manager nobody asked about",
       {{"app", "keepassxc"}, {"title", "Passwords.kdbx - KeePassXC"}, {"pid", 3}}, "allow", false},
      {"another site in the same browser", with(article, "source_uri", "https://mail.private.example/inbox"), "allow",
       false},
      {"the same browser without the page's address", with(article, "source_uri", nullptr), "allow", false},
      {"the tracked window cannot be widened", paper, "allow", false},
      {"the window asked about before the latest question", sketch, "block", false},
      {"the page asked about, at another of its addresses", with(article, "source_uri", "https://news.example/b"),
       "allow", true},
      {"the page asked about, turned down", article, "block", true},
      {"the tracked window, stopped", paper, "forget", true},
      {"the tracked window, never again", paper, "block", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The shell is shared by all cases, so each begins with the defaults saved and the policy
    // refreshed from them. Otherwise a decision from an earlier case would still be listed.
    ASSERT_TRUE(config::Prefs::save(config::Prefs::defaults()));
    shell.policy.refresh(config::Prefs::load());
    shell.ask(sketch);
    // The order matters: article replaces sketch as the latest question, which is what makes the
    // sketch case a refusal.
    shell.ask(article);
    shell.report_tracked(paper);
    shell.tray.set_pending_prompt(ConsentShell::info(article));
    const auto bytes = home.read_prefs();

    Reply r = shell.call("tracking_resolve", Json{{"window", c.window}, {"choice", c.choice}}.dump());
    if (!c.decided) {
      ASSERT_FALSE(r.ok);
      EXPECT_EQ(r.error, AppError::invalid_input(std::string(commands::kNotAskedText)).serialize());
      EXPECT_EQ(home.read_prefs(), bytes);
      // A newly made policy serves as the yardstick, so a refusal must leave no entry on any list
      // and the mode untouched.
      EXPECT_EQ(json::to_json(shell.policy.listing()), json::to_json(capture::accessibility::ConsentPolicy{}.listing()));
      EXPECT_TRUE(shell.tray.pending_prompt());
      continue;
    }
    ASSERT_TRUE(r.ok) << r.error.dump();
    EXPECT_FALSE(shell.tray.pending_prompt());
  }

  // The label is the title the learner was shown, whatever the page sends with the same key.
  shell.ask(article);
  Json l = shell.ok("tracking_resolve",
                    Json{{"window", with(article, "title", "Something else entirely")}, {"choice", "allow"}}.dump());
  EXPECT_EQ(l["allowed_sources"], (Json::array({{{"key", "https://news.example"}, {"display", "Tides - Mozilla Firefox"}}})));
}

TEST(TrackingCommands, ResolveRefusals) {
  TempDataHome home;
  ConsentShell shell;
  ASSERT_TRUE(config::Prefs::save(config::Prefs::defaults()));
  const auto bytes = home.read_prefs();
  // The prompt and the question both name code.exe, so the calls below are refused for their
  // arguments and not for want of a question.
  shell.tray.set_pending_prompt({"code.exe", {}, 1, {}, {}});
  shell.ask(Json{{"app", "code.exe"}, {"pid", 1}});
  // In order: a choice in the wrong case, a pid one past the largest signed 32-bit value, no app,
  // a consent scope in the wrong case, and no choice. The consent is not used for the decision,
  // but it still has to parse.
  const std::vector<std::string> refused = {
      R"({"window": {"app": "code.exe", "pid": 1}, "choice": "Allow"})",
      R"({"window": {"app": "code.exe", "pid": 2147483648}, "choice": "allow"})",
      R"({"window": {"pid": 1}, "choice": "allow"})",
      R"({"window": {"app": "code.exe", "pid": 1, "consent": {"key": "k", "scope": "Source"}}, "choice": "allow"})",
      R"({"window": {"app": "code.exe", "pid": 1}})",
  };
  for (const auto& args : refused) {
    Reply r = shell.call("tracking_resolve", args);
    EXPECT_FALSE(r.ok) << args;
    EXPECT_TRUE(r.error.is_string()) << args;  // the dispatcher's refusal, before the body ran
  }
  // A blank app parses, so this refusal comes from the command and is an object, not a string. The
  // blank name is reported ahead of the question of whether the window was asked about.
  Reply r = shell.call("tracking_resolve", R"({"window": {"app": "  ", "pid": 1}, "choice": "allow"})");
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error, AppError::invalid_input("app must not be empty").serialize());
  EXPECT_EQ(home.read_prefs(), bytes);
  EXPECT_TRUE(shell.tray.pending_prompt());  // a failed decision keeps the prompt
}

TEST(TrackingCommands, ForgetSourceForMediaStop) {
  TempDataHome home;
  ConsentShell shell;
  shell.ok("tracking_allow_source", R"({"source": "media:youtube:dQw4w9WgXcQ", "display": "Song"})");
  // Called directly, with only the policy and a key. The result holds either the new listing or an
  // AppError, and the blank key below gets the same refusal as through the command.
  auto l = commands::forget_source(shell.policy, "media:youtube:dQw4w9WgXcQ");
  ASSERT_TRUE(l);
  EXPECT_TRUE(l->allowed_sources.empty());
  EXPECT_EQ(commands::forget_source(shell.policy, " ").error(), AppError::invalid_input("source must not be empty"));
}

}  // namespace
}  // namespace tess
