/*
 * Builds the "expected ..." ending of an unknown-name error and turns a compiler's type name into
 * a readable one.
 */
#include "json/codec.hpp"

#include <cxxabi.h>

#include <cstdlib>

namespace tess::json {

std::string expected_one_of(const std::vector<std::string_view>& names) {
  auto tick = [](std::string_view n) { return "`" + std::string(n) + "`"; };
  if (names.empty()) return "there are no variants";
  if (names.size() == 1) return "expected " + tick(names[0]);
  if (names.size() == 2) return "expected " + tick(names[0]) + " or " + tick(names[1]);
  std::string out = "expected one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += tick(names[i]);
  }
  return out;
}

std::string demangle(const char* mangled) {
  int status = 0;
  char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  // Falls back to the given name when it can't be demangled, so mangled must never be null.
  std::string out = (status == 0 && readable != nullptr) ? readable : mangled;
  // The demangler allocates its result with malloc, so the caller frees it; free accepts the null
  // of a failure.
  std::free(readable);
  return out;
}

}  // namespace tess::json
