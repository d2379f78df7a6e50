#pragma once
// The X11 CLIPBOARD selection. Reading converts the selection into a property of a hidden window
// of our own (INCR transfers included); writing, or putting saved content back, makes that
// window the selection's owner, and a small thread serves every format it offers until another
// application takes the selection over. The sequence number counts ownership changes, as the
// XFixes extension reports them.

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/clipboard/clipboard.hpp"
#include "platform/x11_connection.hpp"

namespace tess::platform::clipboard {

class X11Clipboard final : public Clipboard {
 public:
  // Null when there is no display to connect to. `selection` is "CLIPBOARD" unless a test
  // wants "PRIMARY".
  static std::unique_ptr<X11Clipboard> open(std::string selection = "CLIPBOARD");
  ~X11Clipboard() override;

  std::uint32_t sequence_number() override;
  std::optional<std::string> read_text() override;
  bool write_text(std::string_view text) override;
  std::optional<platform::clipboard::ClipboardContent> save_all() override;
  bool restore_all(const ClipboardContent& content) override;

  // The names of the formats the current owner offers; empty when there is no owner.
  std::vector<std::string> targets();
  // One format's data; absent when the owner does not give it in time.
  std::optional<platform::clipboard::ClipboardFormat> read_format(const std::string& name);
  // Whether this clipboard's window owns the selection now.
  bool owns_selection();
  // Whether the selection's owner now is a window of the X client that created `window` (one
  // connection: an application's windows and its hidden selection window share its id range).
  bool owned_by_client_of(std::uint32_t window);
  // The hidden window through which this clipboard converts and owns the selection.
  std::uint32_t window() const { return window_; }

  // How long a conversion may take before the owner counts as not answering.
  static constexpr std::chrono::milliseconds kConvertTimeout{1000};

 private:
  X11Clipboard() = default;
  void serve();  // the event thread
  void on_request(const xcb_selection_request_event_t& request);
  std::optional<platform::clipboard::ClipboardFormat> convert(xcb_atom_t target);
  std::optional<xcb_timestamp_t> server_time();
  bool own(ClipboardContent content);

  std::shared_ptr<x11::Connection> conn_;
  xcb_window_t window_ = XCB_NONE;
  xcb_atom_t selection_ = XCB_ATOM_NONE, targets_ = XCB_ATOM_NONE, incr_ = XCB_ATOM_NONE,
             timestamp_ = XCB_ATOM_NONE, multiple_ = XCB_ATOM_NONE, utf8_ = XCB_ATOM_NONE,
             property_ = XCB_ATOM_NONE, wake_ = XCB_ATOM_NONE, atom_pair_ = XCB_ATOM_NONE;
  std::uint8_t xfixes_event_ = 0;
  bool xfixes_ = false;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint32_t> sequence_{1};

  std::mutex convert_mutex_;  // one conversion at a time
  std::mutex mutex_;          // below
  std::condition_variable changed_;
  std::optional<xcb_selection_notify_event_t> notify_;
  std::uint64_t property_events_ = 0;  // new values of our transfer property
  std::optional<xcb_timestamp_t> stamp_;
  std::uint32_t marker_sent_ = 0, marker_seen_ = 0;  // sequence_number's round trip through the server
  std::optional<platform::clipboard::ClipboardContent> owned_;
  xcb_timestamp_t owned_since_ = 0;
  std::map<std::string, xcb_atom_t> atoms_;
};

// The PRIMARY selection as the learner's highlight: read only when the application of the given
// window holds it.
class X11Highlight final : public Highlight {
 public:
  // Null when there is no display to connect to.
  static std::unique_ptr<X11Highlight> open();
  std::optional<std::string> text_in(WindowHandle window) override;

 private:
  explicit X11Highlight(std::unique_ptr<X11Clipboard> primary) : primary_(std::move(primary)) {}
  std::unique_ptr<X11Clipboard> primary_;
};

}  // namespace tess::platform::clipboard
