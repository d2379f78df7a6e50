// Selection capture: the selection readers and the capture body that files a highlight note.

#include <gtest/gtest.h>

#include "commands/note_capture.hpp"
#include "config/prefs.hpp"
#include "config/temp_data_home.hpp"
#include "database/sessions.hpp"
#include "support/result_matchers.hpp"
#include "support/scripted_desktop.hpp"
#include "support/store_fixture.hpp"

namespace tess::commands {
namespace {

using capture::accessibility::WindowHarvest;
using platform::clipboard::ScriptedClipboard;
using test_support::ScriptedDesktop;
using platform::keyboard::ScriptedKeyboard;

// Window 1 in front (its executable `image`), with the focused element `element`; window 2
// behind it.
std::unique_ptr<ScriptedDesktop> focused_with(const std::string& element, const std::string& image = "/usr/bin/reader") {
  // `image` goes through Json::dump, so it arrives quoted and escaped, while `element` is spliced
  // in as it stands and must already be a JSON object. Its id has to be "f", the id that "focused"
  // names.
  auto d = ScriptedDesktop::from_json(R"({"foreground": 1, "focused": "f", "windows": [{"handle": 1, "pid": 3,
      "image": )" + json::Json(image).dump() + R"(, "root": {"control": "window", "children": [)" + element +
                                      R"(]}}, {"handle": 2, "pid": 4, "image": "/usr/bin/other",
      "root": {"control": "window"}}]})");
  EXPECT_TRUE(d.has_value());
  return std::move(*d);
}

// By default the focused field offers no selection and no highlight is set, so a capture falls
// through to the copy keystroke. A test scripts what that keystroke copies with
// keyboard_.copies(), or swaps desktop_ for a tree that has a selection of its own.
class SelectionCapture : public test_support::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    desktop_ = focused_with(R"({"id": "f", "control": "edit"})");  // no Text pattern
    clipboard_.set_text("learner's own clipboard");
    harvest_.app = "chrome.exe";
    harvest_.source_uri = "https://example.org/article";
  }
  // Built anew on each call because it points into the current desktop_. A test that replaces
  // desktop_ must call this again, since services made earlier would refer to the destroyed
  // desktop. The sleep adds up the time asked for and returns at once, so the tests don't really
  // wait.
  capture::accessibility::SelectionServices selection() {
    return {*desktop_, clipboard_, keyboard_, [this](std::chrono::milliseconds ms) { waited_ += ms; }, desktop_.get(),
            &highlight_};
  }
  // The harvest callback looks at window_ and harvest_ when it runs, not when the app is built, so
  // a test may change either up to the moment of capture(). With window_ false it answers that
  // there is no window to harvest, which is not an error.
  NoteCaptureApp app() {
    return {selection(),
            [this]() -> capture::accessibility::ReadResult<WindowHarvest> {
              if (!window_) return std::nullopt;
              return harvest_;
            },
            bus_, [this] { ++huds_; }, [this](const NativeToast& t) { toasts_.push_back(t); }};
  }
  Result<database::Note> capture() {
    auto a = app();
    return note_capture_selection_body(a, db());
  }

  test_support::TempDataHome home_;
  std::unique_ptr<ScriptedDesktop> desktop_;
  ScriptedClipboard clipboard_;
  // Initialised from clipboard_, so it must stay declared after it. Sharing that clipboard is how
  // a scripted copy ends up where the reader looks for it.
  ScriptedKeyboard keyboard_{clipboard_};
  platform::clipboard::ScriptedHighlight highlight_;
  // The sum of all sleeps asked for since the test began. It is not reset between captures.
  std::chrono::milliseconds waited_{0};
  WindowHarvest harvest_;
  bool window_ = true;
  events::RecordingEventBus bus_;
  int huds_ = 0;
  std::vector<NativeToast> toasts_;
};

// Each range is trimmed, blank ones are dropped and the rest are joined by a line break: three
// ranges go in, the middle one is a single space, and two lines come out.
TEST_F(SelectionCapture, TextPatternSelectionLeavesTheClipboardAlone) {
  desktop_ = focused_with(R"({"id": "f", "control": "document", "selection": ["  first range ", " ", "second"]})");
  auto text = capture::accessibility::read_selection(selection());
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "first range\nsecond");
  EXPECT_TRUE(keyboard_.batches().empty());
  // The set_text call in SetUp does not count as a write, so zero means the reader itself put
  // nothing on the clipboard.
  EXPECT_EQ(clipboard_.writes(), 0);
}

TEST_F(SelectionCapture, CopyKeystrokeFallbackRestoresTheClipboard) {
  keyboard_.copies("  copied words \n");
  auto text = capture::accessibility::read_selection(selection());
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "copied words");
  using platform::keyboard::KeyInput;
  namespace vk = platform::keyboard::vk;
  ASSERT_EQ(keyboard_.batches().size(), 1u);
  // The flag is true for a release. Both Shift keys are let go first, because a Shift still held
  // down would turn the chord into Ctrl+Shift+C. Then Control and C go down and come up in reverse
  // order, all in one batch.
  EXPECT_EQ(keyboard_.batches()[0], (std::vector<KeyInput>{{vk::Shift, true}, {vk::RightShift, true},
                                                           {vk::Control, false}, {vk::C, false},
                                                           {vk::C, true}, {vk::Control, true}}));
  EXPECT_EQ(clipboard_.text(), "learner's own clipboard");
  // Far less than the 300 ms spent when no copy arrives: the wait ends once the copied text is
  // there.
  EXPECT_EQ(waited_, std::chrono::milliseconds(5));
}

// No copy is scripted here, so the keystroke is sent and has no effect. The reader reports that as
// a success without text, and it is the capture body that turns it into InvalidInput before a
// note, an event or a clipboard write can happen.
TEST_F(SelectionCapture, IgnoredKeystrokeFailsAfterThePollsAndLeavesTheClipboardWithItsOwner) {
  auto note = capture();
  ASSERT_FALSE(note);
  EXPECT_EQ(note.error(), AppError::invalid_input("no text is selected"));
  EXPECT_EQ(waited_, std::chrono::milliseconds(300));
  // Nothing was copied: the learner's clipboard was never replaced, so it is not taken over.
  EXPECT_EQ(clipboard_.text(), "learner's own clipboard");
  EXPECT_EQ(clipboard_.writes(), 0);
  EXPECT_TRUE(bus_.events().empty());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM notes"), 0);

  // Without text on the clipboard before, nothing is put back and the copy stays.
  clipboard_.set_text(std::nullopt);
  keyboard_.copies("kept on the clipboard");
  ASSERT_TRUE(capture());
  EXPECT_EQ(clipboard_.text(), "kept on the clipboard");
  EXPECT_EQ(clipboard_.writes(), 0);
}

// Where the selection comes from, and whether a key is ever typed into the window in front.
TEST_F(SelectionCapture, TheHighlightIsReadWithoutAKeyAndNoKeyGoesIntoATerminal) {
  struct Case {
    const char* name;
    const char* image;                       // the executable of the window in front
    std::optional<platform::WindowHandle> front;  // none: no window in front
    // The window that owns the highlighted text. The highlight counts when this is the window in
    // front.
    std::optional<platform::WindowHandle> highlighted_in;
    // None means that the read succeeds and finds no text.
    std::optional<std::string> expected;
    bool keystroke;
  };
  // Rows two and four differ in the executable alone. In both the highlight belongs to window 2
  // while window 1 is in front, so it is passed over. The reader program then gets one keystroke
  // and yields "copied words", while xterm gets none and yields nothing.
  const Case cases[] = {
      {"the highlight of the window in front", "/usr/bin/reader", 1, 1, "highlighted words", false},
      {"a highlight left in another application", "/usr/bin/reader", 1, 2, "copied words", true},
      {"a terminal with a highlight", "/usr/bin/xterm", 1, 1, "highlighted words", false},
      {"a terminal without one gets no keystroke", "/usr/bin/xterm", 1, 2, std::nullopt, false},
      {"a terminal told by its server process", "/usr/libexec/gnome-terminal-server", 1, std::nullopt, std::nullopt,
       false},
      {"no window in front gets no keystroke", "/usr/bin/reader", std::nullopt, 1, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desktop_ = focused_with(R"({"id": "f", "control": "edit"})", c.image);
    desktop_->set_foreground(c.front);
    highlight_.set(c.highlighted_in, "  highlighted words \n");
    // A clipboard and keyboard for each row, so that the batch count starts at zero. The keyboard
    // is ready to copy in every row, including those that expect no key: a key typed by mistake
    // would show as "copied words" as well as in the count.
    ScriptedClipboard clipboard;
    clipboard.set_text("learner's own clipboard");
    ScriptedKeyboard keyboard{clipboard};
    keyboard.copies("copied words");
    auto services = selection();
    // The fixture's services with the row's own clipboard and keyboard put in their place.
    capture::accessibility::SelectionServices s{services.automation, clipboard, keyboard, services.sleep,
                                                services.windows, services.highlight};
    const auto text = capture::accessibility::read_selection(s);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, c.expected);
    EXPECT_EQ(keyboard.batches().size(), c.keystroke ? 1u : 0u);
    EXPECT_EQ(clipboard.text(), "learner's own clipboard");
  }
  // The tree's selection comes first: the highlight is not even asked.
  const int reads = highlight_.reads();
  desktop_ = focused_with(R"({"id": "f", "control": "document", "selection": ["from the tree"]})");
  EXPECT_EQ(capture::accessibility::read_selection(selection()).value(), "from the tree");
  EXPECT_EQ(highlight_.reads(), reads);
}

TEST_F(SelectionCapture, NoteIsTiedToTheLiveMaterialOfTheSource) {
  // The material carries the same address as harvest_.source_uri. That match is what ties the note
  // to it, since the capture is given no material id.
  auto material = database::find_or_create_material(db(), "web", "Article", "https://example.org/article", "k1");
  ASSERT_TRUE(material);
  keyboard_.copies("A highlighted sentence.");
  auto note = capture();
  ASSERT_TRUE(note) << note.error().debug();
  EXPECT_EQ(note->source_text, "A highlighted sentence.");
  EXPECT_EQ(note->material_id, material->id);
  EXPECT_EQ(note->source_uri, "https://example.org/article");
  EXPECT_FALSE(note->session_id);
  EXPECT_FALSE(note->folder_id);
  EXPECT_FALSE(note->title);
  EXPECT_FALSE(note->body_md);
  EXPECT_EQ(note->tags_json, "[]");
  EXPECT_EQ(note->concept_ids_json, "[]");
  EXPECT_TRUE(note->dirty);

  const auto events = bus_.named("note:captured");
  ASSERT_EQ(events.size(), 1u);
  // Compared as text, so the order of the keys is part of what is checked, as is "enriching" being
  // sent as false and not left out.
  EXPECT_EQ(events[0].payload, R"({"note_id":")" + note->id +
                                   R"(","source_text":"A highlighted sentence.","material_id":")" + material->id +
                                   R"(","enriching":false})");
  EXPECT_EQ(huds_, 1);
  EXPECT_TRUE(toasts_.empty());  // notifications are off by default
}

TEST_F(SelectionCapture, WithoutAMaterialOrWindowTheNoteStandsAlone) {
  keyboard_.copies("Loose words");
  // No material is stored in this test, so the lookup finds none. The address is still kept on the
  // note.
  harvest_.source_uri = "https://example.org/other";
  auto note = capture();
  ASSERT_TRUE(note);
  EXPECT_FALSE(note->material_id);
  EXPECT_EQ(note->source_uri, "https://example.org/other");
  // The key is absent from the payload, not present with a null.
  EXPECT_EQ(bus_.named("note:captured")[0].json().contains("material_id"), false);

  // The scripted copy still works for a second capture. Without a harvest the note is stored all
  // the same, just with no source.
  window_ = false;
  auto bare = capture();
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->source_uri);
}

TEST_F(SelectionCapture, ToastWhenNotificationsAreOn) {
  ASSERT_TRUE(config::Prefs::update([](config::Prefs& p) -> Status {
    p.push_enabled = true;
    return {};
  }));
  // 81 characters, one over the limit of the toast. The first 80 stay and the "b" gives way to an
  // ellipsis. A text of exactly 80 is left whole, as the check with 'y' below shows.
  const std::string long_text = std::string(80, 'a') + "b";
  keyboard_.copies(long_text);
  ASSERT_TRUE(capture());
  ASSERT_EQ(toasts_.size(), 1u);
  EXPECT_EQ(toasts_[0], (NativeToast{"\U0001F4DD Highlight captured", std::string(80, 'a') + "\u2026", "notes"}));
  EXPECT_EQ(toast_body("short"), "short");
  EXPECT_EQ(toast_body(std::string(80, 'y')), std::string(80, 'y'));
  const std::string accents = [] {
    std::string s;
    for (int i = 0; i < 81; ++i) s += "\u00e9";
    return s;
  }();
  EXPECT_EQ(toast_body(accents), accents.substr(0, 160) + "\u2026");
}

TEST_F(SelectionCapture, FailuresOfTheStoreAndTheEvent) {
  keyboard_.copies("Words");
  bus_.fail_with("bus down");
  auto note = capture();
  ASSERT_TRUE(note);  // a failed emission only warns
  EXPECT_EQ(huds_, 1);

  // With the table gone the insert itself fails. Unlike the failed event this is returned to the
  // caller, and huds_ stays at 1 because the HUD is shown after the note has been stored.
  sql("DROP TABLE notes");
  auto failed = capture();
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed, ErrorIs(ErrorKind::Database));
  EXPECT_EQ(huds_, 1);
}

}  // namespace
}  // namespace tess::commands
