#include "shell/bridge.hpp"

#include <QCoreApplication>
#include <QUrl>
#include <QWebEnginePage>

#include "app/access.hpp"
#include "app/core.hpp"
#include "app/window_config.hpp"
#include "contract/dispatch.hpp"
#include "json/strict.hpp"
#include "shell/ui_thread.hpp"

namespace tess::shell {

namespace {

QString reply_text(bool ok, const json::Json& value) {
  json::Json reply = json::Json::object();
  reply["ok"] = ok;
  reply[ok ? "value" : "error"] = value;
  return QString::fromStdString(json::dump(reply));
}

QString refusal(const std::string& text) { return reply_text(false, text); }

}  // namespace

void PageEvents::add(Bridge* bridge) { bridges_.emplace_back(bridge); }

Status PageEvents::deliver(std::string_view name, const std::string& payload_json) {
  auto* app = QCoreApplication::instance();
  if (app == nullptr || g_ui_closed.load()) return std::unexpected(AppError::internal("the window system is closing"));
  QMetaObject::invokeMethod(
      app,
      [this, name = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())),
       payload = QString::fromStdString(payload_json)] { deliver_on_ui(name, QString(), payload); },
      Qt::QueuedConnection);
  return {};
}

void PageEvents::deliver_on_ui(const QString& name, const QString& target, const QString& payload_json) {
  for (const auto& bridge : bridges_) {
    if (bridge.isNull()) continue;
    if (!target.isEmpty() && QString::fromStdString(bridge->window_label()) != target) continue;
    if (bridge->listens(name)) Q_EMIT bridge->eventDelivered(name, target, payload_json);
  }
}

Bridge::Bridge(std::string window_label, QWebEnginePage* page, BridgeHooks* hooks)
    : QObject(page), label_(std::move(window_label)), page_(page), hooks_(hooks) {}

bool Bridge::listens(const QString& name) const {
  auto it = listening_.find(name);
  return it != listening_.end() && it->second > 0;
}

std::string Bridge::origin() const {
  if (page_.isNull()) return {};
  const QUrl url = page_->url();
  std::string out = url.scheme().toStdString() + "://" + url.host().toStdString();
  if (url.port() != -1) out += ":" + std::to_string(url.port());
  return out;
}

void Bridge::invoke(int id, const QString& command, const QString& args_json) {
  const std::string name = command.toStdString();
  if (auto admitted = app::admit_command(label_, origin(), name); !admitted) {
    Q_EMIT replied(id, false, QString::fromStdString(json::dump(json::Json(admitted.error().text()))));
    return;
  }
  json::Json args = json::Json::object();
  if (!args_json.isEmpty()) {
    auto parsed = json::parse(args_json.toStdString());
    if (!parsed) {
      Q_EMIT replied(id, false,
                   QString::fromStdString(json::dump(json::Json("invalid args for command `" + name + "`: " +
                                                                parsed.error().message))));
      return;
    }
    args = std::move(*parsed);
  }
  QPointer<Bridge> self(this);
  contract::Responder responder(name, [self, id](contract::Reply reply) {
    const QString text = QString::fromStdString(reply.ok ? reply.ok_json : json::dump(reply.error));
    const bool ok = reply.ok;
    auto deliver = [self, id, ok, text] {
      if (!self.isNull()) Q_EMIT self->replied(id, ok, text);
    };
    if (auto* app = QCoreApplication::instance(); app != nullptr && !g_ui_closed.load()) {
      QMetaObject::invokeMethod(app, deliver, Qt::QueuedConnection);
    }
  });
  hooks_->core->dispatch(contract::CommandRequest{name, contract::Payload(std::move(args)), std::move(responder)});
}

QString Bridge::shell(const QString& call, const QString& args_json) {
  const std::string name = call.toStdString();
  if (auto admitted = app::admit_shell_call(label_, origin(), name); !admitted) return refusal(admitted.error().text());
  json::Json args = json::Json::object();
  if (!args_json.isEmpty()) {
    auto parsed = json::parse(args_json.toStdString());
    if (!parsed || !parsed->is_object()) return refusal("invalid args for " + name);
    args = std::move(*parsed);
  }
  auto text_arg = [&](const char* key) -> std::string {
    auto it = args.find(key);
    return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
  };

  if (name == "plugin:event|listen" || name == "plugin:event|unlisten") {
    const std::string event = text_arg("event");
    if (!events::valid_event_name(event)) return refusal(std::string(events::kInvalidNameText));
    int& count = listening_[QString::fromStdString(event)];
    count = name == "plugin:event|listen" ? count + 1 : std::max(0, count - 1);
    return reply_text(true, nullptr);
  }
  if (name == "plugin:event|emit" || name == "plugin:event|emit_to") {
    const std::string event = text_arg("event");
    if (!events::valid_event_name(event)) return refusal(std::string(events::kInvalidNameText));
    const std::string target = name == "plugin:event|emit_to" ? text_arg("target") : std::string();
    auto payload = args.find("payload");
    const std::string payload_json = payload == args.end() ? "null" : json::dump(*payload);
    hooks_->events->deliver_on_ui(QString::fromStdString(event), QString::fromStdString(target),
                                  QString::fromStdString(payload_json));
    return reply_text(true, nullptr);
  }
  if (name == "plugin:app|version") return reply_text(true, app::app_config().version);
  if (name == "plugin:app|name") return reply_text(true, app::app_config().product_name);
  if (name == "plugin:app|identifier") return reply_text(true, app::app_config().identifier);
  if (name == "plugin:process|exit") {
    auto code = args.find("code");
    hooks_->exit(code != args.end() && code->is_number_integer() ? code->get<int>() : 0);
    return reply_text(true, nullptr);
  }
  if (name == "plugin:process|restart") {
    hooks_->restart();
    return reply_text(true, nullptr);
  }
  return refusal("Command " + name + " not found");
}

}  // namespace tess::shell
