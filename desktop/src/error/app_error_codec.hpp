#pragma once
// AppError on the wire and in the contract: adjacently tagged by "kind", content under "message".

#include "error/app_error.hpp"
#include "json/codec.hpp"

namespace tess::json {

template <>
struct Codec<AppError> {
  static Json encode(const AppError& e) { return e.serialize(); }
  static Decoded<AppError> decode(const Json& j);
  static TypeDescription describe(TypeCatalog& catalog);
};

}  // namespace tess::json
