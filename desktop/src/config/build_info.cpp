/*
 * Hands out two values the build must define, or compilation stops at the #error lines, and a
 * version written here as a literal.
 */
#include "config/build_info.hpp"

#ifndef TESSARINE_DEFAULT_BACKEND_URL
#error "TESSARINE_DEFAULT_BACKEND_URL is set by the build"
#endif
#ifndef TESSARINE_APP_IDENTIFIER
#error "TESSARINE_APP_IDENTIFIER is set by the build"
#endif

namespace tess::config {

std::string_view default_backend_url() { return TESSARINE_DEFAULT_BACKEND_URL; }
std::string_view app_identifier() { return TESSARINE_APP_IDENTIFIER; }
std::string_view version() { return "1.3.0"; }

}  // namespace tess::config
