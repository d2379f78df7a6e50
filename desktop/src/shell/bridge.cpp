#include "shell/bridge.hpp"

#include <QCoreApplication>
#include <QThreadPool>
#include <QUrl>
#include <QWebEnginePage>

#include "app/access.hpp"
#include "app/core.hpp"
#include "app/update_calls.hpp"
#include "app/window_config.hpp"
#include "contract/dispatch.hpp"
#include "json/strict.hpp"
#include "shell/channel_text.hpp"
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

// Runs `fn` on the UI thread after everything queued before it.
template <class F>
void post_to_ui(F fn) {
  if (auto* app = QCoreApplication::instance(); app != nullptr && !g_ui_closed.load()) {
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
  }
}

// A command name longer than any the application has is refused without being read further.
constexpr qsizetype kMaxNameChars = 128;
// The id of the application's tray icon, as the pages ask for it.
constexpr const char* kTrayId = "main";
// A page has this many calls in parts in flight at most.
constexpr std::size_t kMaxPartialCalls = 8;

std::size_t kept_chars(const QStringList& parts) {
  std::size_t n = 0;
  for (const auto& part : parts) n += static_cast<std::size_t>(part.size());
  return n;
}

// The start of an overlong name, for the refusal.
std::string shown_name(const QString& command) { return command.left(48).toStdString() + "\u2026"; }

// The channel a call's argument names: {"__channel__": n}.
std::optional<int> channel_of(const json::Json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_object()) return std::nullopt;
  auto id = it->find("__channel__");
  if (id == it->end() || !id->is_number_integer()) return std::nullopt;
  return id->get<int>();
}

}  // namespace

void PageEvents::add(Bridge* bridge) { bridges_.emplace_back(bridge); }

Status PageEvents::deliver(std::string_view name, const std::string& payload_json) {
  return deliver_to({}, name, payload_json);
}

Status PageEvents::deliver_to(std::string_view label, std::string_view name, const std::string& payload_json) {
  auto* app = QCoreApplication::instance();
  if (app == nullptr || g_ui_closed.load()) return std::unexpected(AppError::internal("the window system is closing"));
  QMetaObject::invokeMethod(
      app,
      [this, label = QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size())),
       name = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())),
       payload = QString::fromStdString(payload_json)] { deliver_on_ui(name, label, payload); },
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
    : QObject(page), label_(std::move(window_label)), page_(page), hooks_(hooks) {
  // A page that loads anew starts its call ids anew: parts of its earlier calls are dropped.
  QObject::connect(page, &QWebEnginePage::loadStarted, this, [this] {
    partial_.clear();
    partial_chars_ = 0;
  });
}

void Bridge::refuse(int id, const json::Json& error) {
  Q_EMIT replied(id, false, QString::fromStdString(json::dump(error)));
}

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
  if (auto sized = app::admit_message_size(static_cast<std::size_t>(args_json.size())); !sized) {
    refuse(id, sized.error().serialize());
    return;
  }
  call(id, command, QStringList{args_json}, static_cast<std::size_t>(args_json.size()));
}

bool Bridge::part(int id, int index, const QString& text) {
  const app::WindowAccess* access = app::access_of(label_);
  const std::size_t limit = access == nullptr ? 0 : access->max_call_chars;
  const auto chars = static_cast<std::size_t>(text.size());
  auto release = [this](PartialCall& p) {
    partial_chars_ -= std::min(partial_chars_, kept_chars(p.parts));
    p.parts.clear();
    p.refused = true;
  };
  if (index == 0) {
    if (auto old = partial_.find(id); old != partial_.end()) {
      release(old->second);
      partial_.erase(old);
    }
    // A page has a few large calls in flight at most.
    if (partial_.size() >= kMaxPartialCalls) return false;
    partial_.emplace(id, PartialCall{});
  }
  auto it = partial_.find(id);
  if (it == partial_.end()) return false;
  PartialCall& p = it->second;
  p.chars += chars;
  if (p.refused) return false;
  const bool in_order = index == static_cast<int>(p.parts.size());
  if (!in_order || chars > app::kMaxMessageChars || p.chars > limit || partial_chars_ + chars > limit) {
    release(p);
    return false;
  }
  p.parts.push_back(text);
  partial_chars_ += chars;
  return true;
}

void Bridge::invokeParts(int id, const QString& command) {
  auto node = partial_.extract(id);
  if (node.empty()) {
    refuse(id, "the arguments of this request did not arrive");
    return;
  }
  PartialCall& p = node.mapped();
  partial_chars_ -= std::min(partial_chars_, kept_chars(p.parts));
  if (p.refused) {
    // Parts out of order are refused the same way: the page is not sending as it should.
    refuse(id, app::call_too_large(label_, command.toStdString()).serialize());
    return;
  }
  call(id, command, std::move(p.parts), p.chars);
}

void Bridge::call(int id, const QString& command, QStringList parts, std::size_t chars) {
  if (command.size() > kMaxNameChars) {
    refuse(id, app::not_allowed_text(shown_name(command)));
    return;
  }
  const std::string name = command.toStdString();
  if (name.starts_with("plugin:")) {
    if (parts.size() > 1) {
      refuse(id, app::not_allowed_text(name));
      return;
    }
    invoke_shell(id, name, parts.value(0));
    return;
  }
  if (auto admitted = app::admit_command(label_, origin(), name); !admitted) {
    refuse(id, admitted.error().text());
    return;
  }
  // Measured before anything reads the arguments.
  if (auto sized = app::admit_call_size(label_, name, chars); !sized) {
    refuse(id, sized.error().serialize());
    return;
  }
  // Read and run off the UI thread, so that one page's large or slow call never holds up the
  // other windows. The texts are shared, not copied, into the job.
  QPointer<Bridge> self(this);
  app::Core* core = hooks_->core;
  run_in_order([self, id, name, parts = std::move(parts), core] {
    auto answer = [self, id](bool ok, QString text) {
      post_to_ui([self, id, ok, text = std::move(text)] {
        if (!self.isNull()) Q_EMIT self->replied(id, ok, text);
      });
    };
    const std::string text = joined_utf8(parts);
    json::Json args = json::Json::object();
    if (!text.empty()) {
      auto parsed = json::parse(text);
      if (!parsed) {
        answer(false, QString::fromStdString(json::dump(
                          json::Json("invalid args for command `" + name + "`: " + parsed.error().message))));
        return;
      }
      args = std::move(*parsed);
    }
    contract::Responder responder(name, [answer](contract::Reply reply) { answer(reply.ok, command_reply_text(reply)); });
    core->dispatch(contract::CommandRequest{name, contract::Payload(std::move(args)), std::move(responder)});
  });
}

void Bridge::run_in_order(std::function<void()> job) {
  if (hooks_->calls == nullptr) {
    job();
    return;
  }
  {
    std::lock_guard lock(queue_->mutex);
    queue_->jobs.push_back(std::move(job));
    if (queue_->running) return;
    queue_->running = true;
  }
  hooks_->calls->start([queue = queue_] {
    for (;;) {
      std::function<void()> next;
      {
        std::lock_guard lock(queue->mutex);
        if (queue->jobs.empty()) {
          queue->running = false;
          return;
        }
        next = std::move(queue->jobs.front());
        queue->jobs.pop_front();
      }
      next();
    }
  });
}

void Bridge::invoke_shell(int id, const std::string& name, const QString& args_json) {
  const bool updater_call = name == "plugin:updater|check" || name == "plugin:updater|download_and_install";
  if (!updater_call) {
    // The shell's own calls that answer at once, with the same admission.
    auto reply = json::parse(shell(QString::fromStdString(name), args_json).toStdString());
    const bool ok = reply && reply->is_object() && reply->value("ok", false);
    const json::Json value = !reply || !reply->is_object() ? json::Json(nullptr)
                             : ok                           ? reply->value("value", json::Json(nullptr))
                                                            : reply->value("error", json::Json(nullptr));
    Q_EMIT replied(id, ok, QString::fromStdString(json::dump(value)));
    return;
  }
  auto answer = [this, id](bool ok, const json::Json& value) {
    Q_EMIT replied(id, ok, QString::fromStdString(json::dump(value)));
  };
  if (auto admitted = app::admit_shell_call(label_, origin(), name); !admitted) {
    answer(false, admitted.error().text());
    return;
  }
  if (auto sized = app::admit_call_size(label_, name, static_cast<std::size_t>(args_json.size())); !sized) {
    answer(false, sized.error().text());
    return;
  }
  json::Json args = json::Json::object();
  if (!args_json.isEmpty()) {
    auto parsed = json::parse(args_json.toStdString());
    if (!parsed || !parsed->is_object()) {
      answer(false, "invalid args for " + name);
      return;
    }
    args = std::move(*parsed);
  }
  if (hooks_->updates == nullptr || !hooks_->run_blocking) {
    answer(false, "Command " + name + " not found");
    return;
  }
  // Off the UI thread: the update calls wait on the network. Their progress and their reply come
  // back to the page in the order they happened.
  QPointer<Bridge> self(this);
  app::UpdateCalls* updates = hooks_->updates;
  const std::optional<int> channel = channel_of(args, "onEvent");
  hooks_->run_blocking([self, id, name, args = std::move(args), channel, updates] {
    auto reply = [self, id](bool ok, json::Json value) {
      post_to_ui([self, id, ok, text = QString::fromStdString(json::dump(value))] {
        if (!self.isNull()) Q_EMIT self->replied(id, ok, text);
      });
    };
    if (name == "plugin:updater|check") {
      auto found = updates->check();
      if (found) reply(true, std::move(*found));
      else reply(false, found.error().text());
      return;
    }
    auto done = updates->download_and_install(args, [&](const json::Json& event) {
      if (!channel) return;
      post_to_ui([self, c = *channel, text = QString::fromStdString(json::dump(event))] {
        if (!self.isNull()) Q_EMIT self->channelMessage(c, text);
      });
    });
    if (done) reply(true, nullptr);
    else reply(false, done.error().text());
  });
}

QString Bridge::shell(const QString& call, const QString& args_json) {
  if (call.size() > kMaxNameChars) return refusal(app::not_allowed_text(shown_name(call)));
  const std::string name = call.toStdString();
  if (auto admitted = app::admit_shell_call(label_, origin(), name); !admitted) return refusal(admitted.error().text());
  if (auto sized = app::admit_call_size(label_, name, static_cast<std::size_t>(args_json.size())); !sized) {
    return refusal(sized.error().text());
  }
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
  if (name == "plugin:tray|get_by_id") {
    // The one tray icon, "main", while a notification area shows it: without one, closing the
    // main window quits and the tray menu's prompts have nowhere to appear, which the pages say.
    const bool shown = text_arg("id") == kTrayId && hooks_->tray_shown && hooks_->tray_shown();
    return reply_text(true, shown ? json::Json(kTrayId) : json::Json(nullptr));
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
  if (name == "plugin:resources|close") {
    if (hooks_->updates != nullptr) hooks_->updates->close(args);
    return reply_text(true, nullptr);
  }
  return refusal("Command " + name + " not found");
}

}  // namespace tess::shell
