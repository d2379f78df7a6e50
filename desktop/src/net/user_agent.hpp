#pragma once
// The user agent every client of the application sends.

#include "net/http.hpp"

namespace tess::net {

// The user agent of both backend clients and of the speech-model download.
HttpSettings apply_user_agent(HttpSettings settings);

}  // namespace tess::net
