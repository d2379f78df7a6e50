#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "contract/command.hpp"
#include "contract/command_table.hpp"
#include "platform/opener/opener.hpp"
#include "support/temp_dir.hpp"

namespace tess {
namespace {

namespace fs = std::filesystem;
using contract::Reply;
using json::Json;
using testing::ScopedEnv;
using testing::TempDir;

// A learner's home with a Downloads folder (or without one), the data folders beside it.
struct ExportHome {
  TempDir home;
  ScopedEnv home_env{"HOME", home.path().string()};
  ScopedEnv config{"XDG_CONFIG_HOME", (home / ".config").string()};
  ScopedEnv data{"XDG_DATA_HOME", std::nullopt};
  ScopedEnv state_env{"XDG_STATE_HOME", std::nullopt};
  platform::RecordingOpener opener;
  contract::ManagedState state;

  explicit ExportHome(bool with_downloads = true) {
    if (with_downloads) fs::create_directories(home / "Downloads");
    state.manage<platform::Opener>(opener);
  }

  Reply call(const Json& args) {
    for (const auto& def : contract::command_table())
      if (def.name == "reflection_export") return def.invoke(def, state, args);
    ADD_FAILURE() << "reflection_export is not in the command table";
    return {};
  }
};

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ReflectionExport, SavesUnderASafeNameInDownloadsAndRevealsIt) {
  ExportHome h;
  Reply r =
      h.call({{"filename", "Weekly: 2025/01\\06.md"}, {"contents", "# Week\n\u00e9t\u00e9"}, {"openAfter", false}});
  ASSERT_TRUE(r.ok) << r.error.dump();
  const fs::path expected = h.home / "Downloads" / "Weekly- 2025-01-06.md";
  EXPECT_EQ(Json::parse(r.ok_json), expected.string());
  EXPECT_EQ(read(expected), "# Week\n\u00e9t\u00e9");
  using Kind = platform::RecordingOpener::Kind;
  EXPECT_EQ(h.opener.calls(), (std::vector<platform::RecordingOpener::Call>{{Kind::Reveal, expected.string()}}));
}

TEST(ReflectionExport, OverwritesOpensAndIgnoresAnOpenerFailure) {
  ExportHome h;
  const fs::path target = h.home / "Downloads" / "r.html";
  std::ofstream(target) << "an older and much longer export";
  h.opener.fail_with("no browser");
  Reply r = h.call({{"filename", "r.html"}, {"contents", ""}, {"openAfter", true}});
  ASSERT_TRUE(r.ok) << r.error.dump();
  EXPECT_EQ(Json::parse(r.ok_json), target.string());
  EXPECT_EQ(read(target), "");
  ASSERT_EQ(h.opener.calls().size(), 1u);
  EXPECT_EQ(h.opener.calls()[0].kind, platform::RecordingOpener::Kind::File);
}

TEST(ReflectionExport, HomeFolderWithoutDownloads) {
  ExportHome h(/*with_downloads=*/false);
  Reply r = h.call({{"filename", "a.md"}, {"contents", "x"}, {"openAfter", false}});
  ASSERT_TRUE(r.ok) << r.error.dump();
  EXPECT_EQ(Json::parse(r.ok_json), (h.home / "a.md").string());
}

TEST(ReflectionExport, Failures) {
  {
    ExportHome h;
    // An empty name names the folder itself, ".." its parent: neither can be written as a file.
    for (const char* name : {"", ".."}) {
      Reply r = h.call({{"filename", name}, {"contents", "x"}, {"openAfter", true}});
      ASSERT_FALSE(r.ok) << name;
      EXPECT_EQ(r.error["kind"], "Internal");
    }
    EXPECT_TRUE(h.opener.calls().empty());
  }
  {
    ExportHome h;
    ScopedEnv no_home("HOME", std::nullopt);
    Reply r = h.call({{"filename", "a.md"}, {"contents", "x"}, {"openAfter", false}});
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.error, Json({{"kind", "Internal"}, {"message", "no writable directory found"}}));
  }
}

}  // namespace
}  // namespace tess
