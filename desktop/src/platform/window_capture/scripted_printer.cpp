/*
 * Plays a set of windows held in memory, so that listing, measuring and printing them needs no
 * real desktop. Windows come from add(), are then given pixels or a fill colour, and print()
 * answers from these unless a queued failure comes first. One mutex guards all of the state, and
 * each method holds it for its whole run.
 */
#include <algorithm>

#include "platform/window_capture/window_printer.hpp"

namespace tess::platform::window_capture {

std::uint64_t ScriptedWindowPrinter::add(std::uint32_t pid, std::optional<WindowRect> rect, bool visible) {
  std::lock_guard lock(mutex_);
  Window w;
  w.info = {next_handle_++, pid, visible};
  w.rect = rect;
  windows_.push_back(std::move(w));
  return windows_.back().info.handle;
}

void ScriptedWindowPrinter::set_pixels(std::uint64_t handle, std::vector<std::uint8_t> pixels) {
  std::lock_guard lock(mutex_);
  // A handle that is not in the list is ignored. The size is not checked until print(), which
  // knows the width and height asked for.
  for (auto& w : windows_)
    if (w.info.handle == handle) w.pixels = std::move(pixels);
}

void ScriptedWindowPrinter::set_fill(std::uint64_t handle, std::uint32_t bgra) {
  std::lock_guard lock(mutex_);
  for (auto& w : windows_)
    if (w.info.handle == handle) {
      // print() prefers stored pixels to the fill, so old ones must go for the new colour to show.
      w.pixels.clear();
      w.fill = bgra;
    }
}

void ScriptedWindowPrinter::fail_next_print(std::string error) {
  std::lock_guard lock(mutex_);
  // Failures queue up: two calls make the next two prints fail, in the order given.
  failures_.push_back(std::move(error));
}

void ScriptedWindowPrinter::set_picture_kept(PictureKept kept) {
  std::lock_guard lock(mutex_);
  kept_ = kept;
}

PictureKept ScriptedWindowPrinter::keep_picture(std::uint64_t) {
  std::lock_guard lock(mutex_);
  return kept_;
}

std::vector<TopLevelWindow> ScriptedWindowPrinter::top_level_windows() {
  std::lock_guard lock(mutex_);
  std::vector<TopLevelWindow> out;
  for (const auto& w : windows_) out.push_back(w.info);
  return out;
}

std::optional<WindowRect> ScriptedWindowPrinter::window_rect(std::uint64_t handle) {
  std::lock_guard lock(mutex_);
  // An empty result means either an unknown handle or a window added without a rectangle.
  for (const auto& w : windows_)
    if (w.info.handle == handle) return w.rect;
  return std::nullopt;
}

std::expected<std::vector<std::uint8_t>, std::string> ScriptedWindowPrinter::print(std::uint64_t handle,
                                                                                   std::uint32_t width,
                                                                                   std::uint32_t height) {
  std::lock_guard lock(mutex_);
  // Noted before anything can fail, so printed() lists failed attempts and unknown handles too.
  printed_.push_back(handle);
  if (!failures_.empty()) {
    std::string e = std::move(failures_.front());
    failures_.pop_front();
    return std::unexpected(std::move(e));
  }
  auto it = std::find_if(windows_.begin(), windows_.end(), [&](const Window& w) { return w.info.handle == handle; });
  if (it == windows_.end()) return std::unexpected(std::string("invalid window handle"));
  // Widened before multiplying, so the product is not computed in 32 bits.
  const std::size_t size = std::size_t{width} * height * 4;
  if (!it->pixels.empty()) {
    if (it->pixels.size() != size) return std::unexpected(std::string("window size changed while printing"));
    return it->pixels;
  }
  std::vector<std::uint8_t> out(size);
  // The lowest byte goes first: a fill of 0xFF102030 is written as 30 20 10 FF, which is blue,
  // green, red, alpha.
  for (std::size_t i = 0; i < size; i += 4)
    for (int b = 0; b < 4; ++b) out[i + b] = static_cast<std::uint8_t>(it->fill >> (8 * b));
  return out;
}

std::vector<std::uint64_t> ScriptedWindowPrinter::printed() const {
  std::lock_guard lock(mutex_);
  return printed_;
}

}  // namespace tess::platform::window_capture
