#include "app/core.hpp"

#include "app/updater.hpp"

namespace tess::app {

std::string_view accelerator(Shortcut which) {
  return which == Shortcut::CaptureSelection ? "CmdOrCtrl+Shift+H" : "CmdOrCtrl+Shift+T";
}

std::string backend_url_from(std::optional<std::string_view> env_value) {
  (void)env_value;
  return TESSARINE_DEFAULT_BACKEND_URL;
}

struct Core::Impl {
  ShellServices services;
  contract::ManagedState state;
  Updater updater{UpdaterSettings{}};
};

Core::Core(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Core::~Core() { shutdown(); }

Result<std::unique_ptr<Core>> Core::start(const StartOptions&, ShellServices services) {
  auto impl = std::make_unique<Impl>();
  impl->services = std::move(services);
  return std::unique_ptr<Core>(new Core(std::move(impl)));
}

void Core::dispatch(contract::CommandRequest&& request) {
  auto name = request.name;
  std::move(request.responder).respond(contract::Reply::failure(json::Json(contract::command_not_found(name))));
}
const contract::ManagedState& Core::state() const { return impl_->state; }
TrayModel Core::tray_model() const { return {}; }
void Core::tray_clicked() {}
void Core::tray_menu_chosen(std::string_view) {}
void Core::shortcut(Shortcut, bool) {}
void Core::notification_activated(std::string_view) {}
void Core::main_window_close_requested() {}
void Core::main_window_focus_changed(bool) {}
Updater& Core::updater() { return impl_->updater; }
void Core::shutdown() {}

}  // namespace tess::app
