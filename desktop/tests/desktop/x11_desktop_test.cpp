// The X11 backends against a real X server (run inside scripts/desktop-session).
#include <gtest/gtest.h>
#include <unistd.h>
#include <csignal>
#include <sys/wait.h>
#include <spawn.h>
#include <xcb/xcb.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <thread>

#include "platform/clipboard/x11_clipboard.hpp"
#include "app/linux_desktop.hpp"
#include "platform/x11_connection.hpp"
#include "platform/foreground/x11_foreground.hpp"
#include "platform/idle/x11_idle.hpp"
#include "platform/keyboard/xtest_keyboard.hpp"
#include "platform/window_capture/xcb_window_printer.hpp"
#include "support/eventually.hpp"

namespace tess::platform {
namespace {

using namespace tess::platform::automation;
using namespace tess::platform::clipboard;
using namespace tess::platform::foreground;
using namespace tess::platform::idle;
using namespace tess::platform::keyboard;
using namespace tess::platform::window_capture;

using namespace std::chrono_literals;

// One connection for every test here. A connection opened after another closed gets the closed
// one's identifiers, so its first window has the number of a window just destroyed; a window
// manager still catching up on a busy machine then takes the old window's destruction for the new
// one's, and leaves the new window unmanaged and unmapped.
std::shared_ptr<x11::Connection> display() {
  static const std::shared_ptr<x11::Connection> shared = x11::Connection::open();
  return shared;
}

#define REQUIRE_DISPLAY()                                                  \
  auto conn = display();                                                   \
  if (!conn) GTEST_SKIP() << "no X display (run inside desktop-session)"

ClipboardFormat format(std::string name, std::string_view bytes) {
  return {name, name, 8, std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
}

TEST(X11DesktopTest, IdleTimeGrowsWhileNothingHappensAndResetsAfterAKey) {
  REQUIRE_DISPLAY();
  platform::idle::X11IdleTime idle(conn);
  platform::keyboard::XTestKeyboard keyboard(conn);
  ASSERT_TRUE(keyboard.available());
  const std::array<platform::keyboard::KeyInput, 2> shift = {{{vk::Shift, false}, {vk::Shift, true}}};
  ASSERT_TRUE(keyboard.send(shift));
  const auto before = idle.idle_ms();
  ASSERT_TRUE(before.has_value());
  // Nothing happens for half a second and more: the idle time grows by as much.
  std::optional<std::uint64_t> later;
  EXPECT_TRUE(test_support::eventually([&] {
    later = idle.idle_ms();
    return later && *later >= *before + 500;
  }));
  ASSERT_TRUE(later.has_value());
  // A key starts it again from nothing.
  ASSERT_TRUE(keyboard.send(shift));
  EXPECT_TRUE(test_support::eventually([&] {
    const auto after = idle.idle_ms();
    return after && *after < *later;
  }));
}

TEST(X11DesktopTest, KeyboardRefusesAKeyItCannotMapAndSendsNothingOfTheBatch) {
  REQUIRE_DISPLAY();
  platform::keyboard::XTestKeyboard keyboard(conn);
  const std::array<platform::keyboard::KeyInput, 2> batch = {{{vk::Control, false}, {0x7FFF, false}}};
  EXPECT_FALSE(keyboard.send(batch));
  EXPECT_EQ(platform::keyboard::keysym_of_virtual_key(vk::C), 0x63u);
  EXPECT_EQ(platform::keyboard::keysym_of_virtual_key(vk::RightShift), 0xFFE2u);
}

TEST(X11DesktopTest, ClipboardSavesEveryFormatAndPutsThemBack) {
  REQUIRE_DISPLAY();
  // The learner's application offers text and a picture.
  auto learner = X11Clipboard::open();
  ASSERT_NE(learner, nullptr);
  std::string png("\x89PNG\r\n\x1a\n", 8);
  png += std::string(300, '\0') + "pixels";
  platform::clipboard::ClipboardContent offered;
  offered.formats = {format("UTF8_STRING", "learner text"), format("image/png", png)};
  ASSERT_TRUE(learner->restore_all(offered));

  auto ours = X11Clipboard::open();
  ASSERT_NE(ours, nullptr);
  const auto seq = ours->sequence_number();
  EXPECT_EQ(ours->read_text(), "learner text");
  auto saved = ours->save_all();
  ASSERT_TRUE(saved.has_value());
  ASSERT_EQ(saved->formats.size(), 2u);
  EXPECT_EQ(saved->formats[1].name, "image/png");
  EXPECT_EQ(saved->formats[1].data, offered.formats[1].data);

  // Another copy replaces it (the sequence moves on), then the saved content goes back.
  ASSERT_TRUE(ours->write_text("copied"));
  EXPECT_TRUE(test_support::eventually([&] { return ours->sequence_number() != seq; }));
  EXPECT_TRUE(test_support::eventually([&] { return !learner->owns_selection(); }));
  EXPECT_EQ(learner->read_text(), "copied");
  ASSERT_TRUE(ours->restore_all(*saved));

  auto reader = X11Clipboard::open();
  const auto targets = reader->targets();
  // Exactly what the owner offers: a list of atoms is read at its own length.
  EXPECT_EQ(std::set<std::string>(targets.begin(), targets.end()),
            (std::set<std::string>{"TARGETS", "TIMESTAMP", "UTF8_STRING", "image/png"}));
  auto image = reader->read_format("image/png");
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->data, offered.formats[1].data);
  EXPECT_EQ(reader->read_text(), "learner text");
}

TEST(X11DesktopTest, ClipboardWithoutOwnerReadsNothing) {
  REQUIRE_DISPLAY();
  auto primary = X11Clipboard::open("TESSARINE_TEST_EMPTY_SELECTION");
  ASSERT_NE(primary, nullptr);
  EXPECT_EQ(primary->read_text(), std::nullopt);
  EXPECT_EQ(primary->save_all(), std::nullopt);
  EXPECT_TRUE(primary->targets().empty());
}

TEST(X11DesktopTest, HighlightIsReadOnlyForTheApplicationThatHoldsIt) {
  REQUIRE_DISPLAY();
  auto holder = X11Clipboard::open("PRIMARY");  // the application where the learner highlighted
  auto elsewhere = X11Clipboard::open("PRIMARY");  // another application, holding nothing
  auto highlight = X11Highlight::open();
  ASSERT_TRUE(holder && elsewhere && highlight);
  ASSERT_TRUE(holder->write_text("highlighted words"));
  EXPECT_EQ(highlight->text_in(holder->window()), "highlighted words");
  EXPECT_EQ(highlight->text_in(elsewhere->window()), std::nullopt);
  // The application ends: its highlight goes with it.
  const auto gone = holder->window();
  holder.reset();
  EXPECT_TRUE(test_support::eventually([&] { return !highlight->text_in(gone); }));
}

// A window of our own, left half red and right half blue.
struct DrawnWindow {
  xcb_connection_t* c;
  xcb_window_t window;
  DrawnWindow(x11::Connection& conn, std::int16_t x, std::int16_t y) : c(conn.get()) {
    window = xcb_generate_id(c);
    const std::uint32_t values[] = {conn.screen()->white_pixel, XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, conn.root(), x, y, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, conn.screen()->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                      values);
    const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, conn.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    const std::string title = "Drawn window";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, conn.atom("_NET_WM_NAME"), conn.atom("UTF8_STRING"), 8,
                        static_cast<std::uint32_t>(title.size()), title.data());
    xcb_map_window(c, window);
    xcb_flush(c);
  }
  void draw() {
    xcb_gcontext_t gc = xcb_generate_id(c);
    const std::uint32_t red[] = {0xFF0000};
    xcb_create_gc(c, gc, window, XCB_GC_FOREGROUND, red);
    xcb_rectangle_t left{0, 0, 100, 100};
    xcb_poly_fill_rectangle(c, window, gc, 1, &left);
    const std::uint32_t blue[] = {0x0000FF};
    xcb_change_gc(c, gc, XCB_GC_FOREGROUND, blue);
    xcb_rectangle_t right{100, 0, 100, 100};
    xcb_poly_fill_rectangle(c, window, gc, 1, &right);
    xcb_free_gc(c, gc);
    auto* r = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);  // round trip
    std::free(r);
  }
  ~DrawnWindow() {
    xcb_destroy_window(c, window);
    xcb_flush(c);
  }
};

// A terminal emulator is told by its executable and class, and, whatever its name, by the
// terminal device it (or a process it started) holds for its shell; other windows are not
// terminals.
TEST(X11DesktopTest, TerminalWindowsAreToldApart) {
  REQUIRE_DISPLAY();
  if (::access("/usr/bin/xterm", X_OK) != 0) GTEST_SKIP() << "xterm is not installed (scripts/setup)";
  X11ForegroundWindows windows(conn);
  {
    DrawnWindow drawn(*conn, 300, 200);  // a window of this test, which runs no terminal yet
    EXPECT_FALSE(windows.is_terminal(drawn.window));
    EXPECT_FALSE(holds_terminal_master(static_cast<std::uint32_t>(::getpid())));
  }
  pid_t pid = 0;
  const char* argv[] = {"xterm", "-title", "tessarine terminal test", "-e", "sleep", "120", nullptr};
  ASSERT_EQ(::posix_spawn(&pid, "/usr/bin/xterm", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  struct Reap {
    pid_t pid;
    ~Reap() {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } reap{pid};
  std::optional<WindowHandle> terminal;
  ASSERT_TRUE(test_support::eventually([&] {
    terminal = windows.foreground_window();
    return terminal && windows.window_process_id(*terminal) == static_cast<std::uint32_t>(pid);
  })) << "the xterm window never came to the front";
  EXPECT_TRUE(windows.is_terminal(*terminal));
  // The terminal device may be opened a moment after the window is shown.
  EXPECT_TRUE(test_support::eventually([&] { return holds_terminal_master(static_cast<std::uint32_t>(pid)); }));
  // Now this test runs a terminal: its own windows are an editor's with a terminal panel.
  EXPECT_TRUE(holds_terminal_master(static_cast<std::uint32_t>(::getpid())));
}

// A property holds exactly what was written: three 32-bit items are 12 bytes, a text its bytes.
TEST(X11DesktopTest, PropertiesHoldWhatWasWritten) {
  REQUIRE_DISPLAY();
  DrawnWindow w(*conn, 10, 10);
  const std::uint32_t items[] = {7, 8, 9};
  xcb_change_property(conn->get(), XCB_PROP_MODE_REPLACE, w.window, conn->atom("TESSARINE_TEST_ITEMS"), XCB_ATOM_CARDINAL,
                      32, 3, items);
  const auto p = conn->property(w.window, conn->atom("TESSARINE_TEST_ITEMS"), XCB_ATOM_CARDINAL);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->format, 32);
  ASSERT_EQ(p->data.size(), 12u);
  std::uint32_t read[3] = {};
  std::memcpy(read, p->data.data(), sizeof read);
  EXPECT_EQ(read[2], 9u);
  EXPECT_EQ(conn->text(w.window, "_NET_WM_NAME"), "Drawn window");
}

TEST(X11DesktopTest, PrinterListsThePrintsAWindowAsBgra) {
  REQUIRE_DISPLAY();
  DrawnWindow drawn(*conn, 300, 200);
  platform::window_capture::XcbWindowPrinter printer(conn);
  platform::foreground::X11ForegroundWindows foreground(conn);
  const auto pid = static_cast<std::uint32_t>(::getpid());
  // The window manager lists the new client once it has managed it.
  std::optional<platform::window_capture::TopLevelWindow> listed;
  test_support::eventually([&] {
    for (const auto& w : printer.top_level_windows())
      if (w.handle == drawn.window && w.visible) listed = w;
    return listed.has_value();
  });
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(listed->pid, pid);
  EXPECT_TRUE(foreground.is_own_window(drawn.window));
  EXPECT_EQ(foreground.window_title(drawn.window), "Drawn window");
  const auto rect = printer.window_rect(drawn.window);
  ASSERT_TRUE(rect.has_value());
  EXPECT_EQ(rect->right - rect->left, 200);
  EXPECT_EQ(rect->bottom - rect->top, 100);

  // The window manager may still expose the window (which clears it to white): draw again until
  // a print shows the drawing.
  decltype(printer.print(drawn.window, 200, 100)) pixels;
  const auto at = [&](int x, int y) {
    const auto* p = pixels->data() + (static_cast<std::size_t>(y) * 200 + x) * 4;
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  test_support::eventually([&] {
    drawn.draw();
    pixels = printer.print(drawn.window, 200, 100);
    return pixels && pixels->size() == 200u * 100u * 4u && at(10, 50) != (std::array<int, 4>{255, 255, 255, 255});
  });
  ASSERT_TRUE(pixels.has_value()) << pixels.error();
  ASSERT_EQ(pixels->size(), 200u * 100u * 4u);
  EXPECT_EQ(at(10, 50), (std::array<int, 4>{0, 0, 255, 255}));   // red as B, G, R, A
  EXPECT_EQ(at(190, 50), (std::array<int, 4>{255, 0, 0, 255}));  // blue

  // A size larger than the window is the platform's failure, not a crash.
  auto too_big = printer.print(drawn.window, 400, 400);
  EXPECT_FALSE(too_big.has_value());
  EXPECT_FALSE(printer.print(0x7FFFFFF, 10, 10).has_value());
}

TEST(X11DesktopTest, WithoutADisplayEveryServiceAnswersNothing) {
  const char* saved = std::getenv("DISPLAY");
  const std::string display = saved ? saved : "";
  ::unsetenv("DISPLAY");
  auto d = app::make_linux_desktop();
  if (!display.empty()) ::setenv("DISPLAY", display.c_str(), 1);
  EXPECT_FALSE(d.display);
  EXPECT_FALSE(d.accessibility);
  EXPECT_FALSE(d.foreground->desktop_available());
  EXPECT_EQ(d.foreground->foreground_window(), std::nullopt);
  EXPECT_EQ(d.idle->idle_ms(), std::nullopt);
  EXPECT_EQ(d.automation->create(), nullptr);
  EXPECT_EQ(d.clipboard->read_text(), std::nullopt);
  const std::array<platform::keyboard::KeyInput, 1> key = {{{vk::C, false}}};
  EXPECT_FALSE(d.keyboard->send(key));
  EXPECT_TRUE(d.printer->top_level_windows().empty());
}

}  // namespace
}  // namespace tess::platform
