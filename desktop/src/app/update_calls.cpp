#include "app/update_calls.hpp"

namespace tess::app {

namespace {

constexpr std::size_t kKeptHandles = 8;

}  // namespace

json::Json download_event_json(const DownloadProgress& progress) {
  switch (progress.event) {
    case DownloadEvent::Started: {
      json::Json data = json::Json::object();
      if (progress.content_length) data["contentLength"] = *progress.content_length;
      return json::Json{{"event", "Started"}, {"data", std::move(data)}};
    }
    case DownloadEvent::Progress:
      return json::Json{{"event", "Progress"}, {"data", {{"chunkLength", progress.chunk_length}}}};
    case DownloadEvent::Finished:
      break;
  }
  return json::Json{{"event", "Finished"}};
}

Result<json::Json> UpdateCalls::check() {
  auto found = updater_.check();
  if (!found) return fail(found.error());
  if (!*found) return json::Json(nullptr);
  const UpdateInfo& info = **found;
  json::Json reply = json::Json::object();
  {
    std::lock_guard lock(mutex_);
    const std::int64_t rid = next_rid_++;
    offered_.emplace(rid, info);
    while (offered_.size() > kKeptHandles) offered_.erase(offered_.begin());
    reply["rid"] = rid;
  }
  reply["version"] = info.version;
  reply["currentVersion"] = updater_.current_version();
  if (info.body) reply["body"] = *info.body;
  if (info.date) reply["date"] = *info.date;
  return reply;
}

Status UpdateCalls::download_and_install(const json::Json& args,
                                         const std::function<void(const json::Json&)>& on_event) {
  auto it = args.is_object() ? args.find("rid") : args.end();
  if (!args.is_object() || it == args.end() || !it->is_number_integer()) {
    return fail(AppError::invalid_input("invalid args for plugin:updater|download_and_install: missing rid"));
  }
  UpdateInfo info;
  {
    std::lock_guard lock(mutex_);
    auto found = offered_.find(it->get<std::int64_t>());
    if (found == offered_.end()) {
      return fail(AppError::invalid_input("this update is no longer offered; check for updates again"));
    }
    info = found->second;
  }
  return updater_.download_and_install(info, [&](const DownloadProgress& p) {
    if (on_event) on_event(download_event_json(p));
  });
}

void UpdateCalls::close(const json::Json& args) {
  if (!args.is_object()) return;
  auto it = args.find("rid");
  if (it == args.end() || !it->is_number_integer()) return;
  std::lock_guard lock(mutex_);
  offered_.erase(it->get<std::int64_t>());
}

std::size_t UpdateCalls::open_handles() const {
  std::lock_guard lock(mutex_);
  return offered_.size();
}

}  // namespace tess::app
