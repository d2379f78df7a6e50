#pragma once
// The accessibility tree of the desktop, in the shape of UI Automation's content view: elements
// reached from a window or the focus, walked child by child, each with a control type, a name,
// an ARIA role, a bounding rectangle and the Value and Text patterns. Text comes back as UTF-8
// (an implementation decodes the platform's UTF-16 leniently: an unpaired surrogate becomes
// U+FFFD). Any failing call answers absent.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.hpp"
#include "platform/window_handle.hpp"

namespace tess::platform::automation {

// An element of one automation object; valid while that object lives.
using Element = std::uint64_t;

// A bounding rectangle as the platform gives it, in screen pixels.
using ElementRect = platform::ScreenEdges;

// The control type ids the harvest and the advert watch tell apart.
namespace control_type {
inline constexpr std::int32_t Button = 0xC350;
inline constexpr std::int32_t CheckBox = 0xC352;
inline constexpr std::int32_t ComboBox = 0xC353;
inline constexpr std::int32_t Edit = 0xC354;
inline constexpr std::int32_t Hyperlink = 0xC355;
inline constexpr std::int32_t ListItem = 0xC357;
inline constexpr std::int32_t Menu = 0xC359;
inline constexpr std::int32_t MenuBar = 0xC35A;
inline constexpr std::int32_t MenuItem = 0xC35B;
inline constexpr std::int32_t RadioButton = 0xC35D;
inline constexpr std::int32_t ScrollBar = 0xC35E;
inline constexpr std::int32_t Slider = 0xC35F;
inline constexpr std::int32_t Spinner = 0xC360;
inline constexpr std::int32_t Text = 0xC364;
inline constexpr std::int32_t ToolBar = 0xC365;
inline constexpr std::int32_t Group = 0xC36A;
inline constexpr std::int32_t Custom = 0xC36B;
inline constexpr std::int32_t DataItem = 0xC36D;
inline constexpr std::int32_t Document = 0xC36E;
inline constexpr std::int32_t SplitButton = 0xC36F;
inline constexpr std::int32_t Window = 0xC370;
inline constexpr std::int32_t Pane = 0xC371;
}  // namespace control_type

// A stretch of an element's text as its Text interface reads it: characters of the element's
// own, or one object embedded in the text (a link, a span of code, a paragraph of a section),
// which stands in the text as one character (U+FFFC) and is given here as its element.
struct TextRun {
  std::string text;                 // empty for an embedded object
  std::optional<Element> embedded;  // the object, or absent for characters
  friend bool operator==(const TextRun&, const TextRun&) = default;
};

// One line of an element's own text as the application lays it out, and where it stands.
struct TextLine {
  std::string text;                 // without its line break; embedded objects left out
  std::optional<ElementRect> rect;  // absent where the application does not place it
  friend bool operator==(const TextLine&, const TextLine&) = default;
};

// A stretch of an element's own text, in runs as `text_runs` gives them, and whether it reaches
// the text's start and its end.
struct TextStretch {
  std::vector<TextRun> runs;
  bool from_start = true;
  bool to_end = true;
  friend bool operator==(const TextStretch&, const TextStretch&) = default;
};

// What a search of the tree looks for, in one request where the platform can search.
enum class Search {
  Documents,  // document elements (a page, a document viewer's document)
  Fields,     // editable fields (an address bar)
  Landmarks,  // elements that may carry a landmark role (main, article, navigation ...)
  Pages,      // elements that may be a document viewer's pages (pages, and regions: a PDF's page in a browser)
};

class Automation {
 public:
  virtual ~Automation() = default;
  virtual std::optional<Element> element_from_window(WindowHandle window) = 0;
  virtual std::optional<Element> focused_element() = 0;
  // Content-view navigation.
  virtual std::optional<Element> first_child(Element element) = 0;
  virtual std::optional<Element> next_sibling(Element element) = 0;

  virtual std::optional<std::int32_t> control_type(Element element) = 0;
  virtual std::optional<std::string> name(Element element) = 0;
  virtual std::optional<std::string> aria_role(Element element) = 0;
  virtual std::optional<ElementRect> bounding_rect(Element element) = 0;
  // The Value pattern's current value; absent without the pattern.
  virtual std::optional<std::string> value(Element element) = 0;
  // The Text pattern's document range, at most `max_chars` UTF-16 units; absent without the pattern.
  virtual std::optional<std::string> document_text(Element element, std::size_t max_chars) = 0;
  // The element's own text in reading order, at most `max_chars` characters, with each embedded
  // object given as its element (neither expanded nor read); absent where the element has no
  // text of its own to offer (no Text interface), as in a tree whose text lies in names alone.
  virtual std::optional<std::vector<TextRun>> text_runs(Element, std::size_t /*max_chars*/) { return std::nullopt; }
  // The stretch of the element's own text whose characters stand on screen between the heights
  // `top` and `bottom` (screen pixels), at most `max_chars` characters from its first: how a text
  // longer than one read takes (a long page whose text stands in one element) is read where the
  // learner is. Absent without a text of its own or where its characters are not placed.
  virtual std::optional<TextStretch> text_stretch(Element, double /*top*/, double /*bottom*/, std::size_t /*max_chars*/) {
    return std::nullopt;
  }
  // The element's own text cut at its line breaks, at most `max_chars` characters, each line with
  // its rectangle on screen: how a document viewer's page or paragraph is laid out. Absent where
  // the element has no text of its own.
  virtual std::optional<std::vector<TextLine>> text_lines(Element, std::size_t /*max_chars*/) { return std::nullopt; }
  // An attribute the application gives the element ("tag": the markup element, "display": how it
  // is laid out, "inline", "block", "list-item" ...); absent when it gives none.
  virtual std::optional<std::string> attribute(Element, std::string_view /*key*/) { return std::nullopt; }
  // False for an element the application does not show (a document in a tab behind the one in
  // front, a collapsed part); true where the platform cannot tell.
  virtual bool showing(Element) { return true; }
  // The Text pattern's selection ranges in order, each at most `max_chars` UTF-16 units;
  // absent without the pattern.
  virtual std::optional<std::vector<std::string>> selection(Element element, std::size_t max_chars) = 0;

  // --- One read ------------------------------------------------------------------------------
  // A call that fails answers absent, like a missing value; the reader asks `failure` before it
  // trusts what it read. `begin_read` starts a read: the time budget starts again and the
  // failures of earlier reads are forgotten, so one failed call never spoils the object.
  virtual void begin_read() {}
  // The first call of this read that failed or timed out, as "<method>: <reason>".
  virtual std::optional<std::string> failure() const { return std::nullopt; }

  // --- Changes ---------------------------------------------------------------------------------
  // A counter that moves whenever the application of `element` reports a change of its tree or
  // its text (children added or removed, a text or a name changed, a document loaded, a window
  // activated) and the cached answers of this object were dropped for it. Absent when the
  // application's changes are not reported: then anything may have changed since any read.
  virtual std::optional<std::uint64_t> change_stamp(Element) { return std::nullopt; }
  // Drops what this object remembered of the tree, so that the next calls ask afresh (a read
  // that must look again although no change was reported).
  virtual void forget_tree() {}

  // --- Searches and states -----------------------------------------------------------------------
  // The elements below `start` (itself included) that the search looks for, in tree order (the
  // order of a depth-first walk), at most `limit` of them, in one request. Absent when the
  // platform cannot search: the caller walks instead.
  virtual std::optional<std::vector<Element>> find_all(Element, Search, std::size_t) { return std::nullopt; }
  // The element's parent; absent at the top or when unknown.
  virtual std::optional<Element> parent(Element) { return std::nullopt; }
  // The element is busy (a document still loading).
  virtual bool busy(Element) { return false; }
  // The number of the element's children; absent when it cannot be read.
  virtual std::optional<std::size_t> child_count(Element element) {
    std::size_t n = 0;
    for (auto c = first_child(element); c; c = next_sibling(*c)) ++n;
    return n;
  }
};

// Creates one automation object for the calling thread (joining its multithreaded apartment
// where the platform has one); null when automation is unavailable.
class AutomationFactory {
 public:
  virtual ~AutomationFactory() = default;
  virtual std::unique_ptr<Automation> create() = 0;
  // False when the platform has no accessibility service to reach (no accessibility bus).
  virtual bool available() { return true; }
};

}  // namespace tess::platform::automation
