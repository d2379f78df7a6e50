// The capture diagnostic dump as a page calls it: harvest, score, write the file, report.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "commands/capture_debug.hpp"
#include "contract/command.hpp"
#include "contract/command_table.hpp"
#include "support/temp_dir.hpp"
#include "telemetry/log.hpp"

namespace tess::commands {
namespace {

namespace fs = std::filesystem;
using capture::accessibility::AccessibilityError;
using capture::accessibility::BlockFrame;
using capture::accessibility::BlockKind;
using capture::accessibility::Landmark;
using capture::accessibility::TextBlock;
using capture::accessibility::WindowHarvest;
using json::Json;

const contract::CommandDef& command() {
  for (const auto& def : contract::command_table())
    if (def.name == "debug_capture_blocks") return def;
  throw std::runtime_error("no debug_capture_blocks");
}

TextBlock block(std::string text, std::optional<Landmark> landmark, std::uint64_t link_chars = 0,
                std::optional<BlockFrame> frame = std::nullopt, BlockKind kind = BlockKind::Paragraph) {
  return {std::move(text), kind, landmark, link_chars, 2, frame};
}

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class CaptureDump : public ::testing::Test {
 protected:
  CaptureDump() {
    harvest_.app = "reader.exe";
    harvest_.title = "Chapter 3: \u00dcnits & Measures";
    harvest_.source_uri = "https://example.org/units";
    harvest_.captured_at_ms = 1700000000123;
    const std::string body =
        "Units measure quantities, and every measurement has a unit. The metre, the second and the "
        "kilogram are base units; others derive from them. Prefixes scale them: kilo, milli, micro.";
    harvest_.blocks = {
        block("Chapter 3", Landmark::Main, 0, BlockFrame{0.1f, 0.05f, 0.5f, 0.04f}, BlockKind::Heading),
        block(body, Landmark::Main, 0, BlockFrame{0.1f, 0.1f, 0.8f, 0.3f}),
        block("Home\nAbout", Landmark::Navigation, 10),
        block(std::string(100, 'k'), Landmark::Main, 150, std::nullopt, BlockKind::ListItem),
    };
    reader_.harvest = [this]() -> capture::accessibility::ReadResult<WindowHarvest> {
      ++harvests_;
      if (error_) return std::unexpected(*error_);
      if (!window_) return std::nullopt;
      return harvest_;
    };
    reader_.blocking = [this](std::function<void()> job) {
      ++jobs_;
      if (!drop_jobs_) job();
    };
    state_.manage(reader_);
  }

  contract::Reply call(const Json& args) {
    const auto& def = command();
    return def.invoke(def, state_, args);
  }
  Json ok(const Json& args) {
    auto r = call(args);
    EXPECT_TRUE(r.ok) << r.error.dump();
    return r.ok ? Json::parse(r.ok_json) : Json();
  }
  Json dir_args() const { return Json{{"dir", dir_.path().string()}}; }
  std::vector<fs::path> files() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir_.path())) out.push_back(e.path());
    return out;
  }

  test_support::TempDir dir_;
  WindowHarvest harvest_;
  bool window_ = true;
  std::optional<AccessibilityError> error_;
  bool drop_jobs_ = false;
  int harvests_ = 0;
  int jobs_ = 0;
  capture::accessibility::ForegroundReader reader_;
  contract::ManagedState state_;
};

TEST_F(CaptureDump, WritesTheDumpAndReportsItsFigures) {
  telemetry::ScopedCapture logs;
  const Json report = ok(dir_args());
  const fs::path expected_path = dir_.path() / "tessarine-blocks-chapter-3-nits-measures-1700000000123.json";
  EXPECT_EQ(jobs_, 1);  // the harvest ran as a blocking job
  EXPECT_EQ(report["path"], expected_path.string());
  EXPECT_EQ(report["app"], "reader.exe");
  EXPECT_EQ(report["title"], harvest_.title);
  EXPECT_EQ(report["source_uri"], "https://example.org/units");
  EXPECT_EQ(report["block_count"], 4);
  EXPECT_EQ(report["kept_blocks"], 2);
  EXPECT_EQ(report["kept_chars"], 9 + harvest_.blocks[1].text.size());
  EXPECT_EQ(report["total_chars"], 9 + harvest_.blocks[1].text.size() + 10 + 100);
  EXPECT_EQ(report["prose_chars"], 9 + harvest_.blocks[1].text.size());  // the link list is not prose
  EXPECT_EQ(report["had_primary_landmark"], true);
  EXPECT_EQ(report["low_confidence"], false);
  EXPECT_EQ(report["blocks_with_frames"], 2);
  ASSERT_EQ(files(), std::vector<fs::path>{expected_path});

  const Json dump = Json::parse(read(expected_path));
  std::vector<std::string> keys;
  for (const auto& [k, v] : dump.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"slug", "url", "app", "title", "captured_at_ms", "truth_text",
                                            "extracted_text", "blocks", "annotated"}));
  EXPECT_EQ(dump["slug"], "chapter-3-nits-measures");
  EXPECT_EQ(dump["url"], "https://example.org/units");
  EXPECT_EQ(dump["truth_text"], "");
  EXPECT_EQ(dump["extracted_text"], "Chapter 3\n" + harvest_.blocks[1].text);
  EXPECT_EQ(dump["blocks"][0],
            Json::parse(R"({"text":"Chapter 3","kind":"heading","landmark":"main","link_chars":0,
                            "frame":{"x":0.1,"y":0.05,"width":0.5,"height":0.04},"depth":2})"));
  EXPECT_EQ(dump["blocks"][2]["landmark"], "navigation");
  EXPECT_TRUE(dump["blocks"][3]["frame"].is_null());
  EXPECT_EQ(dump["blocks"][3]["kind"], "listitem");
  EXPECT_EQ(dump["annotated"][0],
            Json::parse(R"({"text":"Chapter 3","kind":"Heading","landmark":"Main","chars":9,
                            "link_density":0.0,"frame":[0.1,0.05,0.5,0.04],"kept":true})"));
  EXPECT_EQ(dump["annotated"][2]["landmark"], "Navigation");
  EXPECT_EQ(dump["annotated"][2]["kept"], false);
  EXPECT_EQ(dump["annotated"][3]["kind"], "ListItem");
  EXPECT_EQ(dump["annotated"][3]["link_density"], 1.0);
  EXPECT_TRUE(read(expected_path).starts_with("{\n  \"slug\": \"chapter-3-nits-measures\",\n  \"url\""));

  const auto lines = logs.find("wrote capture debug dump");
  ASSERT_EQ(lines.size(), 1u);
}

TEST_F(CaptureDump, ABlockIsKeptOnlyWhenEveryLineWasExtracted) {
  const std::string body = harvest_.blocks[1].text;
  harvest_.blocks.push_back(block("Chapter 3\n " + body + " \r", Landmark::Navigation));
  harvest_.blocks.push_back(block("Chapter 3\nnot extracted", Landmark::Navigation));
  ok(dir_args());
  const Json dump = Json::parse(read(files().at(0)));
  EXPECT_EQ(dump["annotated"][4]["kept"], true);
  EXPECT_EQ(dump["annotated"][5]["kept"], false);

  // With nothing extracted, nothing is kept.
  harvest_.blocks = {block("Menu", Landmark::Navigation), block("Chapter 3", Landmark::Main)};
  harvest_.captured_at_ms += 1;
  const Json report = ok(dir_args());
  EXPECT_EQ(report["kept_blocks"], 0);
  EXPECT_EQ(report["kept_chars"], 0);
}

TEST_F(CaptureDump, LowConfidenceWhenProseLiesOutsideTheCandidates) {
  harvest_.blocks = {block(std::string(300, 'p') + ".", Landmark::Complementary), block("Short.", Landmark::Main)};
  const Json report = ok(dir_args());
  EXPECT_EQ(report["low_confidence"], true);
  EXPECT_EQ(report["kept_chars"], 0);
  EXPECT_EQ(report["blocks_with_frames"], 0);
}

TEST_F(CaptureDump, FailuresWriteNothing) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    Json args;
    std::string error;
  };
  const Json dir = dir_args();
  const std::vector<Case> cases = {
      {"no window", [this] { window_ = false; }, dir,
       R"({"kind":"InvalidInput","message":"no focused window to capture"})"},
      {"no blocks", [this] { harvest_.blocks.clear(); }, dir,
       R"({"kind":"InvalidInput","message":"reader.exe produced no structured blocks \u2014 the reader fell back to a flat text tier"})"},
      {"reader error", [this] { error_ = AccessibilityError{AccessibilityError::Kind::Other, "boom"}; },
       dir, R"({"kind":"Internal","message":"accessibility read failed: accessibility error: boom"})"},
      {"denied", [this] { error_ = AccessibilityError{AccessibilityError::Kind::PermissionDenied, ""}; },
       dir,
       R"({"kind":"Internal","message":"accessibility read failed: accessibility permission has not been granted"})"},
      {"relative dir", [] {}, Json{{"dir", "../elsewhere"}},
       R"({"kind":"InvalidInput","message":"dir must be an absolute path"})"},
      {"system folder reached through ..", [] {}, Json{{"dir", (dir_.path() / ".." / ".." / ".." / ".." / ".." /
                                                                 ".." / ".." / ".." / "proc" / "self")
                                                                    .string()}},
       R"({"kind":"InvalidInput","message":"dir must be a folder inside your home folder or the temporary folder"})"},
      {"system folder", [] {}, Json{{"dir", "/etc"}},
       R"({"kind":"InvalidInput","message":"dir must be a folder inside your home folder or the temporary folder"})"},
      {"a link inside the temporary folder that leads out of it", [this] { fs::create_symlink("/etc", dir_.path() / "out"); },
       Json{{"dir", (dir_.path() / "out").string()}},
       R"({"kind":"InvalidInput","message":"dir must be a folder inside your home folder or the temporary folder"})"},
      {"a missing folder", [] {}, Json{{"dir", (dir_.path() / "missing").string()}},
       R"({"kind":"InvalidInput","message":"dir must be an existing folder"})"},
      {"a file", [this] { std::ofstream(dir_.path() / "plain.txt") << "x"; }, Json{{"dir", (dir_.path() / "plain.txt").string()}},
       R"({"kind":"InvalidInput","message":"dir must be an existing folder"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto saved = harvest_;
    c.arrange();
    auto r = call(c.args);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, Json::parse(c.error));
    for (const auto& f : files()) {
      EXPECT_FALSE(f.filename().string().starts_with("tessarine-blocks-")) << f;
    }
    window_ = true;
    error_.reset();
    harvest_ = saved;
  }
}

TEST_F(CaptureDump, HarvestJobFailures) {
  reader_.harvest = []() -> capture::accessibility::ReadResult<WindowHarvest> { throw std::runtime_error("reader crashed"); };
  auto r = call(dir_args());
  EXPECT_EQ(r.error, Json::parse(R"({"kind":"Internal","message":"capture task failed: reader crashed"})"));
  drop_jobs_ = true;  // a pool that is shutting down drops the job
  r = call(dir_args());
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error["kind"], "Internal");
  EXPECT_TRUE(r.error["message"].get<std::string>().starts_with("capture task failed: ")) << r.error.dump();
  EXPECT_TRUE(files().empty());
}

TEST_F(CaptureDump, DefaultsToHomeAndNeedsSomewhereToWrite) {
  {
    test_support::ScopedEnv home("HOME", dir_.path().string());
    const Json report = ok(Json::object());
    EXPECT_EQ(fs::path(report["path"].get<std::string>()).parent_path(), dir_.path());
  }
  test_support::ScopedEnv home("HOME", std::nullopt);
  auto r = call(Json{{"dir", nullptr}});
  EXPECT_EQ(r.error, Json::parse(R"({"kind":"Internal","message":"cannot resolve a directory to write to"})"));
}

TEST_F(CaptureDump, DotDotSegmentsAreResolvedBeforeTheWrite) {
  fs::create_directories(dir_.path() / "a" / "b");
  const Json report = ok(Json{{"dir", (dir_.path() / "a" / "b" / ".." / "..").string()}});
  EXPECT_EQ(fs::path(report["path"].get<std::string>()).parent_path(), fs::canonical(dir_.path()));
}

TEST_F(CaptureDump, MissingFolderIsNotCreated) {
  const fs::path missing = dir_.path() / "missing";
  auto r = call(Json{{"dir", missing.string()}});
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error["kind"], "InvalidInput");
  EXPECT_FALSE(fs::exists(missing));
}

TEST_F(CaptureDump, AFolderReachedThroughALinkInsideTheAllowedFoldersIsWrittenAtItsRealPlace) {
  fs::create_directories(dir_.path() / "real");
  fs::create_symlink(dir_.path() / "real", dir_.path() / "alias");
  const Json report = ok(Json{{"dir", (dir_.path() / "alias").string()}});
  const fs::path written(report["path"].get<std::string>());
  EXPECT_EQ(written.parent_path(), fs::canonical(dir_.path() / "real"));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(written)));
}

TEST_F(CaptureDump, TheWriteNeverGoesThroughALinkOnTheFoldersPath) {
  // A link that appears on the resolved path after the check: the write refuses to follow it.
  fs::create_directories(dir_.path() / "real");
  fs::create_symlink(dir_.path() / "real", dir_.path() / "swapped");
  auto written = capture_debug::write_dump(dir_.path() / "swapped", "tessarine-blocks-x-1.json", "{}");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().kind(), ErrorKind::Internal);
  EXPECT_TRUE(written.error().text().starts_with("write " + (dir_.path() / "swapped").string())) << written.error().text();
  EXPECT_TRUE(fs::is_empty(dir_.path() / "real"));
}

TEST_F(CaptureDump, TheHomeFolderIsAnAllowedPlace) {
  test_support::TempDir home;
  test_support::TempDir other_tmp;
  fs::create_directories(home.path() / "dumps");
  test_support::ScopedEnv home_env("HOME", home.path().string());
  test_support::ScopedEnv tmp_env("TMPDIR", other_tmp.path().string());
  const Json report = ok(Json{{"dir", (home.path() / "dumps").string()}});
  EXPECT_EQ(fs::path(report["path"].get<std::string>()).parent_path(), fs::canonical(home.path() / "dumps"));
  // With the home folder and the temporary folder elsewhere, the test's own folder is refused.
  auto r = call(dir_args());
  EXPECT_EQ(r.error, Json::parse(R"({"kind":"InvalidInput","message":"dir must be a folder inside your home folder or the temporary folder"})"));
}

TEST_F(CaptureDump, ReplacesAnExistingFileButNeverWritesThroughALink) {
  const fs::path target = dir_.path() / "tessarine-blocks-chapter-3-nits-measures-1700000000123.json";
  const fs::path victim = dir_.path() / "victim.txt";
  std::ofstream(victim) << "keep me";
  fs::create_symlink(victim, target);
  ok(dir_args());
  EXPECT_EQ(read(victim), "keep me");
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_TRUE(Json::parse(read(target)).contains("annotated"));
  ok(dir_args());  // a second dump of the same instant replaces the first
  EXPECT_EQ(files().size(), 2u);
}

TEST(CaptureDumpSlug, Slugs) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Chapter 3: \u00dcnits & Measures", "chapter-3-nits-measures"},
      {"?!... --", "capture"},
      {"", "capture"},
      {"--Already--Dashed--", "already-dashed"},
      {std::string(200, 'A'), std::string(60, 'a')},
  };
  for (const auto& [title, slug] : cases) EXPECT_EQ(capture_debug::slug(title), slug) << title;
  EXPECT_EQ(capture_debug::file_name("notes", 42), "tessarine-blocks-notes-42.json");
}

}  // namespace
}  // namespace tess::commands
