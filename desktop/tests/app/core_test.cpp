// The headless start-up: its fatal paths, the managed state and loops of the setup step, the
// reading-event listeners, the global shortcuts, sessions left open by a crash, and the exit.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "cloud/api/client.hpp"
#include "app/core.hpp"
#include "app/core_fixture.hpp"
#include "cloud/auth/token_store.hpp"
#include "commands/capture_mode.hpp"
#include "commands/insights_trigger.hpp"
#include "commands/note_capture.hpp"
#include "commands/scan.hpp"
#include "capture/accessibility/harvest.hpp"
#include "capture/accessibility/policy.hpp"
#include "config/prefs.hpp"
#include "contract/command.hpp"
#include "database/abandoned_sessions.hpp"
#include "database/database.hpp"
#include "media/pipeline/control.hpp"
#include "media/stt/model.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"
#include "windows/tray_state.hpp"

namespace tess::app {
namespace {

using test_support::CoreFixture;
namespace fs = std::filesystem;

TEST(BackendUrl, FollowsTheVariableUnlessBlank) {
  const std::string fallback = backend_url_from(std::nullopt);
  EXPECT_FALSE(fallback.empty());
  EXPECT_EQ(backend_url_from("   \t"), fallback);
  EXPECT_EQ(backend_url_from(""), fallback);
  EXPECT_EQ(backend_url_from(" http://127.0.0.1:8080"), " http://127.0.0.1:8080");
  EXPECT_EQ(backend_url_from("http://127.0.0.1:8080/"), "http://127.0.0.1:8080/");
}

class StartTest : public CoreFixture {};

TEST_F(StartTest, BackendUrlComesFromTheEnvironmentUnlessBlank) {
  const std::string fallback = backend_url_from(std::nullopt);
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, fallback},
      {" \t ", fallback},
      {" http://127.0.0.1:9", " http://127.0.0.1:9"},  // used exactly as set
  };
  for (const auto& [value, expected] : cases) {
    test_support::ScopedEnv env("TESSARINE_BACKEND_URL", value);
    auto o = options();
    o.backend_url_override.reset();
    o.start_loops = false;
    auto core = Core::start(o, services());
    ASSERT_TRUE(core) << core.error().fmt();
    EXPECT_EQ((*core)->state().get<cloud::api::ApiClient>()->base_url(), expected) << value.value_or("(unset)");
    (*core)->shutdown();
  }
}

TEST_F(StartTest, SetupRunsInOrder) {
  // What has happened by the time each global shortcut is registered.
  struct Seen {
    std::string accelerator;
    bool prefs_written;
    std::size_t loops_waiting;
    bool store_ready;
    bool said_started;
  };
  std::vector<Seen> seen;
  auto s = services();
  s.register_shortcut = [&](std::string_view acc) -> Status {
    seen.push_back({std::string(acc), fs::exists(home_.prefs_path()), timer_.pending(),
                    logs_.contains(telemetry::Level::Info, "local database ready"),
                    logs_.contains(telemetry::Level::Info, "tessarine desktop started")});
    return {};
  };
  auto core = Core::start(options(), std::move(s));
  ASSERT_TRUE(core) << core.error().fmt();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].accelerator, "CmdOrCtrl+Shift+H");
  EXPECT_EQ(seen[1].accelerator, "CmdOrCtrl+Shift+T");
  for (const auto& x : seen) {
    EXPECT_TRUE(x.store_ready) << x.accelerator;
    EXPECT_TRUE(x.prefs_written) << x.accelerator;
    EXPECT_EQ(x.loops_waiting, 5u) << x.accelerator;  // the engine's tick and the four loops
    EXPECT_FALSE(x.said_started) << x.accelerator;
  }
  // The telemetry line comes from the program's log set-up; the core's own lines end with the start.
  auto records = logs_.records();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back().message, "tessarine desktop started");
  EXPECT_EQ(records.back().level, telemetry::Level::Info);
  (*core)->shutdown();
}

TEST_F(StartTest, FailedMigrationEndsStartUpBeforeAnyWindow) {
  // A store whose first migration cannot run: its table already exists with another shape.
  const fs::path dir = home_.data_dir();
  fs::create_directories(dir);
  {
    auto db = database::open_pooled_connection(dir / "tessarine.sqlite");
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->execute_batch("CREATE TABLE sessions (something_else TEXT);"));
  }
  auto started = start_core();
  ASSERT_FALSE(started);
  // The terminal gets the fatal line: the step, then the error's display text.
  EXPECT_TRUE(started.error().fatal.starts_with("failed to open local database: database error: ")) << started.error().fatal;
  auto records = logs_.records();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back().message, "failed to open local database");
  EXPECT_EQ(records.back().level, telemetry::Level::Error);
  EXPECT_TRUE(records.back().fields.contains("error"));
  EXPECT_TRUE(windows_.requests().empty());
  EXPECT_FALSE(logs_.contains(telemetry::Level::Info, "tessarine desktop started"));
}

TEST_F(StartTest, SetupRegistersTheStateEveryCommandNeedsAndStartsTheLoops) {
  held_accelerator_ = "CmdOrCtrl+Shift+H";
  auto& core = started();
  const auto& s = core.state();
  EXPECT_NE(s.get<database::Database>(), nullptr);
  EXPECT_NE(s.get<cloud::auth::TokenStore>(), nullptr);
  EXPECT_NE(s.get<cloud::api::ApiClient>(), nullptr);
  EXPECT_EQ(s.get<cloud::api::ApiClient>()->base_url(), "http://127.0.0.1:9");
  EXPECT_NE(s.get<commands::InsightsTrigger>(), nullptr);
  EXPECT_NE(s.get<capture::accessibility::ConsentPolicy>(), nullptr);
  EXPECT_NE(s.get<commands::ScanState>(), nullptr);
  EXPECT_NE(s.get<media::pipeline::MediaCaptureSlot>(), nullptr);
  EXPECT_NE(s.get<commands::CaptureShared>(), nullptr);
  EXPECT_NE(s.get<capture::accessibility::ForegroundReader>(), nullptr);
  EXPECT_NE(s.get<commands::NoteCaptureApp>(), nullptr);
  EXPECT_NE(s.get<windows::TrayState>(), nullptr);
  EXPECT_NE(s.get<runtime::TaskSpawner>(), nullptr);

  // Every command of the contract finds its state: none answers "state not managed". A bytes
  // payload stops the bodies that take arguments before they run.
  for (const auto& def : contract::command_table()) {
    auto reply = def.invoke(def, s, contract::Payload{contract::Bytes{}});
    if (!reply.ok) {
      EXPECT_EQ(reply.error.dump().find("state not managed"), std::string::npos) << def.name;
    }
  }

  // The reading engine's first tick is due at once; the AI queue worker, the sync scheduler, the
  // account upkeep and the nudge scheduler wait for their first pass.
  EXPECT_EQ(timer_.pending(), 5u);
  EXPECT_EQ(timer_.next_due_in(), std::optional<runtime::Duration>(std::chrono::seconds(0)));

  // Prefs written at the first start; one hotkey refused, the other registered.
  EXPECT_TRUE(fs::exists(home_.prefs_path()));
  auto warns = logs_.find("failed to register hotkey");
  ASSERT_EQ(warns.size(), 1u);
  EXPECT_EQ(warns[0].fields["accelerator"], "CmdOrCtrl+Shift+H");
  EXPECT_EQ(logs_.records().back().message, "tessarine desktop started");
}

TEST_F(StartTest, UnknownCommandIsAnsweredNotFound) {
  auto& core = started();
  std::optional<contract::Reply> got;
  core.dispatch({"no_such_command", json::Json::object(),
                 contract::Responder("no_such_command", [&](contract::Reply r) { got = std::move(r); })});
  ASSERT_TRUE(got);
  EXPECT_FALSE(got->ok);
  EXPECT_EQ(got->error, "Command no_such_command not found");
}

TEST_F(StartTest, SessionEndedGoesToThePromptUnlessTheMainWindowHasFocus) {
  auto& core = started();
  const std::string payload = R"({"session_id":"s1","pid":7,"app":"evince","title":"Paper"})";
  ASSERT_TRUE(core_bus().deliver("reading:session-ended", payload));
  auto forwarded = shell_bus_.named("overlay:assess-request");
  ASSERT_EQ(forwarded.size(), 1u);
  EXPECT_EQ(forwarded[0].json(), json::parse(payload).value());
  auto items = core.tray_model().items;
  ASSERT_GE(items.size(), 2u);
  EXPECT_EQ(items[0].id, "assess_previous");
  EXPECT_EQ(items[0].label, "\U0001F4DD Assess \u201cevince\u201d \u2014 Paper");

  // Focused main window: no prompt, the tray still offers the session.
  shell_bus_.clear();
  core.main_window_focus_changed(true);
  ASSERT_TRUE(core_bus().deliver("reading:session-ended", R"({"session_id":"s2","app":"okular"})"));
  EXPECT_TRUE(shell_bus_.named("overlay:assess-request").empty());
  EXPECT_EQ(core.tray_model().items[0].label, "\U0001F4DD Assess \u201cokular\u201d");

  // A payload without `app`: the tray keeps its item (the prompt would still get it).
  core.main_window_focus_changed(false);
  ASSERT_TRUE(core_bus().deliver("reading:session-ended", R"({"session_id":"s3"})"));
  EXPECT_EQ(logs_.find("tray: failed to parse session-ended payload").size(), 1u);
  EXPECT_EQ(core.tray_model().items[0].label, "\U0001F4DD Assess \u201cokular\u201d");
  EXPECT_EQ(shell_bus_.named("overlay:assess-request").size(), 1u);
}

TEST_F(StartTest, TheAssessmentRequestGoesToTheAssessWindowOnly) {
  std::vector<std::pair<std::string, std::string>> addressed;
  auto s = services();
  s.emit_to = [&](std::string_view label, std::string_view name, const std::string&) -> Status {
    addressed.emplace_back(label, name);
    return {};
  };
  auto started = Core::start(options(), std::move(s));
  ASSERT_TRUE(started) << started.error().fmt();
  core_ = std::move(*started);
  ASSERT_TRUE(core_bus().deliver("reading:session-ended", R"({"session_id":"s1","pid":7,"app":"evince"})"));
  EXPECT_EQ(addressed, (std::vector<std::pair<std::string, std::string>>{{"assess", "overlay:assess-request"}}));
  EXPECT_TRUE(shell_bus_.named("overlay:assess-request").empty());  // not sent to every window
}

TEST_F(StartTest, TrackingRequestOffersTheWindowAndTheMenuDecides) {
  auto& core = started();
  ASSERT_TRUE(core_bus().deliver("reading:tracking-request", R"({"app":"notes","title":"Ideas"})"));
  EXPECT_EQ(logs_.find("tray: failed to parse tracking-request payload").size(), 1u);
  ASSERT_TRUE(core_bus().deliver("reading:tracking-request", R"({"app":"gedit","pid":12,"title":"Ideas"})"));
  auto model = core.tray_model();
  EXPECT_EQ(model.tooltip, "Tessarine \u2014 pending: track gedit?");
  ASSERT_EQ(model.items[0].id, "pending_allow");

  const int before = tray_changes_;
  core.tray_menu_chosen("pending_allow");
  EXPECT_GT(tray_changes_, before);
  auto prefs = config::Prefs::load();
  EXPECT_EQ(prefs.allowed_apps, std::vector<std::string>{"gedit"});
  EXPECT_EQ(core.tray_model().items[0].id, "open");

  // A page whose title is longer than the preferences keep: the decision stands, its label cut.
  std::string title;
  for (int i = 0; i < 700; ++i) title += "\u8aad";
  const json::Json page = {{"app", "firefox"}, {"pid", 13}, {"title", title}, {"source_uri", "https://long.example/a"}};
  ASSERT_TRUE(core_bus().deliver("reading:tracking-request", page.dump()));
  core.tray_menu_chosen("pending_allow");
  prefs = config::Prefs::load();
  EXPECT_EQ(prefs.allowed_sources, std::vector<std::string>{"https://long.example"});
  EXPECT_EQ(prefs.source_labels.at("https://long.example"), title.substr(0, config::kMaxTitleBytes / 3 * 3));
  EXPECT_TRUE(logs_.find("tray: allow failed").empty());

  // A decision that cannot be stored keeps the prompt on offer.
  ASSERT_TRUE(core_bus().deliver("reading:tracking-request", R"({"app":"kate","pid":14,"title":"Draft"})"));
  std::filesystem::create_directories(home_.data_dir() / "prefs.json.tmp" / "in-the-way");
  core.tray_menu_chosen("pending_block");
  EXPECT_EQ(logs_.find("tray: block failed").size(), 1u);
  EXPECT_EQ(core.tray_model().items[0].id, "pending_allow");
  EXPECT_TRUE(config::Prefs::load().blocked_apps.empty());
}

TEST_F(StartTest, TrayClicksShowHideAndNavigate) {
  auto& core = started();
  core.tray_clicked();  // main visible: hidden
  EXPECT_EQ(windows_.visible("main"), false);
  ASSERT_TRUE(windows_.show("tracker"));
  core.tray_clicked();  // hidden: overlays away, shown and focused
  EXPECT_EQ(windows_.visible("main"), true);
  EXPECT_EQ(windows_.visible("tracker"), false);

  core.tray_menu_chosen("settings");
  auto nav = shell_bus_.named("navigate");
  ASSERT_EQ(nav.size(), 1u);
  EXPECT_EQ(nav[0].payload, "\"settings\"");
  core.tray_menu_chosen("quit");
  EXPECT_EQ(quits_, 1);

  core.main_window_close_requested();
  EXPECT_EQ(windows_.visible("main"), false);
  EXPECT_EQ(quits_, 1);
}

TEST_F(StartTest, ClosingTheMainWindowWithoutATrayQuits) {
  tray_in_area_ = false;
  auto& core = started();
  core.main_window_close_requested();
  EXPECT_EQ(quits_, 1);
  EXPECT_EQ(windows_.visible("main"), false);
}

TEST_F(StartTest, TheTrayIsShownBeforeTheStartIsAnnounced) {
  auto& core = started();
  EXPECT_EQ(tray_shown_at_start_, 1);
  ASSERT_TRUE(first_tray_);
  EXPECT_EQ(first_tray_->tooltip, "Tessarine — your second brain");
  EXPECT_EQ(first_tray_->items.size(), core.tray_model().items.size());
}

TEST_F(StartTest, ATrayThatCannotBeBuiltEndsTheStart) {
  tray_error_ = AppError::internal("no icon");
  auto started = start_core();
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().fatal, "failed to build the tray icon: internal error: no icon");
  EXPECT_FALSE(logs_.contains(telemetry::Level::Info, "tessarine desktop started"));
}

TEST_F(StartTest, TheRegionShortcutActsAtThePressTheHighlightAtTheRelease) {
  auto& core = started();
  core.shortcut(Shortcut::CaptureSelection, true);  // the selection is taken when the keys are let go
  core.shortcut(Shortcut::DrawRegion, false);
  EXPECT_TRUE(shell_bus_.events().empty());

  core.shortcut(Shortcut::DrawRegion, true);
  EXPECT_TRUE(logs_.contains(telemetry::Level::Warn, "region hotkey pressed before any window had been read"));
  // The learner is told on the HUD.
  auto unavailable = shell_bus_.named("capture:region-unavailable");
  ASSERT_EQ(unavailable.size(), 1u);
  EXPECT_EQ(unavailable[0].json(), (json::Json{{"message", std::string(commands::kNothingReadSentence)}}));
  EXPECT_EQ(windows_.visible("hud"), true);
  ASSERT_TRUE(windows_.hide("hud"));

  windows_.clear_requests();
  core.shortcut(Shortcut::CaptureSelection, false);  // released; nothing is selected anywhere
  // The capture runs off the shortcut's thread.
  ASSERT_TRUE(test_support::eventually(
      [&] { return !shell_bus_.named("note:capture_failed").empty() && windows_.visible("hud") == true; }));
  auto failed = shell_bus_.named("note:capture_failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].json(), (json::Json{{"message", "no text is selected"}}));
  EXPECT_EQ(windows_.visible("hud"), true);
}

// A window was read, but the picker cannot open (here: no display to stretch it over): the HUD
// says why, and nothing is left pending.
TEST_F(StartTest, TheHudSaysWhyThePickerDidNotOpen) {
  auto& core = started();
  auto* capture = core.state().get<commands::CaptureShared>();
  ASSERT_NE(capture, nullptr);
  capture->set_last_read_window({"evince", "manual.pdf", std::nullopt, 100, 50, 1000, 800});
  core.shortcut(Shortcut::DrawRegion, true);
  auto unavailable = shell_bus_.named("capture:region-unavailable");
  ASSERT_EQ(unavailable.size(), 1u);
  EXPECT_EQ(unavailable[0].json()["message"],
            "The capture-area picker could not open: no display available to draw on");
  EXPECT_EQ(windows_.visible("hud"), true);
  EXPECT_EQ(windows_.visible("region"), false);
}

TEST_F(StartTest, SessionsLeftOpenByACrashAreClosedAtStart) {
  const fs::path dir = home_.data_dir();
  {
    auto db = database::Database::open(dir);
    ASSERT_TRUE(db);
    auto conn = db->conn();
    ASSERT_TRUE(conn);
    ASSERT_TRUE((*conn)->execute_batch(
        "INSERT INTO sessions (id, started_at, ended_at, app, updated_at) VALUES "
        "('read', 1000, NULL, 'evince', 1000), ('empty', 2000, NULL, 'vlc', 2000), ('done', 3000, 3500, 'x', 3500);"
        "INSERT INTO paragraph_snapshots (id, session_id, text, hash, captured_at, updated_at) VALUES "
        "('p1', 'read', 'a', 'h1', 1500, 1500), ('p2', 'read', 'b', 'h2', 1800, 1800);"
        // Read on well after its one paragraph: its last recorded activity is the later time.
        "INSERT INTO sessions (id, started_at, ended_at, app, updated_at) VALUES ('stayed', 4000, NULL, 'x', 4000);"
        "INSERT INTO paragraph_snapshots (id, session_id, text, hash, captured_at, updated_at) VALUES "
        "('p3', 'stayed', 'c', 'h3', 4100, 4100);"));
    ASSERT_TRUE(database::record_session_activity(*db, "stayed", 100'000));
  }
  auto& core = started();
  auto& db = *core.state().get<database::Database>();
  auto ended = [&](const char* id) {
    return db.query_row("SELECT ended_at FROM sessions WHERE id = ?", [](const database::Row& r) {
      return r.get<std::optional<std::int64_t>>(0);
    }, std::string(id));
  };
  EXPECT_EQ(ended("read").value(), std::optional<std::int64_t>(1800));
  EXPECT_EQ(ended("empty").value(), std::optional<std::int64_t>(2000));
  EXPECT_EQ(ended("done").value(), std::optional<std::int64_t>(3500));
  EXPECT_EQ(ended("stayed").value(), std::optional<std::int64_t>(100'000));
}

TEST_F(StartTest, ShutdownIsIdempotentAndCheckpointsTheJournal) {
  auto& core = started();
  ASSERT_TRUE(core.state().get<database::Database>()->execute(
      "INSERT INTO sessions (id, started_at, updated_at) VALUES ('s', 1, 1)"));
  core.shutdown();
  core.shutdown();
  const fs::path wal = home_.data_dir() / "tessarine.sqlite-wal";
  EXPECT_TRUE(!fs::exists(wal) || fs::file_size(wal) == 0);
  EXPECT_EQ(logs_.find("tessarine desktop stopped").size(), 1u);
  core_.reset();
}

// What an earlier version made readable by everyone: the folder, the store and its journal
// files, the preferences, a log, a model and a dump in the home folder.
TEST_F(StartTest, PrivateFilesAreTheLearnersAloneAfterStart) {
  test_support::TempDir home;
  test_support::ScopedEnv home_env("HOME", home.path().string());
  const fs::path data = home_.data_dir();
  fs::create_directories(data / "logs");
  fs::create_directories(data / "models");
  const std::vector<fs::path> earlier = {data / "tessarine.sqlite",
                                         data / "tessarine.sqlite-wal",
                                         data / "tessarine.sqlite-shm",
                                         data / "prefs.json",
                                         data / "logs" / "tessarine.log.2026-01-01",
                                         data / "models" / "ggml-base.en.bin",
                                         home.path() / "tessarine-blocks-article-1.json"};
  for (const auto& p : earlier) std::ofstream(p) << (p.filename() == "prefs.json" ? "{}" : "");
  const fs::path other = home.path() / "notes.txt";  // not ours: stays as it is
  std::ofstream(other) << "x";
  fs::create_symlink(other, data / "linked.txt");     // a link is not followed
  for (const auto& p : earlier) ::chmod(p.c_str(), 0644);
  ::chmod(other.c_str(), 0644);
  for (const auto& d : {data, data / "logs", data / "models"}) ::chmod(d.c_str(), 0755);

  started();
  auto mode = [](const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
  };
  for (const auto& d : {data, data / "logs", data / "models"}) EXPECT_EQ(mode(d), 0700) << d;
  for (const auto& p : earlier) EXPECT_EQ(mode(p), 0600) << p;
  EXPECT_EQ(mode(other), 0644);

  // The store still works on the files it found.
  EXPECT_TRUE(core_->state().get<database::Database>()->execute(
      "INSERT INTO sessions (id, started_at, updated_at) VALUES ('s', 1, 1)"));
}

}  // namespace
}  // namespace tess::app
