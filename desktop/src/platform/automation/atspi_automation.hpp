#pragma once
// The accessibility tree of an X11 desktop through AT-SPI2 (libatspi), in the shape the harvest
// walks: the application is found by the window's process id, its window by the ACTIVE state
// (else by title); roles map onto the control types the walk and the advert watch tell apart;
// the Text interface serves each element's own text in runs (its embedded objects given as
// elements, found through its children or the Hypertext interface), and, with embedded objects
// expanded, the document text and the selection; object attributes give the markup tag, the
// layout and the landmark (a landmark only where the element's role is one); the SHOWING state
// tells the tab in front; editable fields and documents answer the Value queries (a document with
// its address, the "DocURL" or "URI" document attribute); the Collection interface answers
// searches in one request. An element the application has not placed yet (extents of -1) has no
// rectangle.
//
// libatspi is not thread-safe: every call takes one process-wide lock, and libatspi runs on a
// main context of its own, pumped here, so that it never competes with the GUI's main loop (every
// connection it opens is served there, the direct ones to applications too, which libatspi would
// tie to the GUI's main loop); calls to applications always go over the accessibility bus, and a
// direct connection is closed as soon as it is met. Every D-Bus call has a time-out and each read an
// overall time budget; a call that fails or times out fails the read it belongs to (the next
// read starts afresh), so a hung application cannot stall a reading tick nor pass for an empty
// window. Changes of an application's tree and text are followed through its events
// (children, text and name changes, document loads, window activation): an object keeps what
// it read of the tree until its application reports a change.
#include <chrono>
#include <cstdint>
#include <memory>

#include "platform/automation/automation.hpp"
#include "platform/window_handle.hpp"

namespace tess::platform::automation {

class AtspiAutomationFactory final : public AutomationFactory {
 public:
  // `windows` tells the process and title of a window handle; it must outlive the factory.
  // `call_timeout` is libatspi's time-out per call, which the process's first factory sets for
  // the whole run; `budget` bounds each read of this factory's objects.
  explicit AtspiAutomationFactory(std::shared_ptr<platform::WindowFacts> windows,
                                  std::chrono::milliseconds call_timeout = std::chrono::milliseconds(1000),
                                  std::chrono::milliseconds budget = std::chrono::milliseconds(5000));
  // Null when the accessibility bus cannot be reached.
  std::unique_ptr<platform::automation::Automation> create() override;
  bool available() override;

 private:
  std::shared_ptr<platform::WindowFacts> windows_;
  std::chrono::milliseconds budget_;
};

// What the automation objects of this process asked of the accessibility bus so far (for tests
// and benchmarks): object-attribute fetches, elements obtained, direct connections replaced.
struct AtspiCallCounts {
  std::uint64_t attribute_fetches = 0;
  std::uint64_t elements = 0;
  std::uint64_t direct_connections_routed = 0;  // direct connections replaced by the bus
  // Of those, the ones libatspi left on the process's default main context (served by whatever
  // thread runs it, outside the lock), so that they could not be closed.
  std::uint64_t direct_connections_left_on_default = 0;
};
AtspiCallCounts atspi_call_counts();

}  // namespace tess::platform::automation
