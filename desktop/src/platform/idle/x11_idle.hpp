#pragma once
// Idle time from the X screen-saver extension: milliseconds since the last user input.

#include <memory>

#include "platform/x11_connection.hpp"
#include "platform/idle/idle.hpp"

namespace tess::platform::idle {

class X11IdleTime final : public IdleTime {
 public:
  // With a null connection, or a server without the extension, every answer is absent.
  explicit X11IdleTime(std::shared_ptr<x11::Connection> connection);
  std::optional<std::uint64_t> idle_ms() override;

 private:
  std::shared_ptr<x11::Connection> connection_;
  bool extension_ = false;
};

}  // namespace tess::platform::idle
