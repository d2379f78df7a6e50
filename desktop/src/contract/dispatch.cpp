/*
 * Finds a command by name, runs it and sends its result through the request's `Responder`.
 * Ownership of that responder enforces the single reply: it moves with the request into a local or
 * a task, and its destructor answers if nobody else did.
 */
#include "contract/dispatch.hpp"

#include <memory>

#include "runtime/runtime.hpp"

namespace tess::contract {

Responder::Responder(Responder&& other) noexcept : command_(std::move(other.command_)), sink_(std::move(other.sink_)) {
  // A moved-from `std::move_only_function` has an unspecified state; without the reset, the old
  // responder could reply a second time.
  other.sink_ = nullptr;  // a moved-from responder owes no reply
}

Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    // Answers the request this object still holds before its sink is overwritten.
    drop();
    command_ = std::move(other.command_);
    sink_ = std::move(other.sink_);
    other.sink_ = nullptr;
  }
  return *this;
}

Responder::~Responder() { drop(); }

void Responder::respond(Reply reply) && {
  if (!sink_) return;
  // Emptying `sink_` before the call means that a sink that throws is not called again by the
  // destructor.
  auto sink = std::move(sink_);
  sink_ = nullptr;
  sink(std::move(reply));
}

void Responder::drop() {
  if (!sink_) return;
  try {
    std::move(*this).respond(
        Reply::failure(AppError::internal("command " + command_ + " ended without a reply").serialize()));
  } catch (...) {
    // Nothing more can be done for a page whose reply channel fails while being dropped.
  }
}

void RuntimeExecutor::spawn(std::move_only_function<void()> task) {
  // The runtime's tasks are copyable functions: share the move-only task between copies.
  auto shared = std::make_shared<std::move_only_function<void()>>(std::move(task));
  rt_.spawn_blocking([shared] { (*shared)(); });
}

CommandIndex::CommandIndex(const std::vector<CommandDef>& table) {
  by_name_.reserve(table.size());
  // `emplace` keeps the first entry of a duplicated name.
  for (const auto& def : table) by_name_.emplace(def.name, &def);
}

const CommandDef* CommandIndex::find(std::string_view name) const {
  auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : it->second;
}

const CommandIndex& contract_index() {
  static const CommandIndex index(command_table());
  return index;
}

bool dispatch_command(const CommandIndex& index, CommandRequest&& request, const ManagedState& state,
                      TaskExecutor& tasks) {
  const CommandDef* def = index.find(request.name);
  // Nothing has been moved yet, so the caller can still use the request.
  if (def == nullptr) return false;
  if (def->mode == Mode::Sync) {
    CommandRequest req = std::move(request);
    Reply reply = def->invoke(*def, state, req.payload);
    std::move(req.responder).respond(std::move(reply));
    return true;
  }
  // Captures `state` by reference, while the request, with its responder, belongs to the task.
  auto task = [def, &state, req = std::move(request)]() mutable {
    Reply reply = def->invoke(*def, state, req.payload);
    std::move(req.responder).respond(std::move(reply));
  };
  try {
    tasks.spawn(std::move(task));
  } catch (...) {
    // The runtime refused the task; its responder has answered Internal on the way out.
  }
  return true;
}

bool dispatch_command(CommandRequest&& request, const ManagedState& state, TaskExecutor& tasks) {
  return dispatch_command(contract_index(), std::move(request), state, tasks);
}

std::string command_not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

}  // namespace tess::contract
