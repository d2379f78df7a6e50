#pragma once
// What a command hands back to the page: a JSON text on success, a JSON value on failure (the
// AppError object, or a plain string when the call itself was refused).

#include <string>
#include <utility>

#include "error/app_error.hpp"
#include "json/strict.hpp"

namespace tess::contract {

struct Reply {
  bool ok = false;
  std::string ok_json;  // success: the result as compact JSON text ("null" for no value)
  json::Json error;     // failure: the AppError object, or a JSON string for refused calls
  static Reply success(std::string text) { return {true, std::move(text), nullptr}; }
  static Reply failure(json::Json value) { return {false, {}, std::move(value)}; }
};

// A command without a value: the JSON text "null" on success, the AppError object on failure.
Reply unit_reply(const Status& outcome);

}  // namespace tess::contract
