/*
 * Formats a random libuuid identifier, dropping the 37-byte buffer's closing NUL.
 */
#include "text/uuid.hpp"

#include <uuid/uuid.h>

namespace tess::text {

std::string new_uuid_v4() {
  uuid_t id;
  uuid_generate_random(id);
  char out[37];
  uuid_unparse_lower(id, out);
  return std::string(out, 36);
}

}  // namespace tess::text
