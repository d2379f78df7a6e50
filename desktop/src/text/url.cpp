/*
 * Turns address text into a normalised Url, and file URLs or paths into checked local paths.
 * Parsing runs front to back over a cleaned copy of the input: scheme, authority, then path and
 * suffix, with string views into that copy, so it must not change once they are taken. A file Url
 * can go on to file_url_path, which works on text alone, and its result to resolve_regular_file,
 * which consults the disk. The host tests expect the lower-case, bracketed form that the parser
 * writes.
 */
#include "text/url.hpp"

#include <cctype>
#include <charconv>
#include <system_error>

namespace tess::text {

namespace {

// Compares lower-case names, so the scheme must go through lower_ascii first. Schemes outside this
// list get no host or port.
bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

std::optional<int> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// '%' is refused, so an escaped host fails instead of being decoded. ':' catches what the port
// split leaves behind: "a:b:80" yields the host "a:b". Bytes from 0x80 up pass.
bool forbidden_host_char(unsigned char c) {
  if (c <= 0x20 || c == 0x7F) return true;
  switch (c) {
    case '#':
    case '%':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// Percent-encodes what a browser encodes in a path, query or fragment.
std::string encode(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned bytes keep the range tests and the table index right for UTF-8: 0xC3 becomes "%C3".
  // '%' itself passes through, so an existing "%20" is not escaped twice.
  for (unsigned char c : s) {
    if (c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '`') {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::expected<Url, std::string> parse_absolute_url(std::string_view raw) {
  // Leading and trailing C0 controls and spaces go; tabs and line breaks anywhere are dropped.
  while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
  while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
  std::string input;
  for (char c : raw)
    if (c != '\t' && c != '\n' && c != '\r') input += c;

  const std::size_t colon = input.find(':');
  // The colon tests come first, so input[0] is read only when a character precedes the colon.
  // "localhost:8080/x" passes, with "localhost" as its scheme.
  auto scheme_ok = [&] {
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(input[0]))) return false;
    for (std::size_t i = 1; i < colon; ++i) {
      const unsigned char c = static_cast<unsigned char>(input[i]);
      if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
  };
  if (!scheme_ok()) return std::unexpected(std::string("relative URL without a base"));

  Url url;
  url.scheme = lower_ascii(std::string_view(input).substr(0, colon));
  std::string_view rest = std::string_view(input).substr(colon + 1);
  // Everything after the colon becomes the path, query included: "mailto:a b" gives the path
  // "a%20b".
  if (!is_special(url.scheme)) {
    url.path = encode(rest);
    url.serialized = url.scheme + ":" + url.path;
    return url;
  }

  std::size_t auth_end = 0;
  if (url.scheme == "file") {
    // file://host/path, or file:/path without an authority
    if (rest.size() >= 2 && (rest[0] == '/' || rest[0] == '\\') && (rest[1] == '/' || rest[1] == '\\')) {
      rest.remove_prefix(2);
      auth_end = rest.find_first_of("/\\?#");
      if (auth_end == std::string_view::npos) auth_end = rest.size();
    }
  } else {
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
    auth_end = rest.find_first_of("/\\?#");
    if (auth_end == std::string_view::npos) auth_end = rest.size();
  }
  std::string_view authority = rest.substr(0, auth_end);
  std::string_view tail = rest.substr(auth_end);

  std::string userinfo;
  // The last '@' counts: "a@b@host" has the host "host".
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    userinfo = encode(authority.substr(0, at));
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  std::string_view port_text;
  // Brackets are handled before the colon search because an IPv6 address contains colons:
  // "[::1]:80" splits into "[::1]" and "80".
  if (!host.empty() && host.front() == '[') {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return std::unexpected(std::string("invalid IPv6 address"));
    port_text = host.substr(close + 1);
    host = host.substr(0, close + 1);
    if (!port_text.empty()) {
      if (port_text.front() != ':') return std::unexpected(std::string("invalid IPv6 address"));
      port_text.remove_prefix(1);
    }
  } else if (const auto pc = host.rfind(':'); pc != std::string_view::npos) {
    port_text = host.substr(pc + 1);
    host = host.substr(0, pc);
  }
  if (host.empty() && url.scheme != "file") return std::unexpected(std::string("empty host"));
  if (!host.empty() && host.front() != '[') {
    for (unsigned char c : host)
      if (forbidden_host_char(c)) return std::unexpected(std::string("invalid domain character"));
  }
  url.host = lower_ascii(host);
  if (url.scheme == "file" && url.host == "localhost") url.host.clear();
  if (!port_text.empty()) {
    int port = 0;
    // from_chars reports overflow through ec and stops at the first non-digit, so "80x" fails the
    // end test. It accepts a minus sign, hence the test for negative values.
    auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    if (ec != std::errc{} || end != port_text.data() + port_text.size() || port > 65535 || port < 0)
      return std::unexpected(std::string("invalid port number"));
    if (url.scheme == "file") return std::unexpected(std::string("invalid port number"));
    if (port != default_port(url.scheme)) url.port = port;
  }

  std::string_view path = tail;
  std::string_view suffix;
  // Backslashes become slashes in the path only; the query and fragment keep theirs.
  if (const auto q = tail.find_first_of("?#"); q != std::string_view::npos) {
    path = tail.substr(0, q);
    suffix = tail.substr(q);
  }
  std::string p(path);
  for (char& c : p)
    if (c == '\\') c = '/';
  url.path = p.empty() ? "/" : encode(p);

  url.serialized = url.scheme + "://";
  if (!userinfo.empty()) url.serialized += userinfo + "@";
  url.serialized += url.host;
  if (url.port) url.serialized += ":" + std::to_string(*url.port);
  url.serialized += url.path + encode(suffix);
  return url;
}

std::optional<std::filesystem::path> file_url_path(const Url& url) {
  if (url.scheme != "file" || !url.host.empty()) return std::nullopt;
  std::string decoded;
  for (std::size_t i = 0; i < url.path.size(); ++i) {
    // An escape needs two hex digits after it; "%zz" or a cut-off "%2" is kept literally.
    if (url.path[i] == '%' && i + 2 < url.path.size()) {
      const int hi = hex_digit_value(url.path[i + 1]);
      const int lo = hex_digit_value(url.path[i + 2]);
      if (hi >= 0 && lo >= 0) {
        decoded += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    decoded += url.path[i];
  }
  // Both steps must follow decoding: "%00" is a NUL only now, and "%2e%2e" is only now a ".." that
  // normalising can resolve.
  if (decoded.find('\0') != std::string::npos) return std::nullopt;
  return std::filesystem::path(decoded).lexically_normal();
}

std::optional<std::filesystem::path> resolve_local_path(const std::filesystem::path& path) {
  if (!path.is_absolute() || path.native().find('\0') != std::string::npos) return std::nullopt;
  std::error_code ec;
  // The error_code overload reports file system errors through ec, so they become an empty result
  // and not an exception.
  auto resolved = std::filesystem::weakly_canonical(path, ec);
  if (ec) return std::nullopt;
  return resolved.lexically_normal();
}

// Looks at the first name below the root, compared whole, so "/device" does not match. The path
// must be resolved already: "/tmp/../proc" would show "tmp" here.
bool is_system_pseudo_path(const std::filesystem::path& resolved) {
  auto it = resolved.begin();
  if (it == resolved.end() || *it != "/") return false;
  if (++it == resolved.end()) return false;
  return *it == "proc" || *it == "sys" || *it == "dev";
}

std::optional<std::filesystem::path> resolve_regular_file(const std::filesystem::path& path) {
  auto resolved = resolve_local_path(path);
  if (!resolved || is_system_pseudo_path(*resolved)) return std::nullopt;
  std::error_code ec;
  // A failed status query yields a type that is not regular, so ec needs no test of its own.
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(*resolved, ec))) return std::nullopt;
  return resolved;
}

bool is_loopback_host(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  // An IPv4 literal in 127.0.0.0/8 (as the URL parser writes it: four decimal parts).
  if (!host.starts_with("127.")) return false;
  int parts = 1;
  for (char c : host) {
    if (c == '.') ++parts;
    else if (c < '0' || c > '9') return false;
  }
  return parts == 4;
}

}  // namespace tess::text
