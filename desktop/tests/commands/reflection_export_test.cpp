/*
 * Runs the reflection_export command through the command table, with HOME pointing at a temporary
 * folder and an opener that records its calls, and then checks what is on disk. A call passes a
 * file name, the contents and whether to open the result; the reply holds the path written, or an
 * error with a kind. Each test builds an ExportHome first, since the environment has to be in
 * place before the command looks for a folder. Most refusals are checked twice: by the error, and
 * by the folder and the opener being left untouched.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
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
using test_support::ScopedEnv;
using test_support::TempDir;

// A learner's home with a Downloads folder (or without one), the data folders beside it.
struct ExportHome {
  // Has to stay the first member, because the environment settings below are initialised from its
  // path.
  TempDir home;
  ScopedEnv home_env{"HOME", home.path().string()};
  ScopedEnv config{"XDG_CONFIG_HOME", (home / ".config").string()};
  // Unset, so that a value from the machine running the tests cannot lead the command outside the
  // temporary home.
  ScopedEnv data{"XDG_DATA_HOME", std::nullopt};
  ScopedEnv state_env{"XDG_STATE_HOME", std::nullopt};
  // Declared before state, which is handed a reference to it in the constructor. It is therefore
  // destroyed after state.
  platform::opener::RecordingOpener opener;
  contract::ManagedState state;

  explicit ExportHome(bool with_downloads = true) {
    if (with_downloads) fs::create_directories(home / "Downloads");
    // Registered under the interface type and not as the recording class, so code that asks for an
    // Opener gets this one.
    state.manage<platform::opener::Opener>(opener);
  }

  Reply call(const Json& args) {
    // Looking the command up by name also checks that it is registered. If it is not, the test
    // fails here and gets an empty reply.
    for (const auto& def : contract::command_table())
      if (def.name == "reflection_export") return def.invoke(def, state, args);
    ADD_FAILURE() << "reflection_export is not in the command table";
    return {};
  }
};

// Reads in binary, so the bytes are compared as written. A file that cannot be opened gives an
// empty string as well.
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
  // The colon, the slash and the backslash each become a dash, while the space stays. Without this
  // the slash would name a subfolder.
  const fs::path expected = h.home / "Downloads" / "Weekly- 2025-01-06.md";
  EXPECT_EQ(Json::parse(r.ok_json), expected.string());
  EXPECT_EQ(read(expected), "# Week\n\u00e9t\u00e9");
  using Kind = platform::opener::RecordingOpener::Kind;
  // With openAfter false the file is shown in its folder. With true it is opened itself, as the
  // next test checks.
  EXPECT_EQ(h.opener.calls(), (std::vector<platform::opener::RecordingOpener::Call>{{Kind::Reveal, expected.string()}}));
}

TEST(ReflectionExport, OverwritesOpensAndIgnoresAnOpenerFailure) {
  ExportHome h;
  const fs::path target = h.home / "Downloads" / "r.html";
  // The temporary stream closes at the end of this statement, so the old text is on disk before
  // the call. It is longer than the new contents, so any remainder of it would show.
  std::ofstream(target) << "an older and much longer export";
  // Opening comes after the file has been written, and its failure does not change the reply.
  h.opener.fail_with("no browser");
  Reply r = h.call({{"filename", "r.html"}, {"contents", ""}, {"openAfter", true}});
  ASSERT_TRUE(r.ok) << r.error.dump();
  EXPECT_EQ(Json::parse(r.ok_json), target.string());
  EXPECT_EQ(read(target), "");
  ASSERT_EQ(h.opener.calls().size(), 1u);
  EXPECT_EQ(h.opener.calls()[0].kind, platform::opener::RecordingOpener::Kind::File);
}

TEST(ReflectionExport, HomeFolderWithoutDownloads) {
  ExportHome h(/*with_downloads=*/false);
  // The file goes straight into the home folder. The reply shows that no Downloads folder is made
  // for it.
  Reply r = h.call({{"filename", "a.md"}, {"contents", "x"}, {"openAfter", false}});
  ASSERT_TRUE(r.ok) << r.error.dump();
  EXPECT_EQ(Json::parse(r.ok_json), (h.home / "a.md").string());
}

TEST(ReflectionExport, OnlyMarkdownAndHtmlNamesAreWritten) {
  ExportHome h;
  // The last extension decides: "notes.md.sh" is refused for its .sh, and "md" has no dot and so
  // no extension. Opening is asked for each time, so a name that slipped through would also show
  // in the opener's calls.
  for (const char* name : {"", "..", "run-me.sh", "run-me.desktop", "notes.md.sh", "page.htm", "md"}) {
    Reply r = h.call({{"filename", name}, {"contents", "#!/bin/sh\n"}, {"openAfter", true}});
    ASSERT_FALSE(r.ok) << name;
    EXPECT_EQ(r.error["kind"], "InvalidInput") << name;
  }
  EXPECT_TRUE(fs::is_empty(h.home / "Downloads"));
  EXPECT_TRUE(h.opener.calls().empty());
}

TEST(ReflectionExport, NamesTheFolderCannotHoldAreTheLearnersToMend) {
  ExportHome h;
  // The limit is asked of the file system that holds the folder, because it can differ. It counts
  // bytes and includes the ".md". With a limit of 255, the last case below has 253 + 3 = 256
  // bytes, one too many, and `longest` has 252 + 3 = 255 and fits.
  const auto most = static_cast<std::size_t>(::pathconf((h.home / "Downloads").c_str(), _PC_NAME_MAX));
  const std::string control = "filename must not contain control characters such as a line break";
  const std::string too_long =
      "filename is too long: this folder takes names of at most " + std::to_string(most) + " bytes";
  const struct {
    std::string name;
    const std::string& message;
  } cases[] = {
      {std::string("nul\0byte.md", 11), control},
      {"line1\nline2.md", control},
      {"tab\there.md", control},
      {"bell\x7f.md", control},
      {"c1 \u0085 next line.md", control},
      {std::string(4096, 'a') + ".md", too_long},
      {std::string(most - 2, 'a') + ".md", too_long},
  };
  for (const auto& c : cases) {
    // Shortened, as one of the names is over 4000 bytes long.
    SCOPED_TRACE(c.name.substr(0, 40));
    Reply r = h.call({{"filename", c.name}, {"contents", "x"}, {"openAfter", true}});
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.error, Json({{"kind", "InvalidInput"}, {"message", c.message}}));
  }
  EXPECT_TRUE(fs::is_empty(h.home / "Downloads"));
  EXPECT_TRUE(h.opener.calls().empty());

  // The longest name the folder takes is written whole, and nothing else is left beside it.
  const std::string longest = std::string(most - 3, 'a') + ".md";
  Reply r = h.call({{"filename", longest}, {"contents", "x"}, {"openAfter", false}});
  ASSERT_TRUE(r.ok) << r.error.dump();
  EXPECT_EQ(read(h.home / "Downloads" / longest), "x");
  // A single entry means that no helper file stayed behind. At this length a helper name made by
  // adding to the target's own would no longer fit.
  EXPECT_EQ(std::distance(fs::directory_iterator(h.home / "Downloads"), fs::directory_iterator()), 1);
}

TEST(ReflectionExport, ALinkOrSpecialFileAtTheTargetIsReplacedNotFollowed) {
  ExportHome h;
  const fs::path downloads = h.home / "Downloads";
  const fs::path elsewhere = h.home / "elsewhere.txt";
  std::ofstream(elsewhere) << "keep me";
  fs::create_symlink(elsewhere, downloads / "linked.md");
  fs::create_symlink(h.home / "dangling-target", downloads / "dangling.md");
  // Opening a pipe for writing blocks until someone reads from it, so an export that opened the
  // target in place would hang here.
  ASSERT_EQ(::mkfifo((downloads / "pipe.md").c_str(), 0600), 0);

  for (const char* name : {"linked.md", "dangling.md", "pipe.md"}) {
    Reply r = h.call({{"filename", name}, {"contents", "fresh"}, {"openAfter", false}});
    ASSERT_TRUE(r.ok) << name << r.error.dump();
    // symlink_status looks at the entry itself. A check that follows links would also accept a
    // link to a regular file, which is the very thing to rule out.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(downloads / name))) << name;
    EXPECT_EQ(read(downloads / name), "fresh");
  }
  EXPECT_EQ(read(elsewhere), "keep me");
  // Writing through the dangling link would have created this file.
  EXPECT_FALSE(fs::exists(fs::symlink_status(h.home / "dangling-target")));
  // Nothing is left behind but the three exports.
  EXPECT_EQ(std::distance(fs::directory_iterator(downloads), fs::directory_iterator()), 3);
}

TEST(ReflectionExport, Failures) {
  {
    ExportHome h;
    // A folder of that name cannot be replaced by a file.
    fs::create_directories(h.home / "Downloads" / "taken.md" / "inside");
    // The folder is not empty, so it cannot be swapped out for a file. The error is Internal and
    // not InvalidInput, as the name itself is acceptable.
    Reply r = h.call({{"filename", "taken.md"}, {"contents", "x"}, {"openAfter", true}});
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.error["kind"], "Internal");
    EXPECT_TRUE(h.opener.calls().empty());
    // The one entry is the folder that was there before; the failed attempt left no partial file.
    EXPECT_EQ(std::distance(fs::directory_iterator(h.home / "Downloads"), fs::directory_iterator()), 1);
  }
  {
    ExportHome h;
    // Declared after h, so it overrides the HOME set there and is undone first. With no home there
    // is neither a Downloads folder nor a fallback to write to.
    ScopedEnv no_home("HOME", std::nullopt);
    Reply r = h.call({{"filename", "a.md"}, {"contents", "x"}, {"openAfter", false}});
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.error, Json({{"kind", "Internal"}, {"message", "no writable directory found"}}));
  }
}

}  // namespace
}  // namespace tess
