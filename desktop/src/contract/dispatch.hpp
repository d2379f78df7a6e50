#pragma once
// The command dispatcher: every command a page sends passes through `dispatch_command`, which
// finds it by its exact name, decodes its arguments, runs its body in place or as a task, and
// answers exactly once through the request's one-shot responder.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "contract/command.hpp"
#include "contract/reply.hpp"

namespace tess::runtime {
class Runtime;
}

namespace tess::contract {

// Carries one reply back to the page. Move-only; the first reply consumes it. A responder that
// is dropped without a reply (a task that was never run) answers Internal, so a page is never
// left waiting. The sink may be called from any thread.
class Responder {
 public:
  using Sink = std::move_only_function<void(Reply)>;

  Responder() = default;
  Responder(std::string command, Sink sink) : command_(std::move(command)), sink_(std::move(sink)) {}
  Responder(Responder&& other) noexcept;
  Responder& operator=(Responder&& other) noexcept;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();

  void respond(Reply reply) &&;
  bool pending() const { return static_cast<bool>(sink_); }

 private:
  void drop();
  std::string command_;
  Sink sink_;
};

struct CommandRequest {
  std::string name;  // exactly as the page sent it
  Payload payload;
  Responder responder;
};

// Where task commands run: the shell's asynchronous runtime. `spawn` may run the task at once or
// later on any thread; a task it cannot accept may simply be destroyed.
class TaskExecutor {
 public:
  virtual ~TaskExecutor() = default;
  virtual void spawn(std::move_only_function<void()> task) = 0;
};

// Runs every task at once on the calling thread.
class InlineExecutor final : public TaskExecutor {
 public:
  void spawn(std::move_only_function<void()> task) override { task(); }
};

// Runs task commands on the runtime's blocking pool. A task the stopped runtime drops is
// destroyed unrun, so its responder answers Internal.
class RuntimeExecutor final : public TaskExecutor {
 public:
  explicit RuntimeExecutor(runtime::Runtime& rt) : rt_(rt) {}
  void spawn(std::move_only_function<void()> task) override;

 private:
  runtime::Runtime& rt_;
};

// The commands of a table by exact name. Refers into the table, which must outlive it.
class CommandIndex {
 public:
  explicit CommandIndex(const std::vector<CommandDef>& table);
  const CommandDef* find(std::string_view name) const;

 private:
  std::unordered_map<std::string_view, const CommandDef*> by_name_;
};

// The index of the contract's command table.
const CommandIndex& contract_index();

// True when `request.name` is a command: the request is then taken over and answered exactly once
// (before the return for inline commands, later from a task for asynchronous ones). False for
// any other name: the request is left untouched and the caller answers `command_not_found`.
// `state` and `tasks` must outlive every task handed out.
bool dispatch_command(const CommandIndex& index, CommandRequest&& request, const ManagedState& state,
                      TaskExecutor& tasks);
bool dispatch_command(CommandRequest&& request, const ManagedState& state, TaskExecutor& tasks);

// "Command <name> not found": the shell's answer to a name the dispatcher declined.
std::string command_not_found(std::string_view name);

}  // namespace tess::contract
