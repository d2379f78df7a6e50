#pragma once
// This process's resident memory as the kernel counts it: the current size and the peak since the
// last reset (Linux: /proc/self/status and /proc/self/clear_refs). Under AddressSanitizer freed
// memory is held in quarantine, so figures there say nothing about the program's own peak.

#include <malloc.h>

#include <cstddef>
#include <fstream>
#include <optional>
#include <string>

namespace tess::test_support {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kResidentMemoryMeaningful = false;
#else
inline constexpr bool kResidentMemoryMeaningful = true;
#endif

namespace detail {
inline std::optional<std::size_t> status_kib(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) != 0) continue;
    return static_cast<std::size_t>(std::stoull(line.substr(field.size() + 1)));
  }
  return std::nullopt;
}
}  // namespace detail

// Resident bytes now, and the peak since the last reset_peak_resident().
inline std::optional<std::size_t> resident_bytes() {
  auto kib = detail::status_kib("VmRSS");
  return kib ? std::optional<std::size_t>(*kib * 1024) : std::nullopt;
}
inline std::optional<std::size_t> peak_resident_bytes() {
  auto kib = detail::status_kib("VmHWM");
  return kib ? std::optional<std::size_t>(*kib * 1024) : std::nullopt;
}
// Gives memory the test itself freed back to the kernel, so that a measurement that follows does
// not count on reusing it (glibc keeps freed blocks for the next allocation).
inline void return_free_memory() { malloc_trim(0); }
// Sets the peak back to the current size; false where the kernel does not allow it.
inline bool reset_peak_resident() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace tess::test_support
