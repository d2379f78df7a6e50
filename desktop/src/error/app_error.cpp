/*
 * Builds errors from a kind and an optional text and renders them as display text, debug text or
 * JSON. kind_carries_text is the single rule behind all of it: the constructor applies it when
 * storing, and each rendering asks it again before writing the text. The kind names made here are
 * also what goes out under "kind" in the JSON.
 */
#include "error/app_error.hpp"

namespace tess {

namespace {
std::string_view display_prefix(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::InvalidInput: return "invalid input: ";
    // Kinds without text have no colon, since nothing is appended after them.
    case ErrorKind::NotFound: return "not found";
    case ErrorKind::Database: return "database error: ";
    case ErrorKind::Internal: return "internal error: ";
    case ErrorKind::Network: return "network error: ";
    case ErrorKind::Unauthorized: return "unauthorized";
    case ErrorKind::RateLimited: return "rate limited: ";
    case ErrorKind::Backend: return "backend error: ";
    case ErrorKind::Queued: return "offline; queued: ";
  }
  // Reached only by a value outside the enumerators; it reads as an internal error.
  return "internal error: ";
}

// Walks bytes as unsigned, so UTF-8 bytes from 0x80 up compare above 0x20 and pass through
// unchanged.
void append_escaped(std::string& out, std::string_view text) {
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          static const char* hex = "0123456789abcdef";
          out += "\\u{";
          if (c >= 0x10) out += hex[c >> 4];
          out += hex[c & 0xf];
          out += '}';
        } else {
          out += static_cast<char>(c);
        }
    }
  }
}
}  // namespace

std::string_view kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::InvalidInput: return "InvalidInput";
    case ErrorKind::NotFound: return "NotFound";
    case ErrorKind::Database: return "Database";
    case ErrorKind::Internal: return "Internal";
    case ErrorKind::Network: return "Network";
    case ErrorKind::Unauthorized: return "Unauthorized";
    case ErrorKind::RateLimited: return "RateLimited";
    case ErrorKind::Backend: return "Backend";
    case ErrorKind::Queued: return "Queued";
  }
  return "Internal";
}

bool kind_carries_text(ErrorKind kind) {
  return kind != ErrorKind::NotFound && kind != ErrorKind::Unauthorized;
}

// Text given for a kind that carries none is dropped, so two NotFound errors compare equal
// whatever was passed.
AppError::AppError(ErrorKind kind, std::string text)
    : kind_(kind), text_(kind_carries_text(kind) ? std::move(text) : std::string{}) {}

AppError AppError::from_storage(bool no_rows, std::string_view storage_text) {
  if (no_rows) return not_found();
  return database(std::string(storage_text));
}

AppError AppError::from_pool(std::string_view pool_text) { return database(std::string(pool_text)); }

std::string AppError::fmt() const {
  std::string out(display_prefix(kind_));
  if (kind_carries_text(kind_)) out += text_;
  return out;
}

std::string AppError::debug() const {
  std::string out(kind_name(kind_));
  if (!kind_carries_text(kind_)) return out;
  out += "(\"";
  append_escaped(out, text_);
  out += "\")";
  return out;
}

nlohmann::ordered_json AppError::serialize() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  // The ordered object keeps insertion order, so "kind" is written before "message".
  j["kind"] = std::string(kind_name(kind_));
  if (kind_carries_text(kind_)) j["message"] = text_;
  return j;
}

}  // namespace tess
