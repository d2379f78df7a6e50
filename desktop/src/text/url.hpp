#pragma once
// Absolute URLs as a browser reads them, for the commands that hand an address to the desktop:
// the scheme, and for the web and file schemes the host, port and path, with the browser's
// normalised text. Failures carry the parser's sentence ("relative URL without a base",
// "empty host", "invalid port number", "invalid domain character").

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tess::text {

struct Url {
  std::string scheme;       // lower case
  std::string host;         // lower case (ASCII); empty for non-web schemes and local files
  std::optional<int> port;  // absent when it is the scheme's default
  std::string path;         // percent-encoded as serialised; "/" at least for web and file schemes
  std::string serialized;
};

std::expected<Url, std::string> parse_absolute_url(std::string_view input);

// The value of one hexadecimal digit (either case), or -1.
constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The local path a file URL names (percent-decoded); none for a remote host or another scheme.
std::optional<std::filesystem::path> file_url_path(const Url& url);

}  // namespace tess::text
