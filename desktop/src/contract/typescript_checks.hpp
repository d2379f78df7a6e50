#pragma once
// The contract checks of the bindings: every type the commands reach must be nameable in
// TypeScript, resolve in the catalog and keep the shapes the pages can read (map keys that are
// texts, internally tagged variants that are objects).

#include <expected>
#include <string>

#include "contract/typescript.hpp"
#include "json/type_model.hpp"

namespace tess::contract::detail {

// The contract checks of one type description, reached from `path`.
class Checker {
 public:
  explicit Checker(const json::TypeCatalog& catalog) : catalog_(catalog) {}

  std::expected<void, ExportError> named(const json::NamedType& t) const;
  std::expected<void, ExportError> walk(const json::TypeDescription& t, const std::string& path) const;

 private:
  static std::unexpected<ExportError> fail(ExportError::Kind kind, std::string path, std::string name);
  const json::TypeDescription* resolve(const json::TypeDescription& t) const;
  bool valid_map_key(const json::TypeDescription& t) const;

  // The one unnamed field of an internally tagged variant must be an object the tag can join.
  bool can_carry_tag(const json::TypeDescription& t) const;

  const json::TypeCatalog& catalog_;
};

}  // namespace tess::contract::detail
