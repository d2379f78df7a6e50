/*
 * Asks the X server for the idle time on each call, provided the constructor found the
 * screen-saver extension present.
 */
#include "platform/idle/x11_idle.hpp"

#include <xcb/screensaver.h>

#include <cstdlib>

namespace tess::platform::idle {

X11IdleTime::X11IdleTime(std::shared_ptr<x11::Connection> connection) : connection_(std::move(connection)) {
  if (!connection_) return;
  const auto* ext = xcb_get_extension_data(connection_->get(), &xcb_screensaver_id);
  extension_ = ext != nullptr && ext->present;
}

std::optional<std::uint64_t> X11IdleTime::idle_ms() {
  if (!connection_ || !extension_) return std::nullopt;
  auto* c = connection_->get();
  auto* reply = xcb_screensaver_query_info_reply(c, xcb_screensaver_query_info(c, connection_->root()), nullptr);
  if (reply == nullptr) return std::nullopt;
  const std::uint64_t ms = reply->ms_since_user_input;
  // xcb hands over the reply as malloc'd memory that the caller must free, so the value is copied
  // out first.
  std::free(reply);
  return ms;
}

}  // namespace tess::platform::idle
