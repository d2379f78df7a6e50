#pragma once
// Unicode helpers shared by the stores and capture.

#include <string>
#include <string_view>

namespace tess::text {

// Trims Unicode white space (White_Space property) at both ends; invalid UTF-8 is kept as is.
std::string_view trim(std::string_view s);

}  // namespace tess::text
