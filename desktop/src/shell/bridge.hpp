#pragma once
// The pages' channel to the application over QWebChannel: one bridge object per page. The
// caller's window label and page origin are the bridge's own (the page it belongs to), never
// taken from a message.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "events/event_bus.hpp"
#include "json/strict.hpp"

class QThreadPool;
class QWebEnginePage;

namespace tess::app {
class Core;
class UpdateCalls;
}

namespace tess::shell {

class Bridge;

// Delivers events to the pages that listen for them; usable from any thread.
class PageEvents final : public events::EventBus {
 public:
  void add(Bridge* bridge);
  Status deliver(std::string_view name, const std::string& payload_json) override;
  // Only to the window `label` (every page when it is empty).
  Status deliver_to(std::string_view label, std::string_view name, const std::string& payload_json);
  // On the UI thread: to every page, or only to the window `target` when it is not empty.
  void deliver_on_ui(const QString& name, const QString& target, const QString& payload_json);

 private:
  std::vector<QPointer<Bridge>> bridges_;  // fixed after start-up
};

struct BridgeHooks {
  app::Core* core = nullptr;
  PageEvents* events = nullptr;
  std::function<void(int)> exit;  // end the application with this code
  std::function<void()> restart;
  app::UpdateCalls* updates = nullptr;  // the pages' update calls; null: none offered
  // Runs a call that blocks (the network) off the UI thread.
  std::function<void(std::function<void()>)> run_blocking;
  // Where the pages' own commands are read and run, off the UI thread: each page's calls one
  // after another in the order it sent them, different pages' calls side by side. Null: on the
  // UI thread.
  QThreadPool* calls = nullptr;
  // Whether a notification area shows the application's tray icon now (asked on the UI thread).
  std::function<bool()> tray_shown;
};

class Bridge final : public QObject {
  Q_OBJECT
 public:
  Bridge(std::string window_label, QWebEnginePage* page, BridgeHooks* hooks);
  const std::string& window_label() const { return label_; }
  bool listens(const QString& name) const;

  // One of the program's own commands, or one of the shell's own calls ("plugin:..."); the
  // answer comes as `replied(id, ok, json)`, where json is the result (ok) or the error value.
  // An argument {"__channel__": n} names a channel of the page: messages the call sends while it
  // runs come as `channelMessage(n, json)`, all of them before the reply.
  // Arguments of at most app::kMaxMessageChars characters.
  Q_INVOKABLE void invoke(int id, const QString& command, const QString& args_json);
  // Larger arguments: their text in parts of at most app::kMaxMessageChars characters, index 0
  // first (it starts the call anew), each answered true when kept; then `invokeParts` runs the
  // call. The page sends each part after the answer to the one before, so that other windows'
  // calls pass between them. A part that would take the call beyond its window's limit is
  // answered false and the call is refused when it is run.
  Q_INVOKABLE bool part(int id, int index, const QString& text);
  Q_INVOKABLE void invokeParts(int id, const QString& command);
  // One of the shell's own calls ("plugin:event|listen", ...), answered at once with a JSON text
  // {"ok":true,"value":...} or {"ok":false,"error":...}.
  Q_INVOKABLE QString shell(const QString& call, const QString& args_json);

 Q_SIGNALS:
  void replied(int id, bool ok, const QString& json);
  void eventDelivered(const QString& name, const QString& target, const QString& payload_json);
  void channelMessage(int channel, const QString& json);

 private:
  std::string origin() const;
  // A call whose arguments are `parts` joined, `chars` characters in all.
  void call(int id, const QString& command, QStringList parts, std::size_t chars);
  // Answers the call `id` with the error value `error`.
  void refuse(int id, const json::Json& error);
  void invoke_shell(int id, const std::string& name, const QString& args_json);
  // Runs `job` on the calls pool after the page's earlier calls.
  void run_in_order(std::function<void()> job);
  struct CallQueue {
    std::mutex mutex;
    std::deque<std::function<void()>> jobs;
    bool running = false;
  };
  std::string label_;
  QPointer<QWebEnginePage> page_;
  BridgeHooks* hooks_;
  std::map<QString, int> listening_;  // event name -> number of listeners in the page
  struct PartialCall {
    QStringList parts;
    std::size_t chars = 0;  // sent, kept or not
    bool refused = false;   // beyond the limit or out of order: the parts are dropped
  };
  std::map<int, PartialCall> partial_;  // by call id, until its invokeParts
  std::size_t partial_chars_ = 0;       // kept over all partial calls
  std::shared_ptr<CallQueue> queue_ = std::make_shared<CallQueue>();
};

}  // namespace tess::shell
