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
#include <vector>

#include "platform/geometry.hpp"
#include "platform/window_handle.hpp"

namespace tess::platform::automation {

// An element of one automation object; valid while that object lives.
using Element = std::uint64_t;

// A bounding rectangle as the platform gives it, in screen pixels.
using ElementRect = platform::ScreenEdges;

// The control type ids the harvest tells apart.
namespace control_type {
inline constexpr std::int32_t Hyperlink = 0xC355;
inline constexpr std::int32_t ListItem = 0xC357;
inline constexpr std::int32_t Text = 0xC364;
inline constexpr std::int32_t DataItem = 0xC36D;
inline constexpr std::int32_t Document = 0xC36E;
}  // namespace control_type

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
  // The Text pattern's selection ranges in order, each at most `max_chars` UTF-16 units;
  // absent without the pattern.
  virtual std::optional<std::vector<std::string>> selection(Element element, std::size_t max_chars) = 0;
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
