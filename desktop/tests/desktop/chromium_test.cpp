// The AT-SPI, foreground, selection and window-printing backends reading a real application:
// Debian's chromium showing a local article (run inside scripts/desktop-session --wm).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fcntl.h>

#include <atomic>
#include <fstream>
#include <thread>

#include <glib.h>

#include "capture/accessibility/assemble.hpp"
#include "capture/accessibility/harvest.hpp"
#include "capture/accessibility/selection.hpp"
#include "capture/ocr/backend.hpp"
#include "platform/automation/atspi_automation.hpp"
#include "platform/clipboard/x11_clipboard.hpp"
#include "platform/x11_connection.hpp"
#include "platform/foreground/x11_foreground.hpp"
#include "platform/keyboard/xtest_keyboard.hpp"
#include "platform/ocr/ocr_engine.hpp"
#include "platform/window_capture/xcb_window_printer.hpp"
#include "desktop/chromium_window.hpp"
#include "media/ads/player_watch.hpp"

extern char** environ;

namespace tess::platform {
namespace {

using namespace tess::platform::automation;
using namespace tess::platform::clipboard;
using namespace tess::platform::foreground;
using namespace tess::platform::keyboard;
using namespace tess::platform::window_capture;

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kChromium = "/usr/bin/chromium";
constexpr const char* kFirst = "The tides of the North Sea follow the moon with a patience that sailors have long admired.";
constexpr const char* kLinked = "Twice a day the water rises along the coast and falls again.";

const char* kArticle = R"(<!doctype html><html><head><meta charset="utf-8"><title>Tides of the North Sea</title>
<style>body{background:#fff;color:#000;font-family:sans-serif;margin:40px}
h1{font-size:56px}p{font-size:28px;line-height:1.4}</style></head><body>
<nav><a href="#a">Home</a> <a href="#b">Archive</a>
<div role="menu"><div role="menuitem">Skip ad</div></div> <label><input type="radio" name="q"> Skip intro</label>
<button aria-haspopup="menu">Skip options</button></nav>
<main><article>
<h1 id="title">Tides of the North Sea</h1>
<p id="first">The tides of the North Sea follow the moon with a patience that sailors have long admired.</p>
<p id="second">Twice a day the water rises <a href="#x">along the coast</a> and falls again.</p>
</article></main>
</body></html>
)";

int run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class AutomationOff final : public AutomationFactory {
 public:
  std::unique_ptr<Automation> create() override { return nullptr; }
};

class ChromiumTest : public ::testing::Test {
 protected:
  static inline std::shared_ptr<x11::Connection> conn;
  static inline std::shared_ptr<platform::foreground::X11ForegroundWindows> foreground;
  static inline pid_t browser = 0;
  static inline fs::path dir;
  static inline std::optional<WindowHandle> window;
  static inline std::string skip_reason;

  static void SetUpTestSuite() {
    conn = x11::Connection::open();
    if (!conn) {
      skip_reason = "no X display (run inside desktop-session)";
      return;
    }
    if (!fs::exists(kChromium)) {
      skip_reason = "chromium is not installed";
      return;
    }
    foreground = std::make_shared<platform::foreground::X11ForegroundWindows>(conn);
    dir = fs::temp_directory_path() / ("tessarine-chromium-" + std::to_string(::getpid()));
    fs::create_directories(dir / "profile");
    std::ofstream(dir / "article.html") << kArticle;
    std::vector<std::string> args = {kChromium,
                                     "--no-sandbox",
                                     "--force-renderer-accessibility",
                                     "--user-data-dir=" + (dir / "profile").string(),
                                     "--no-first-run", "--password-store=basic",
                                     "--no-default-browser-check",
                                     "--disable-gpu",
                                     "--disable-extensions",
                                     "--window-position=0,0",
                                     "--window-size=1280,900",
                                     "file://" + (dir / "article.html").string()};
    browser = test_support::spawn_quiet(std::move(args), kChromium);
    if (browser == 0) {
      skip_reason = "chromium could not be started";
      return;
    }
    // The page is up when the active window carries its title.
    window = test_support::wait_for_foreground(*foreground, "Tides of the North Sea", test_support::kPatience);
    if (!window) skip_reason = "chromium did not show the article";
  }

  static void TearDownTestSuite() {
    if (browser > 0) {
      ::kill(browser, SIGCONT);
      ::kill(browser, SIGTERM);
      int status = 0;
      for (int i = 0; i < 50; ++i) {
        if (waitpid(browser, &status, WNOHANG) == browser) {
          browser = 0;
          break;
        }
        std::this_thread::sleep_for(100ms);
      }
      if (browser > 0) {
        ::kill(browser, SIGKILL);
        waitpid(browser, &status, 0);
      }
    }
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
    foreground.reset();
    conn.reset();
  }

  void SetUp() override {
    if (!skip_reason.empty()) GTEST_SKIP() << skip_reason;
  }

  std::shared_ptr<platform::automation::AtspiAutomationFactory> atspi() { return std::make_shared<platform::automation::AtspiAutomationFactory>(foreground); }

  capture::accessibility::WindowHarvest harvest() {
    auto factory = atspi();
    capture::accessibility::HarvestServices services{*foreground, *factory};
    // The renderer publishes the page's tree shortly after the window appears.
    capture::accessibility::WindowHarvest found;
    const bool harvested = test_support::eventually(
        [&] {
          auto h = capture::accessibility::harvest_foreground(services);
          if (!h || !*h || (*h)->blocks.empty()) return false;
          found = **h;
          return true;
        },
        test_support::kPatience, 250ms);
    if (!harvested) ADD_FAILURE() << "no blocks harvested";
    return found;
  }

  // Selects the paragraph whose text is `text` with a triple click at its middle.
  void select_paragraph(const capture::accessibility::WindowHarvest& h, std::string_view text) {
    for (const auto& b : h.blocks) {
      if (b.text != text || !b.frame || !h.root_rect) continue;
      const double x = h.root_rect->x + (b.frame->x + b.frame->width / 2) * h.root_rect->width;
      const double y = h.root_rect->y + (b.frame->y + b.frame->height / 2) * h.root_rect->height;
      ASSERT_EQ(run({"xdotool", "mousemove", std::to_string(static_cast<int>(x)), std::to_string(static_cast<int>(y)),
                     "click", "--repeat", "3", "--delay", "80", "1"}),
                0);
      return;
    }
    FAIL() << "no block with frame for " << text;
  }
};

TEST_F(ChromiumTest, ForegroundNamesTheBrowserWindowProcessAndExecutable) {
  EXPECT_EQ(foreground->window_process_id(*window), static_cast<std::uint32_t>(browser));
  const auto image = foreground->process_image_path(static_cast<std::uint32_t>(browser));
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(capture::accessibility::app_name_of_image(*image), "chromium");
  const auto klass = foreground->window_class(*window);
  ASSERT_TRUE(klass.has_value());
  EXPECT_NE(klass->name.find("hromium"), std::string::npos) << klass->name;
  const auto geometry = foreground->window_geometry(*window);
  ASSERT_TRUE(geometry.has_value());
  EXPECT_GT(geometry->width, 600u);
  EXPECT_FALSE(foreground->is_own_window(*window));
}

TEST_F(ChromiumTest, HarvestReadsTheArticleAndNotTheNavigation) {
  const auto h = harvest();
  EXPECT_EQ(h.pid, static_cast<std::uint32_t>(browser));
  EXPECT_EQ(h.app, "chromium");
  ASSERT_TRUE(h.root_rect.has_value());
  std::vector<std::string> texts;
  for (const auto& b : h.blocks) texts.push_back(b.text);
  ASSERT_GE(h.blocks.size(), 3u) << h.text;
  EXPECT_EQ(h.blocks[0].text, "Tides of the North Sea");
  EXPECT_EQ(h.blocks[0].kind, capture::accessibility::BlockKind::Heading);
  EXPECT_EQ(h.blocks[1].text, kFirst);
  EXPECT_EQ(h.blocks[1].link_chars, 0u);
  // The inline link stays inside its paragraph and its characters are counted.
  EXPECT_EQ(h.blocks[2].text, kLinked);
  EXPECT_EQ(h.blocks[2].link_chars, std::string("along the coast").size());
  EXPECT_EQ(h.text.find("Archive"), std::string::npos);
  ASSERT_TRUE(h.blocks[1].frame.has_value());
  EXPECT_GT(h.blocks[1].frame->width, 0.1f);
}

// In the application the GUI thread runs the process's default GLib main loop. libatspi ties its
// direct connections to applications to that loop: a reply that thread picked up never reached
// the reading thread (reads timed out, "timeout from dbind"), and the application's answer with
// its whole tree, taken there, filled libatspi's tables while the reading thread read them (now
// and then a crash in a later read). Reads go over the accessibility bus, and the direct
// connection is served and closed on the reading side's own loop, whatever else runs the default
// one.
TEST_F(ChromiumTest, ReadsAnswerWhileAnotherThreadRunsTheDefaultMainLoop) {
  std::atomic<bool> stop{false};
  std::thread gui([&] {
    while (!stop.load()) g_main_context_iteration(nullptr, TRUE);
  });
  auto factory = atspi();
  capture::accessibility::HarvestServices services{*foreground, *factory};
  int failures = 0, empty = 0;
  std::string last_error;
  for (int i = 0; i < 40; ++i) {
    auto h = capture::accessibility::harvest_foreground(services);
    if (!h) {
      ++failures;
      last_error = h.error().display();
    } else if (!*h || (*h)->text.find("follow the moon") == std::string::npos) {
      ++empty;
    }
  }
  stop = true;
  g_main_context_wakeup(nullptr);
  gui.join();
  EXPECT_EQ(failures, 0) << last_error;
  EXPECT_EQ(empty, 0);
  // The browser offered its direct connection, and the reads did not take it; it never was the
  // default loop's to serve.
  const auto counts = platform::automation::atspi_call_counts();
  EXPECT_GT(counts.direct_connections_routed, 0u);
  EXPECT_EQ(counts.direct_connections_left_on_default, 0u);
}

// What the advert watch looks for: menu items, radio buttons and buttons that open a menu have
// control types of their own (they used to fall to "custom").
TEST_F(ChromiumTest, MenuItemsRadioButtonsAndSplitButtonsAreToldApart) {
  harvest();  // the page's tree is there
  auto factory = atspi();
  auto a = factory->create();
  ASSERT_NE(a, nullptr);
  const auto root = a->element_from_window(*window);
  ASSERT_TRUE(root.has_value());
  const auto named = [&](std::string_view name) {
    return capture::accessibility::find_element(*a, *root, [&](Element e) { return a->name(e).value_or("") == name; });
  };
  const struct {
    const char* name;
    std::int32_t control;
  } cases[] = {{"Skip ad", control_type::MenuItem}, {"Skip intro", control_type::RadioButton}};
  for (const auto& c : cases) {
    const auto e = named(c.name);
    ASSERT_TRUE(e.has_value()) << c.name;
    EXPECT_EQ(a->control_type(*e), c.control) << c.name;
  }
  // A button that opens a menu is a split button where the toolkit says so, else a button.
  const auto options = named("Skip options");
  ASSERT_TRUE(options.has_value());
  EXPECT_TRUE(a->control_type(*options) == control_type::SplitButton || a->control_type(*options) == control_type::Button);
  // And the advert watch, looking at the window, sees the skip control in the menu item.
  std::size_t visited = 0;
  EXPECT_TRUE(media::ads::find_player_advert(*a, *root, 0, visited, false));
}

TEST_F(ChromiumTest, DocumentTellsItsAddress) {
  auto factory = atspi();
  auto a = factory->create();
  ASSERT_NE(a, nullptr);
  const auto root = a->element_from_window(*window);
  ASSERT_TRUE(root.has_value());
  const auto doc = capture::accessibility::find_element(*a, *root, [&](Element e) { return a->control_type(e) == control_type::Document; });
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(a->value(*doc), "file://" + (dir / "article.html").string());
  const auto text = a->document_text(*doc, 16384);
  ASSERT_TRUE(text.has_value());
  EXPECT_NE(text->find("along the coast and falls"), std::string::npos) << *text;
  // Its paragraphs apart, as a flat text tells them apart (the fallback of a page whose walk finds
  // no blocks is cut into paragraphs there).
  EXPECT_NE(text->find(std::string("Tides of the North Sea\n\n") + kFirst + "\n\n" + kLinked), std::string::npos) << *text;
}

TEST_F(ChromiumTest, SelectionIsReadThroughAccessibilityTheHighlightAndTheCopyKeystroke) {
  const auto h = harvest();
  select_paragraph(h, kFirst);

  auto factory = atspi();
  auto clipboard = X11Clipboard::open();
  ASSERT_NE(clipboard, nullptr);
  platform::keyboard::XTestKeyboard keyboard(conn);
  capture::accessibility::SelectionServices through_tree{*factory, *clipboard, keyboard, {}};
  // The browser takes the clicks in its own time: read until the selection is there.
  std::optional<std::string> selected;
  EXPECT_TRUE(test_support::eventually([&] {
    auto r = capture::accessibility::read_selection(through_tree);
    selected = r ? *r : std::nullopt;
    return selected == kFirst;
  }));
  EXPECT_EQ(selected.value_or(""), kFirst);

  // The learner's clipboard: a text and a picture, from another application.
  auto learner = X11Clipboard::open();
  std::string png("\x89PNG\r\n\x1a\nlearner picture", 23);
  platform::clipboard::ClipboardContent offered;
  offered.formats = {{"UTF8_STRING", "UTF8_STRING", 8, {'m', 'i', 'n', 'e'}},
                     {"image/png", "image/png", 8, std::vector<std::uint8_t>(png.begin(), png.end())}};
  ASSERT_TRUE(learner->restore_all(offered));

  AutomationOff off;
  auto reader = X11Clipboard::open();
  auto learners_clipboard_is_back = [&] {
    EXPECT_EQ(reader->read_text(), "mine");
    const auto image = reader->read_format("image/png");
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->data, offered.formats[1].data);
  };

  // Without the tree, the browser's own highlight (PRIMARY), read without a key: the clipboard
  // stays with the application that owns it.
  auto highlight = platform::clipboard::X11Highlight::open();
  ASSERT_NE(highlight, nullptr);
  capture::accessibility::SelectionServices through_highlight{off, *clipboard, keyboard, {}, foreground.get(),
                                                              highlight.get()};
  const auto highlighted = capture::accessibility::read_selection(through_highlight);
  ASSERT_TRUE(highlighted.has_value());
  EXPECT_EQ(highlighted->value_or(""), kFirst);
  EXPECT_TRUE(learner->owns_selection());
  learners_clipboard_is_back();

  // Without either, the copy keystroke; the learner's clipboard is put back.
  capture::accessibility::SelectionServices through_copy{off, *clipboard, keyboard, {}, foreground.get()};
  const auto copied = capture::accessibility::read_selection(through_copy);
  ASSERT_TRUE(copied.has_value());
  EXPECT_EQ(copied->value_or(""), kFirst);
  learners_clipboard_is_back();
}

#ifdef TESSARINE_TEST_HAVE_TESSERACT
TEST_F(ChromiumTest, PrintedWindowIsReadByRecognition) {
  const auto h = harvest();
  ASSERT_TRUE(h.root_rect.has_value());
  capture::ocr::PlatformOcrBackend backend(std::make_shared<platform::ocr::TesseractEngine>(), std::make_shared<platform::window_capture::XcbWindowPrinter>(conn));
  // The whole window, in screen pixels.
  capture::ocr::ScreenRect region{h.root_rect->x, h.root_rect->y, h.root_rect->width, h.root_rect->height};
  // The first capture has the X server keep the window's own picture (nothing is read yet: the
  // browser repaints what was covered); the next one recognises it.
  auto first = backend.capture_window_region(static_cast<std::uint32_t>(browser), region, std::nullopt);
  ASSERT_TRUE(first.has_value()) << first.error().display();
  capture::ocr::CaptureResult capture = std::optional<capture::ocr::WindowCapture>{};
  test_support::eventually(
      [&] {
        capture = backend.capture_window_region(static_cast<std::uint32_t>(browser), region, std::nullopt);
        return !capture || (*capture && (*capture)->recognized &&
                            (*capture)->recognized->text.find("follow the moon") != std::string::npos);
      });
  ASSERT_TRUE(capture.has_value()) << capture.error().display();
  ASSERT_TRUE(capture->has_value());
  ASSERT_TRUE((*capture)->recognized.has_value());
  const auto* frame = &*(*capture)->recognized;
  EXPECT_NE(frame->text.find("Tides of the North Sea"), std::string::npos) << frame->text;
  EXPECT_NE(frame->text.find("follow the moon"), std::string::npos) << frame->text;
  // The same pixels again: nothing to recognise. A busy browser may still be painting (a caret,
  // a scroll bar fading): a capture that recognises pixels that changed hands on their
  // fingerprint, until the window holds still and the same pixels give nothing.
  std::uint64_t last = frame->fingerprint;
  capture::ocr::CaptureResult again = std::optional<capture::ocr::WindowCapture>{};
  const bool settled = test_support::eventually(
      [&] {
        again = backend.capture_window_region(static_cast<std::uint32_t>(browser), region, last);
        if (!again || !*again) return true;
        if (!(*again)->recognized) return true;
        last = (*again)->recognized->fingerprint;
        return false;
      },
      test_support::kPatience, 100ms);
  ASSERT_TRUE(again.has_value()) << again.error().display();
  ASSERT_TRUE(again->has_value());
  EXPECT_TRUE(settled);
  EXPECT_FALSE((*again)->recognized.has_value());
}
#endif

TEST_F(ChromiumTest, AHungApplicationDoesNotStallTheHarvest) {
  auto factory = std::make_shared<platform::automation::AtspiAutomationFactory>(foreground, 300ms, 2000ms);
  capture::accessibility::HarvestServices services{*foreground, *factory};
  // How long it takes to give up is bench_desktop's BM_AtspiHarvestStoppedBrowser; here, that it does.
  ASSERT_EQ(::kill(browser, SIGSTOP), 0);
  const auto h = capture::accessibility::harvest_foreground(services);
  ::kill(browser, SIGCONT);
  // A call that timed out fails the read: it is never taken for an empty window.
  ASSERT_FALSE(h.has_value()) << "the stopped browser's read was taken for " << (h && *h ? (*h)->blocks.size() : 0u)
                              << " blocks";
  EXPECT_EQ(h.error().kind, capture::accessibility::AccessibilityError::Kind::Other);
  EXPECT_FALSE(h.error().text.empty());
  // The next read, with the browser answering again, reads the page.
  const auto again = capture::accessibility::harvest_foreground(services);
  ASSERT_TRUE(again && *again) << (again ? "" : again.error().display());
  EXPECT_NE((*again)->text.find("follow the moon"), std::string::npos);
}

}  // namespace
}  // namespace tess::platform
