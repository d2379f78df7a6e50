#pragma once
// Random identifiers: version-4 UUIDs in canonical lower-case hyphenated form (36 characters).

#include <string>

namespace tess::text {

std::string new_uuid_v4();

}  // namespace tess::text
