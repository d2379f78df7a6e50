#include "shell/assets.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace tess::shell {

namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string attribute_escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// The end of the opening tag `<name` (followed by white space or '>'), from `from`; npos when absent.
std::size_t after_open_tag(const std::string& lowered, std::string_view name) {
  std::size_t at = 0;
  const std::string open = "<" + std::string(name);
  while ((at = lowered.find(open, at)) != std::string::npos) {
    std::size_t next = at + open.size();
    if (next < lowered.size() && (lowered[next] == '>' || std::isspace(static_cast<unsigned char>(lowered[next])))) {
      std::size_t close = lowered.find('>', next);
      return close == std::string::npos ? std::string::npos : close + 1;
    }
    at = next;
  }
  return std::string::npos;
}

}  // namespace

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},
  }};
  const std::string lowered = lower(path);
  for (const auto& [suffix, type] : kTypes) {
    if (ends_with(lowered, suffix)) return type;
  }
  return "application/octet-stream";
}

std::optional<std::string> asset_key(std::string_view request_path) {
  if (request_path.empty() || request_path == "/") return std::string("/index.html");
  if (request_path.front() != '/') return std::nullopt;
  std::size_t start = 1;
  while (start <= request_path.size()) {
    std::size_t end = request_path.find('/', start);
    if (end == std::string_view::npos) end = request_path.size();
    const std::string_view segment = request_path.substr(start, end - start);
    if (segment == ".." || segment == "." || (segment.empty() && end != request_path.size())) return std::nullopt;
    if (segment.find('\\') != std::string_view::npos || segment.find('\0') != std::string_view::npos) return std::nullopt;
    start = end + 1;
  }
  if (request_path.back() == '/') return std::nullopt;
  return std::string(request_path);
}

std::string with_security_policy(std::string_view html, std::string_view policy) {
  const std::string meta =
      "<meta http-equiv=\"Content-Security-Policy\" content=\"" + attribute_escaped(policy) + "\">";
  std::string page(html);
  const std::string lowered = lower(html);
  // Before any script: the head's first child, else a head of its own after the html tag, else
  // the very start.
  std::size_t head = after_open_tag(lowered, "head");
  const std::size_t first_script = lowered.find("<script");
  if (head != std::string::npos && (first_script == std::string::npos || head <= first_script)) {
    page.insert(head, meta);
    return page;
  }
  std::size_t root = after_open_tag(lowered, "html");
  if (root != std::string::npos && (first_script == std::string::npos || root <= first_script)) {
    page.insert(root, "<head>" + meta + "</head>");
    return page;
  }
  return meta + page;
}

}  // namespace tess::shell
