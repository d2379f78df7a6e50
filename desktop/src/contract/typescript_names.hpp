#pragma once
// The names the TypeScript bindings may use: which type names are valid (and which are reserved
// words of the language), and how a member's key is written.

#include <string>
#include <string_view>

namespace tess::contract::detail {

// A word of TypeScript that no declared type may be named.
bool is_reserved_name(std::string_view name);
// A letter or '_' first, then letters, digits and '_'.
bool valid_type_name(std::string_view name);
// A member key: bare when it is an identifier, else in double quotes.
std::string member_key(std::string_view name);

}  // namespace tess::contract::detail
