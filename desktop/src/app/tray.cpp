#include "app/tray.hpp"

#include "capture/accessibility/policy.hpp"
#include "json/codec.hpp"
#include "text/unicode.hpp"

namespace tess::app {

namespace {

// The first `n` characters (Unicode scalar values) of UTF-8 text.
std::string first_chars(std::string_view s, std::size_t n) {
  std::size_t i = 0, count = 0;
  while (i < s.size() && count < n) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    i += len;
    ++count;
  }
  return std::string(s.substr(0, std::min(i, s.size())));
}

std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  std::size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    pos += to.size();
  }
  return s;
}

std::string label_from_key(std::string_view key) {
  std::string_view rest = key;
  while (rest.starts_with("media:")) rest.remove_prefix(6);
  if (rest.starts_with("window:")) {
    std::string_view after = rest.substr(7);
    auto sep = after.find("::");
    if (sep != std::string_view::npos && sep + 2 < after.size()) return std::string(after.substr(sep + 2));
    return std::string(after);
  }
  if (rest.starts_with("http://") || rest.starts_with("https://")) {
    std::string_view host = rest.substr(rest.find("://") + 3);
    auto slash = host.find('/');
    return std::string(slash == std::string_view::npos ? host : host.substr(0, slash));
  }
  if (rest.starts_with("file://")) {
    std::string decoded = replace_all(std::string(rest), "%20", " ");
    auto slash = decoded.rfind('/');
    std::string last = slash == std::string::npos ? decoded : decoded.substr(slash + 1);
    if (last.empty()) return std::string(key);
    return last;
  }
  return std::string(rest);
}

TrayItem item(std::string_view id, std::string label) {
  TrayItem i;
  i.id = std::string(id);
  i.label = std::move(label);
  return i;
}
TrayItem separator() {
  TrayItem i;
  i.separator = true;
  return i;
}

}  // namespace

}  // namespace tess::app

namespace tess::app {

struct EndedPayload {
  std::string app;
  std::optional<std::string> title;
  std::optional<std::uint32_t> pid;
};
constexpr auto record_spec(const EndedPayload*) {
  return json::record<EndedPayload>("EndedPayload", "", json::field("app", &EndedPayload::app),
                                    json::field("title", &EndedPayload::title).optional_key(),
                                    json::field("pid", &EndedPayload::pid).optional_key());
}


std::string pending_label(const capture::accessibility::WindowInfo& w) {
  const auto target = capture::accessibility::consent_target(w.app, w.title, w.source_uri);
  if (target.scope == capture::accessibility::ConsentScope::App) return w.app;
  if (w.title) {
    auto t = text::trim(*w.title);
    if (!t.empty()) return std::string(t);
  }
  return label_from_key(target.key);
}

std::string pending_suffix(const capture::accessibility::WindowInfo& w) {
  const auto target = capture::accessibility::consent_target(w.app, w.title, w.source_uri);
  return target.scope == capture::accessibility::ConsentScope::Media ? " (this one only)" : "";
}

std::string ended_suffix(const capture::accessibility::WindowInfo& s) {
  if (!s.title) return {};
  auto t = text::trim(*s.title);
  if (t.empty()) return {};
  return " \u2014 " + first_chars(t, 48);
}

TrayModel build_tray_model(const TraySnapshot& snap) {
  TrayModel m;
  m.tooltip = tray_tooltip(snap);
  if (snap.pending) {
    const std::string label = pending_label(*snap.pending);
    const std::string suffix = pending_suffix(*snap.pending);
    m.items.push_back(item(kTrayPendingAllow, "\u2713 Track \u201c" + label + "\u201d" + suffix));
    m.items.push_back(item(kTrayPendingBlock, "\u2715 Block \u201c" + label + "\u201d" + suffix));
  }
  if (snap.ended) {
    m.items.push_back(
        item(kTrayAssessPrevious, "\U0001F4DD Assess \u201c" + snap.ended->app + "\u201d" + ended_suffix(*snap.ended)));
    m.items.push_back(item(kTrayAssessDismiss, "Dismiss assessment prompt"));
  }
  if (snap.pending || snap.ended) m.items.push_back(separator());
  m.items.push_back(item(kTrayOpen, "Open Tessarine"));
  m.items.push_back(item(kTraySettings, "Settings"));
  m.items.push_back(separator());
  m.items.push_back(item(kTrayQuit, "Quit Tessarine"));
  return m;
}

std::string tray_tooltip(const TraySnapshot& snap) {
  if (snap.pending) return "Tessarine \u2014 pending: track " + snap.pending->app + "?";
  if (snap.ended) return "Tessarine \u2014 assess your reading of " + snap.ended->app + "?";
  return "Tessarine \u2014 your second brain";
}

Result<capture::accessibility::WindowInfo> parse_ended_payload(std::string_view payload) {
  auto decoded = json::read<EndedPayload>(payload);
  if (!decoded) return invalid_input(decoded.error().message);
  capture::accessibility::WindowInfo w;
  w.app = decoded->app;
  w.title = decoded->title;
  w.pid = static_cast<std::int32_t>(decoded->pid.value_or(0));
  return w;
}

Result<capture::accessibility::WindowInfo> parse_tracking_request(std::string_view payload) {
  auto decoded = json::read<capture::accessibility::WindowInfo>(payload);
  if (!decoded) return invalid_input(decoded.error().message);
  return std::move(*decoded);
}

}  // namespace tess::app
