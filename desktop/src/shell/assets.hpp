#pragma once
// The pages' files as the program embeds them, and how a page response is made up.

#include <optional>
#include <string>
#include <string_view>

namespace tess::shell {

// The media type of an embedded file, by its name's ending.
std::string_view content_type_for(std::string_view path);

// The asset key of a request path: "/" and "" are "/index.html"; none for a path that tries to
// leave the asset tree or is not absolute.
std::optional<std::string> asset_key(std::string_view request_path);

// The page with its content security policy placed first in its head, as a meta element
// (ahead of every script the page names), so the policy holds from the first element on.
std::string with_security_policy(std::string_view html, std::string_view policy);

}  // namespace tess::shell
