#pragma once
// Values fixed when the program is built. Each is one CMake cache variable (desktop/CMakeLists.txt)
// compiled into build_info.cpp only, so every part of the program sees the same value.

#include <string_view>

namespace tess::config {

// The backend server used when TESSARINE_BACKEND_URL does not name another one.
std::string_view default_backend_url();
// The reverse-domain identifier the application is installed under (credential-store service).
std::string_view app_identifier();
// The product version, as the user agent carries it.
std::string_view version();

}  // namespace tess::config
