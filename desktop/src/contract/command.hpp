#pragma once
// One declaration per command: its name, doc text, mode, argument names and body. The body is an
// ordinary function `Result<R> body(State&..., Args...)`: parameters taken by non-const reference
// are managed state handed over by the shell (never on the wire), and a parameter `State*` is
// managed state that may be missing (null when the shell registered none); every other
// parameter is an argument, decoded from the payload under the camelCase form of its name. The registry (for the
// bindings) and the dispatcher (for the app) both come from these declarations.
//
//   t.push_back(command<&commands::ping>("ping", Mode::Sync, {"name"}, "Liveness check."));
//
// A command whose body is not part of this build yet is declared by its signature alone, so the
// registry and the bindings are already complete; the dispatcher decodes its arguments as usual
// and then answers Internal "not available in this build: <name>":
//
//   t.push_back(unbuilt<Result<std::int64_t>()>("db_count_sessions", Mode::Sync, {}, "..."));

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <variant>
#include <vector>

#include "contract/reply.hpp"
#include "database/database.hpp"
#include "database/user_switch.hpp"
#include "json/type_model.hpp"
#include "error/app_error.hpp"
#include "error/app_error_codec.hpp"
#include "json/codec.hpp"

namespace tess::contract {

// The shared state the shell registers at start-up (Database, ApiClient, ...), fetched by type.
class ManagedState {
 public:
  template <class T>
  void manage(T& state) {
    slots_[std::type_index(typeid(T))] = static_cast<void*>(&state);
  }
  template <class T>
  T* get() const {
    auto it = slots_.find(std::type_index(typeid(T)));
    return it == slots_.end() ? nullptr : static_cast<T*>(it->second);
  }

 private:
  std::map<std::type_index, void*> slots_;
};

using Bytes = std::vector<std::uint8_t>;
// A page's payload: normally a JSON object keyed by the camelCase argument names.
using Payload = std::variant<json::Json, Bytes>;

enum class Mode { Sync, Async };

struct CommandDef {
  std::string name;
  std::string doc;
  Mode mode = Mode::Sync;
  std::vector<std::string> arg_names;
  std::size_t wire_arity = 0;  // number of non-state parameters of the body
  bool built = true;           // false: declared, but its body is not in this build
  // Refused, with the sentence that says why, while the local content is held back (it may be
  // another account's; database/user_switch.hpp): every command whose body takes the store,
  // unless declared `answered_while_held` (the account commands, the local wipe).
  bool held_with_content = false;
  json::CommandEntry (*describe)(const CommandDef&, json::TypeCatalog&) = nullptr;
  // Decodes the state and the arguments, runs the body and turns its outcome into the reply.
  // Never throws: a stray exception is answered as Internal.
  Reply (*invoke)(const CommandDef&, const ManagedState&, const Payload&) = nullptr;
  // Decodes the arguments exactly as `invoke` does, without managed state and without running
  // the body: the refusal text, or nothing when the body would run.
  std::optional<std::string> (*check_arguments)(const CommandDef&, const Payload&) = nullptr;
};

// "invalid args `key` for command `name`: reason", the one form of every refused argument.
std::string invalid_args(const std::string& key, const std::string& command, const std::string& reason);
// The answer of a command declared without its body.
AppError not_available(const std::string& command);

namespace detail {

template <class P>
inline constexpr bool is_required_state_v =
    std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>>;
template <class P>
inline constexpr bool is_optional_state_v = std::is_pointer_v<P> && !std::is_const_v<std::remove_pointer_t<P>>;
template <class P>
inline constexpr bool is_state_v = is_required_state_v<P> || is_optional_state_v<P>;

template <class R>
struct result_value;
template <class T>
struct result_value<Result<T>> {
  using type = T;
};

std::string missing_state(const std::string& state_type, const std::string& command);
Reply internal_failure(const std::string& command, const char* what);

// Describing, decoding and replying for a body of type R(P...).
template <class R, class... P>
struct Signature {
  using Value = typename result_value<R>::type;
  static constexpr std::size_t wire_arity = (0 + ... + (is_state_v<P> ? 0 : 1));
  static constexpr bool uses_store = (std::is_same_v<P, database::Database&> || ...);

  static json::CommandEntry describe(const CommandDef& def, json::TypeCatalog& catalog) {
    json::CommandEntry e;
    e.name = def.name;
    e.doc = def.doc;
    e.asynchronous = def.mode == Mode::Async;
    [[maybe_unused]] std::size_t j = 0;
    (
        [&] {
          if constexpr (!is_state_v<P>) {
            using A = std::decay_t<P>;
            json::ArgumentDescription a;
            a.name = j < def.arg_names.size() ? def.arg_names[j] : std::string{};
            a.type = json::Codec<A>::describe(catalog);
            e.arguments.push_back(std::move(a));
            ++j;
          }
        }(),
        ...);
    if constexpr (std::is_void_v<Value>) {
      e.ok = json::TypeDescription::unit();
    } else {
      e.ok = json::Codec<Value>::describe(catalog);
    }
    e.error = json::Codec<AppError>::describe(catalog);
    return e;
  }

  template <class A>
  static std::expected<A, std::string> decode_arg(const CommandDef& def, const std::string& arg, const Payload& p) {
    const std::string key = json::camel_case(arg);
    if (std::holds_alternative<Bytes>(p)) {
      return std::unexpected(invalid_args(
          key, def.name,
          "command " + def.name + " expected a value for key " + key + " but the IPC call used a bytes payload"));
    }
    const auto& obj = std::get<json::Json>(p);
    const json::Json* value = nullptr;
    if (obj.is_object()) {
      auto it = obj.find(key);
      if (it != obj.end()) value = &*it;
    }
    if constexpr (json::is_optional_v<A>) {
      if (value == nullptr || value->is_null()) return A{};
    } else {
      if (value == nullptr) {
        return std::unexpected(invalid_args(key, def.name, "command " + def.name + " missing required key " + key));
      }
    }
    auto decoded = json::Codec<A>::decode(*value);
    if (!decoded) return std::unexpected(invalid_args(key, def.name, decoded.error().message));
    return std::move(*decoded);
  }

  template <class Pi>
  using Slot = std::conditional_t<
      is_optional_state_v<Pi>, Pi,
      std::conditional_t<is_required_state_v<Pi>, std::remove_reference_t<Pi>*, std::optional<std::decay_t<Pi>>>>;
  using Slots = std::tuple<Slot<P>...>;

  // Fills parameter I (state or argument); false with the refusal text on the first failure.
  // Without `state`, state parameters are left unfilled (argument checks only).
  template <std::size_t I>
  static bool fill(const CommandDef& def, const ManagedState* state, const Payload& p, Slots& slots,
                   std::size_t& wire_index, std::string& error) {
    using Pi = std::tuple_element_t<I, std::tuple<P...>>;
    if constexpr (is_optional_state_v<Pi>) {
      if (state != nullptr) std::get<I>(slots) = state->template get<std::remove_pointer_t<Pi>>();
      return true;
    } else if constexpr (is_required_state_v<Pi>) {
      if (state == nullptr) return true;
      using S = std::remove_reference_t<Pi>;
      S* s = state->template get<S>();
      if (s == nullptr) {
        error = missing_state(json::type_identity<S>(), def.name);
        return false;
      }
      std::get<I>(slots) = s;
      return true;
    } else {
      using A = std::decay_t<Pi>;
      const std::string& name = wire_index < def.arg_names.size() ? def.arg_names[wire_index] : def.name;
      ++wire_index;
      auto v = decode_arg<A>(def, name, p);
      if (!v) {
        error = std::move(v.error());
        return false;
      }
      std::get<I>(slots).emplace(std::move(*v));
      return true;
    }
  }

  template <std::size_t... I>
  static std::optional<std::string> decode(const CommandDef& def, [[maybe_unused]] const ManagedState* state,
                                           const Payload& p, Slots& slots, std::index_sequence<I...>) {
    [[maybe_unused]] std::size_t wire_index = 0;
    std::string error;
    bool ok = (fill<I>(def, state, p, slots, wire_index, error) && ...);
    if (!ok) return error;
    return std::nullopt;
  }

  template <class Pi, class S>
  static decltype(auto) take(S& slot) {
    if constexpr (is_optional_state_v<Pi>) {
      return slot;
    } else if constexpr (is_required_state_v<Pi>) {
      return static_cast<Pi>(*slot);
    } else {
      return std::move(*slot);
    }
  }

  static Reply reply(R& result) {
    if constexpr (std::is_void_v<Value>) {
      return contract::unit_reply(result);
    } else {
      if (!result) return Reply::failure(result.error().serialize());
      try {
        return Reply::success(json::write(std::move(*result)));
      } catch (const std::exception& e) {
        return Reply::failure(json::Json(e.what()));  // the writer's own complaint, as text
      }
    }
  }

  template <class Call, std::size_t... I>
  static Reply run(const CommandDef& def, const ManagedState& state, const Payload& p, Call&& call,
                   std::index_sequence<I...> seq) {
    Slots slots;
    if (auto refused = decode(def, &state, p, slots, seq)) return Reply::failure(json::Json(std::move(*refused)));
    if constexpr (uses_store) {
      if (def.held_with_content) {
        if (auto held = database::content_refusal(*state.template get<database::Database>())) {
          return Reply::failure(held->serialize());
        }
      }
    }
    R result = call(take<P>(std::get<I>(slots))...);
    return reply(result);
  }

  template <class Call>
  static Reply guarded(const CommandDef& def, const ManagedState& state, const Payload& p, Call&& call) {
    try {
      return run(def, state, p, std::forward<Call>(call), std::index_sequence_for<P...>{});
    } catch (const std::exception& e) {
      return internal_failure(def.name, e.what());
    } catch (...) {
      return internal_failure(def.name, nullptr);
    }
  }

  static std::optional<std::string> check_arguments(const CommandDef& def, const Payload& p) {
    try {
      Slots slots;
      return decode(def, nullptr, p, slots, std::index_sequence_for<P...>{});
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
  }
};

template <auto Fn>
struct Body;

template <class R, class... P, R (*Fn)(P...)>
struct Body<Fn> : Signature<R, P...> {
  static Reply invoke(const CommandDef& def, const ManagedState& state, const Payload& p) {
    return Signature<R, P...>::guarded(def, state, p, Fn);
  }
};

template <class R, class... P, R (*Fn)(P...) noexcept>
struct Body<Fn> : Signature<R, P...> {
  static Reply invoke(const CommandDef& def, const ManagedState& state, const Payload& p) {
    return Signature<R, P...>::guarded(def, state, p, Fn);
  }
};

template <class Sig>
struct Unbuilt;

template <class R, class... P>
struct Unbuilt<R(P...)> : Signature<R, P...> {
  static Reply invoke(const CommandDef& def, const ManagedState& state, const Payload& p) {
    return Signature<R, P...>::guarded(def, state, p, [&](auto&&...) -> R { return fail(not_available(def.name)); });
  }
};

template <class Impl>
CommandDef make_def(std::string name, Mode mode, std::vector<std::string> arg_names, std::string doc, bool built) {
  CommandDef def;
  def.name = std::move(name);
  def.doc = std::move(doc);
  def.mode = mode;
  def.arg_names = std::move(arg_names);
  def.wire_arity = Impl::wire_arity;
  def.held_with_content = Impl::uses_store;
  def.built = built;
  def.describe = &Impl::describe;
  def.invoke = &Impl::invoke;
  def.check_arguments = &Impl::check_arguments;
  return def;
}

}  // namespace detail

// Declares a command over a body function; `arg_names` are the snake_case names of its wire
// parameters in order.
template <auto Fn>
CommandDef command(std::string name, Mode mode, std::vector<std::string> arg_names, std::string doc = {}) {
  return detail::make_def<detail::Body<Fn>>(std::move(name), mode, std::move(arg_names), std::move(doc), true);
}

// A command that answers also while the local content is held back: its body decides itself.
inline CommandDef answered_while_held(CommandDef def) {
  def.held_with_content = false;
  return def;
}

// Declares a command by the signature its body will have (`Result<R>(Args...)`, managed state
// may be left out); the dispatcher decodes its arguments and answers "not available in this
// build: <name>".
template <class Sig>
CommandDef unbuilt(std::string name, Mode mode, std::vector<std::string> arg_names, std::string doc = {}) {
  return detail::make_def<detail::Unbuilt<Sig>>(std::move(name), mode, std::move(arg_names), std::move(doc), false);
}

// The command table in registry order (contract/command_table.cpp).
const std::vector<CommandDef>& command_table();

// The registry: one entry per command in table order; fills the catalog with every named type
// the commands reach.
std::vector<json::CommandEntry> typed_command_registry(json::TypeCatalog& catalog);
std::vector<json::CommandEntry> describe_commands(const std::vector<CommandDef>& table, json::TypeCatalog& catalog);

// The names of the commands declared without their body, in table order.
std::vector<std::string> unbuilt_commands(const std::vector<CommandDef>& table);

}  // namespace tess::contract
