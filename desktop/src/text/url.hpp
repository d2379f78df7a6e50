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

// Whether a host, as the URL parser writes it, names this machine's loopback interface:
// "localhost", an IPv4 address in 127.0.0.0/8 or "[::1]".
bool is_loopback_host(std::string_view host);

// The value of one hexadecimal digit (either case), or -1.
constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The local path a file URL names (percent-decoded); none for a remote host, another scheme or a
// decoded NUL. "." and ".." segments (also percent-encoded ones) are resolved in the result.
std::optional<std::filesystem::path> file_url_path(const Url& url);

// A path with every link, "." and ".." resolved (the last part need not exist); none for a
// relative path or one that cannot be resolved.
std::optional<std::filesystem::path> resolve_local_path(const std::filesystem::path& path);

// Whether a resolved path lies under /proc, /sys or /dev, whose files are not documents.
bool is_system_pseudo_path(const std::filesystem::path& resolved);

// The resolved path of an existing regular file outside /proc, /sys and /dev; none otherwise.
std::optional<std::filesystem::path> resolve_regular_file(const std::filesystem::path& path);

}  // namespace tess::text
