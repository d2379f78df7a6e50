#pragma once
// A scripted desktop: a window list and each window's element tree, loaded from JSON, serving
// both the foreground queries and the automation calls, with failures on demand.
//
//   {"foreground": 1, "focused": "field",
//    "windows": [{"handle": 1, "pid": 42, "title": "Notes", "image": "C:\\Apps\\notes.exe",
//                 "root": {"control": "window", "rect": [0, 0, 800, 600], "children": [
//                   {"control": "text", "name": "Hello", "rect": [10, 10, 200, 30]},
//                   {"id": "field", "control": "edit", "value": "example.org/a",
//                    "text": "document text", "selection": ["picked"]}]}}]}
//
// A window's "rect" [left, top, right, bottom] is where the window system places it (a window
// without "root" exposes no tree and is known by that alone).
//
// Element members, all optional: "id", "control" (a name such as "text", "hyperlink",
// "listitem", "dataitem", "document", "edit", "group", "window", or a numeric id), "name",
// "role", "rect" [left, top, right, bottom], "value" (Value pattern), "text" (Text pattern
// document range), "selection" (Text pattern selection ranges; a Text pattern without "text"
// has an empty document), "runs" (the element's own text in reading order, as AT-SPI's Text
// interface gives it: strings, and elements embedded in the text, which are also the element's
// children, after any "children" given; an element with "leaf": true is a text leaf, as
// Chromium gives each piece of a text: a child in its place whose own text stands in the
// element's text as characters, not embedded; an element's text is placed on screen where its
// leaves and embedded elements stand, a string in the place of the piece before it),
// "attributes" (object attributes such as "display" and "tag"), "showing" (false: a document
// in a tab behind the one in front), "lines" (the element's own text laid out in lines, as a
// document viewer gives it: [text, left, top, right, bottom] each, or [text] for a line the
// application does not place), "children", and
// "fail": a list of the calls that fail on this element ("control", "name", "role", "rect",
// "value", "text", "runs", "children"): such a call answers absent and the read reports it as
// failed. A window without "image" is a process that cannot be
// opened; a missing "pid" is 0. A read may be given a budget of calls (limit_calls_per_read),
// past which every call fails as on a machine too busy to answer in time.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.hpp"
#include "platform/automation/automation.hpp"
#include "platform/foreground/foreground.hpp"

namespace tess::test_support {

using platform::WindowHandle;
using platform::automation::Automation;
using platform::automation::AutomationFactory;
using platform::automation::Element;
using platform::automation::ElementRect;
using platform::foreground::ForegroundWindows;
namespace control_type = platform::automation::control_type;

class ScriptedDesktop final : public ForegroundWindows, public AutomationFactory {
 public:
  // InvalidInput with the reason when the script does not have the shape above.
  static Result<std::unique_ptr<ScriptedDesktop>> from_json(std::string_view script);

  std::optional<WindowHandle> foreground_window() override;
  std::uint32_t window_process_id(WindowHandle window) override;
  std::optional<std::string> window_title(WindowHandle window) override;
  std::optional<std::string> process_image_path(std::uint32_t pid) override;
  std::optional<platform::ScreenEdges> window_rect(WindowHandle window) override;
  std::unique_ptr<Automation> create() override;
  bool desktop_available() override { return available_.load(); }
  bool available() override { return available_.load(); }

  void set_foreground(std::optional<WindowHandle> window);
  void fail_create(bool on);          // automation cannot be created
  void set_available(bool on) { available_.store(on); }  // no display and no accessibility bus
  void fail_window_element(bool on);  // element_from_window answers absent
  // Number of elements whose control type was asked for: the walks' visit count.
  std::size_t control_type_reads() const { return control_type_reads_.load(); }
  // Every call of this kind ("name", "value", ...) fails on every element while on.
  void fail_calls(const std::string& call, bool on);
  // The tree's changes are reported (as by an application's events): a change stamp that
  // moves with every `touch`. Off by default: changes are not reported.
  void report_changes(bool on) { report_changes_.store(on); }
  // Changes the name of the element with the id and reports a change.
  void set_name(const std::string& id, std::string name);
  // Moves the element with the id and everything below it by `dy` pixels, as scrolling a page
  // does, without reporting a change (browsers report none when a page scrolls).
  void scroll(const std::string& id, std::int64_t dy);
  // The same once `calls` more calls were made: the learner scrolls while a read goes on.
  void scroll_after(std::size_t calls, const std::string& id, std::int64_t dy);
  // Shows or hides the element with the id, as a viewer does with its pages when the learner
  // pages on (no change is reported).
  void set_showing(const std::string& id, bool on);
  void touch() { changes_.fetch_add(1); }
  // Each read (from one begin_read to the next) may make this many calls; the rest fail as a
  // read that ran out of its time budget does. No limit when absent.
  void limit_calls_per_read(std::optional<std::size_t> calls) { calls_per_read_ = calls; }
  // Calls the automation objects made so far.
  std::size_t calls() const { return calls_.load(); }

  struct Node {
    std::optional<std::string> id;
    std::optional<std::int32_t> control;
    std::optional<std::string> name, role, value, text;
    std::optional<std::vector<std::string>> selection;
    bool text_pattern = false;
    // The text in runs: characters (of a text leaf's, the leaf's index: they stand where it
    // stands), or the index of an embedded node.
    struct Run {
      std::string text;
      std::optional<std::size_t> node;
      std::optional<std::size_t> leaf;
    };
    std::optional<std::vector<Run>> runs;
    std::map<std::string, std::string, std::less<>> attributes;
    bool showing = true;
    std::optional<ElementRect> rect;
    std::optional<std::vector<platform::automation::TextLine>> lines;
    std::optional<std::size_t> parent;
    std::set<std::string> fails;
    std::vector<std::size_t> children;
  };
  struct Window {
    WindowHandle handle = 0;
    std::uint32_t pid = 0;
    std::optional<std::string> title, image;
    std::optional<platform::ScreenEdges> rect;
    std::optional<std::size_t> root;
  };

 private:
  friend class ScriptedAutomation;
  ScriptedDesktop() = default;
  const Window* window(WindowHandle handle) const;
  void move_when_due(std::size_t call);  // makes a pending scroll once its call is reached

  std::vector<Node> nodes_;
  std::map<std::size_t, std::size_t> next_sibling_;  // node -> its next sibling
  std::vector<Window> windows_;
  std::optional<std::size_t> focused_;
  mutable std::mutex mutex_;
  std::optional<WindowHandle> foreground_;
  bool fail_create_ = false;
  bool fail_window_element_ = false;
  std::atomic<std::size_t> control_type_reads_{0};
  std::atomic<bool> available_{true};
  std::set<std::string> failing_calls_;
  std::atomic<bool> report_changes_{false};
  struct PendingScroll {
    std::size_t at_call;
    std::string id;
    std::int64_t dy;
  };
  std::optional<PendingScroll> pending_scroll_;  // guarded by mutex_
  std::atomic<std::uint64_t> changes_{0};
  std::optional<std::size_t> calls_per_read_;
  std::atomic<std::size_t> calls_{0};
};

}  // namespace tess::test_support
