#pragma once
// One declaration per command: its name, doc text, mode, argument names and body. The body is an
// ordinary function `Result<R> body(State&..., Args...)`: parameters taken by non-const reference
// are managed state handed over by the shell (never on the wire), and a parameter `State*` is
// managed state that may be missing (null when the shell registered none); every other
// parameter is an argument, decoded from the payload under the camelCase form of its name. The registry (for the
// bindings) and the dispatcher (for the app) both come from these declarations.

#include <cxxabi.h>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <variant>
#include <vector>

#include "contract/type_model.hpp"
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

struct Reply {
  bool ok = false;
  std::string ok_json;  // success: the result as compact JSON text ("null" for no value)
  json::Json error;     // failure: the AppError object, or a JSON string for argument failures
  static Reply success(std::string text) { return {true, std::move(text), nullptr}; }
  static Reply failure(json::Json value) { return {false, {}, std::move(value)}; }
};

enum class Mode { Sync, Async };

struct CommandDef {
  std::string name;
  std::string doc;
  Mode mode = Mode::Sync;
  std::vector<std::string> arg_names;
  std::size_t wire_arity = 0;  // number of non-state parameters of the body
  CommandEntry (*describe)(const CommandDef&, TypeCatalog&) = nullptr;
  Reply (*invoke)(const CommandDef&, const ManagedState&, const Payload&) = nullptr;
};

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

template <class T>
std::string type_label() {
  int status = 0;
  char* d = abi::__cxa_demangle(typeid(T).name(), nullptr, nullptr, &status);
  std::string out = (status == 0 && d) ? d : typeid(T).name();
  std::free(d);
  return out;
}

inline std::string invalid_args(const std::string& key, const std::string& command, const std::string& reason) {
  return "invalid args `" + key + "` for command `" + command + "`: " + reason;
}

template <auto Fn>
struct Body;

template <class R, class... P, R (*Fn)(P...)>
struct Body<Fn> {
  using Value = typename result_value<R>::type;
  static constexpr std::size_t wire_arity = (0 + ... + (is_state_v<P> ? 0 : 1));

  static CommandEntry describe(const CommandDef& def, TypeCatalog& catalog) {
    CommandEntry e;
    e.name = def.name;
    e.doc = def.doc;
    e.asynchronous = def.mode == Mode::Async;
    [[maybe_unused]] std::size_t j = 0;
    (
        [&] {
          if constexpr (!is_state_v<P>) {
            using A = std::decay_t<P>;
            ArgumentDescription a;
            a.name = j < def.arg_names.size() ? def.arg_names[j] : std::string{};
            a.type = json::Codec<A>::describe(catalog);
            e.arguments.push_back(std::move(a));
            ++j;
          }
        }(),
        ...);
    if constexpr (std::is_void_v<Value>) {
      e.ok = TypeDescription::unit();
    } else {
      e.ok = json::Codec<Value>::describe(catalog);
    }
    e.error = json::Codec<AppError>::describe(catalog);
    return e;
  }

  template <class A>
  static std::expected<A, std::string> decode_arg(const CommandDef& def, const std::string& arg, const Payload& p) {
    const std::string key = camel_case(arg);
    if (std::holds_alternative<Bytes>(p)) {
      return std::unexpected(invalid_args(key, def.name,
                                          "command " + def.name + " expected a value for key " + key +
                                              " but the IPC call used a bytes payload"));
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

  // Decodes parameter I (state or argument); the first failure stops the rest.
  template <std::size_t I, class Tuple>
  static bool fill(const CommandDef& def, const ManagedState& state, const Payload& p, Tuple& slots,
                   std::size_t& wire_index, std::string& error) {
    using Pi = std::tuple_element_t<I, std::tuple<P...>>;
    if constexpr (is_optional_state_v<Pi>) {
      std::get<I>(slots) = state.get<std::remove_pointer_t<Pi>>();
      return true;
    } else if constexpr (is_required_state_v<Pi>) {
      using S = std::remove_reference_t<Pi>;
      S* s = state.get<S>();
      if (s == nullptr) {
        error = "state not managed for field `" + type_label<S>() + "` on command `" + def.name +
                "`. You must call `.manage()` before using this command";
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

  template <class Pi>
  using Slot = std::conditional_t<
      is_optional_state_v<Pi>, Pi,
      std::conditional_t<is_required_state_v<Pi>, std::remove_reference_t<Pi>*, std::optional<std::decay_t<Pi>>>>;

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

  static Reply invoke(const CommandDef& def, const ManagedState& state, const Payload& p) {
    try {
      return invoke_unguarded(def, state, p, std::index_sequence_for<P...>{});
    } catch (const std::exception& e) {
      return Reply::failure(AppError::internal(std::string("command ") + def.name + " failed: " + e.what()).serialize());
    } catch (...) {
      return Reply::failure(AppError::internal("command " + def.name + " failed").serialize());
    }
  }

  template <std::size_t... I>
  static Reply invoke_unguarded(const CommandDef& def, const ManagedState& state, const Payload& p,
                                std::index_sequence<I...>) {
    std::tuple<Slot<P>...> slots;
    [[maybe_unused]] std::size_t wire_index = 0;
    std::string error;
    bool ok = (fill<I>(def, state, p, slots, wire_index, error) && ...);
    if (!ok) return Reply::failure(json::Json(error));
    R result = Fn(take<P>(std::get<I>(slots))...);
    if (!result) return Reply::failure(result.error().serialize());
    if constexpr (std::is_void_v<Value>) {
      return Reply::success("null");
    } else {
      return Reply::success(json::write(*result));
    }
  }
};

}  // namespace detail

// Declares a command over a body function; `arg_names` are the snake_case names of its wire
// parameters in order.
template <auto Fn>
CommandDef command(std::string name, Mode mode, std::vector<std::string> arg_names, std::string doc = {}) {
  using B = detail::Body<Fn>;
  CommandDef def;
  def.name = std::move(name);
  def.doc = std::move(doc);
  def.mode = mode;
  def.arg_names = std::move(arg_names);
  def.wire_arity = B::wire_arity;
  def.describe = &B::describe;
  def.invoke = &B::invoke;
  return def;
}

// The command table in registry order (contract/command_table.cpp).
const std::vector<CommandDef>& command_table();

// The registry: one entry per command in table order; fills the catalog with every named type
// the commands reach.
std::vector<CommandEntry> typed_command_registry(TypeCatalog& catalog);

}  // namespace tess::contract
