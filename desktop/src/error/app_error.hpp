#pragma once
// The one error type of every command and of most internal operations.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tess {

enum class ErrorKind {
  InvalidInput,
  NotFound,
  Database,
  Internal,
  Network,
  Unauthorized,
  RateLimited,
  Backend,
  Queued,
};

inline constexpr ErrorKind kAllErrorKinds[] = {
    ErrorKind::InvalidInput, ErrorKind::NotFound,     ErrorKind::Database,
    ErrorKind::Internal,     ErrorKind::Network,      ErrorKind::Unauthorized,
    ErrorKind::RateLimited,  ErrorKind::Backend,      ErrorKind::Queued,
};

// "InvalidInput", "NotFound", ...
std::string_view kind_name(ErrorKind kind);
// NotFound and Unauthorized carry no text.
bool kind_carries_text(ErrorKind kind);

class AppError {
 public:
  AppError(ErrorKind kind, std::string text = {});

  static AppError invalid_input(std::string text) { return {ErrorKind::InvalidInput, std::move(text)}; }
  static AppError not_found() { return {ErrorKind::NotFound}; }
  static AppError database(std::string text) { return {ErrorKind::Database, std::move(text)}; }
  static AppError internal(std::string text) { return {ErrorKind::Internal, std::move(text)}; }
  static AppError network(std::string text) { return {ErrorKind::Network, std::move(text)}; }
  static AppError unauthorized() { return {ErrorKind::Unauthorized}; }
  static AppError rate_limited(std::string text) { return {ErrorKind::RateLimited, std::move(text)}; }
  static AppError backend(std::string text) { return {ErrorKind::Backend, std::move(text)}; }
  static AppError queued(std::string text) { return {ErrorKind::Queued, std::move(text)}; }

  // The storage layer's conversion: "no rows" becomes NotFound, anything else Database.
  static AppError from_storage(bool no_rows, std::string_view storage_text);
  // The connection pool's conversion: always Database with the pool's text.
  static AppError from_pool(std::string_view pool_text);

  ErrorKind kind() const { return kind_; }
  // The kind's text; empty for the kinds without one.
  const std::string& text() const { return text_; }

  // Display text: "invalid input: source must not be empty", "not found", ...
  std::string fmt() const;
  // Debug form: NotFound, or InvalidInput("source must not be empty").
  std::string debug() const;
  // {"kind":"InvalidInput","message":"..."}; "message" absent for the kinds without text.
  nlohmann::ordered_json serialize() const;

  friend bool operator==(const AppError&, const AppError&) = default;

 private:
  ErrorKind kind_;
  std::string text_;
};

template <class T>
using Result = std::expected<T, AppError>;
using Status = Result<void>;

inline std::unexpected<AppError> fail(AppError e) { return std::unexpected<AppError>(std::move(e)); }
inline std::unexpected<AppError> invalid_input(std::string text) { return fail(AppError::invalid_input(std::move(text))); }

}  // namespace tess
