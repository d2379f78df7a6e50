// The harvest reading a PDF in real document viewers through the AT-SPI backend: Debian's evince,
// firefox-esr's PDF viewer and chromium's, each showing glpk's reference manual opened at page 27
// and paged with Page Down (run inside scripts/desktop-session --wm). What is read is the pages on
// screen: never the manual's title page, never the viewer's outline or thumbnails, and the next
// pages once the learner pages on. evince also shows bash's manual, whose tables it gives with
// their cells glued together.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "capture/accessibility/harvest.hpp"
#include "config/prefs.hpp"
#include "desktop/chromium_window.hpp"
#include "platform/automation/atspi_automation.hpp"
#include "platform/foreground/x11_foreground.hpp"
#include "platform/x11_connection.hpp"
#include "support/eventually.hpp"

namespace tess::capture::accessibility {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kManual = "/usr/share/doc/glpk-doc/glpk.pdf";
// A line of each page, as every viewer gives its text.
constexpr const char* kPage27 = "retrieve number of columns";
constexpr const char* kPage29 = "retrieve column upper bound";
constexpr const char* kTitlePage = "Reference Manual";

struct Viewer {
  std::string name;
  std::vector<std::string> args;  // the page to open is appended
};

// A viewer showing a document, and the harvest's reads of it.
class ViewerShowing : public ::testing::Test {
 protected:
  void show(const Viewer& viewer, const char* document) {
    if (!fs::exists(document)) GTEST_SKIP() << document << " is not installed (scripts/setup)";
    conn_ = platform::x11::Connection::open();
    if (!conn_) GTEST_SKIP() << "no X display (run inside scripts/desktop-session --wm)";
    foreground_ = std::make_shared<platform::foreground::X11ForegroundWindows>(conn_);
    profile_ = fs::temp_directory_path() / ("viewer-" + std::to_string(::getpid()) + "-" + viewer.name);
    fs::create_directories(profile_);
    auto args = viewer.args;
    // The profile goes to a directory of its own ("--user-data-dir=PROFILE" too), never the
    // directory the test runs in.
    for (auto& a : args)
      if (auto at = a.find("PROFILE"); at != std::string::npos) a.replace(at, 7, profile_.string());
    pid_ = test_support::spawn_quiet(args);
    ASSERT_NE(pid_, 0) << viewer.name << " could not start";
  }
  void TearDown() override {
    harvester_.reset();
    factory_.reset();
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(profile_, ec);
  }

  // The viewer's window in front, and its text as the harvest reads it (one harvest for the
  // test, kept from read to read).
  std::string read() {
    if (!harvester_) {
      factory_ = std::make_unique<platform::automation::AtspiAutomationFactory>(foreground_);
      harvester_ = std::make_unique<ForegroundHarvester>(HarvestServices{*foreground_, *factory_});
    }
    if (auto w = foreground_->foreground_window(); !w || foreground_->window_process_id(*w) != static_cast<std::uint32_t>(pid_))
      for (const auto& candidate : windows_of_viewer()) test_support::activate(candidate);
    auto r = harvester_->harvest(config::Prefs{});
    if (!r || !*r) return {};
    last_ = (*r)->text;
    return last_;
  }
  // Reads until the text read holds `wanted`; false when it does not within two minutes.
  bool read_until(std::string_view wanted) {
    return test_support::eventually([&] { return read().find(wanted) != std::string::npos; }, 120s, 200ms);
  }
  std::vector<platform::WindowHandle> windows_of_viewer() {
    std::vector<platform::WindowHandle> out;
    for (const std::string& line : lines_of({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid_)}))
      out.push_back(std::stoull(line));
    return out;
  }
  static std::vector<std::string> lines_of(std::vector<std::string> args) {
    std::vector<std::string> out;
    std::string cmd;
    for (const auto& a : args) cmd += a + ' ';
    if (FILE* p = popen(cmd.c_str(), "r")) {
      char buf[256];
      while (fgets(buf, sizeof buf, p)) {
        std::string s(buf);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        if (!s.empty()) out.push_back(s);
      }
      pclose(p);
    }
    return out;
  }

  std::shared_ptr<platform::x11::Connection> conn_;
  std::shared_ptr<platform::foreground::X11ForegroundWindows> foreground_;
  std::unique_ptr<platform::automation::AtspiAutomationFactory> factory_;
  std::unique_ptr<ForegroundHarvester> harvester_;
  fs::path profile_;
  pid_t pid_ = 0;
  std::string last_;
};

class DocumentViewerTest : public ViewerShowing, public ::testing::WithParamInterface<Viewer> {
 protected:
  void SetUp() override { show(GetParam(), kManual); }
};

TEST_P(DocumentViewerTest, ReadsThePagesOnScreenAndNotTheViewer) {
  ASSERT_TRUE(read_until(kPage27)) << GetParam().name << " read: " << last_;
  for (const char* never : {kTitlePage, "Basic API Routines", "Document outline", "Thumbnail", "1 2 3 4 5"})
    EXPECT_EQ(last_.find(never), std::string::npos) << never << " in: " << last_;
  // A browser's PDF viewer takes Page Down once the document has the keyboard: a click on the
  // grey beside the page gives it, as a learner's first click does.
  if (GetParam().name != "evince")
    for (const auto w : windows_of_viewer())
      test_support::run_program({"xdotool", "mousemove", "--window", std::to_string(w), "1220", "500", "click", "1"});
  // Paged on towards page 29: after each Page Down the read follows the page (its text changes),
  // until page 29 is read.
  bool reached = false;
  for (int press = 0; press < 8 && !reached; ++press) {
    const std::string before = last_;
    test_support::run_program({"xdotool", "key", "Next"});
    test_support::eventually([&] { return read() != before; }, 60s, 200ms);
    reached = last_.find(kPage29) != std::string::npos;
    EXPECT_EQ(last_.find(kTitlePage), std::string::npos) << last_;
  }
  EXPECT_TRUE(reached) << GetParam().name << " read: " << last_;
}

INSTANTIATE_TEST_SUITE_P(
    Viewers, DocumentViewerTest,
    ::testing::Values(
        Viewer{"evince", {"evince", "--page-index=27", kManual}},
        Viewer{"firefox", {"/usr/bin/firefox-esr", "--no-remote", "--new-instance", "--profile", "PROFILE", "-width", "1280",
                           "-height", "1000", std::string("file://") + kManual + "#page=27"}},
        Viewer{"chromium", {test_support::kChromiumPath, "--no-sandbox", "--force-renderer-accessibility",
                            "--user-data-dir=PROFILE", "--no-first-run", "--password-store=basic",
                            "--no-default-browser-check", "--disable-gpu", "--window-position=0,0",
                            "--window-size=1280,1000", std::string("file://") + kManual + "#page=27"}}),
    [](const auto& info) { return info.param.name; });

// evince's text of a table row holds its cells with nothing between them ("-aEach variable" in
// bash's manual, the options of `set`): where the characters stand tells them apart.
TEST_F(ViewerShowing, EvinceTableCellsAreReadApart) {
  constexpr const char* kBashManual = "/usr/share/doc/bash/bashref.pdf";
  show(Viewer{"evince-table", {"evince", "--page-index=73", kBashManual}}, kBashManual);
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_TRUE(read_until("The Set Builtin")) << "evince read: " << last_;
  for (const char* apart : {"-a Each variable or function", "-b Cause the status", "-e Exit immediately"})
    EXPECT_NE(last_.find(apart), std::string::npos) << apart << " not in: " << last_;
  for (const char* glued : {"-aEach", "-bCause", "-eExit"}) EXPECT_EQ(last_.find(glued), std::string::npos) << last_;
}

// evince gives a page's text in compatibility form ("…" as "...") while its offsets count the
// page's own characters: lines placed by counting the text's characters drift across the next
// ones, and the page's last lines were read as one row with its foot and its first list.
TEST_F(ViewerShowing, EvinceLinesStandWhereThePageShowsThem) {
  constexpr const char* kReference = "/usr/share/debian-reference/debian-reference.en.pdf";
  show(Viewer{"evince-lines", {"evince", "--page-index=121", kReference}}, kReference);
  if (IsSkipped() || HasFatalFailure()) return;
  constexpr const char* kLastLine = "See Section 9.4.15 for restricting the kernel secure attention key (SAK) feature.";
  ASSERT_TRUE(read_until(kLastLine)) << "evince read: " << last_;
  // The page's last line is a paragraph of its own, and the list after the ellipsis stays a list.
  const auto at = last_.find(kLastLine);
  const auto end = at + std::string_view(kLastLine).size();
  EXPECT_TRUE(end == last_.size() || last_[end] == '\n') << last_.substr(at, 200);
  EXPECT_NE(last_.find("\n3. Mount root partition with read/write access."), std::string::npos) << last_;
}

}  // namespace
}  // namespace tess::capture::accessibility
