#pragma once
// Renders the typed command registry as the pages' TypeScript bindings module: one wrapper per
// command in the exported `commands` object, the `Result` type the wrappers answer with, and one
// exported type per named record or enumeration of the catalog.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "json/type_model.hpp"

namespace tess::contract {

// Why a registry cannot be rendered. `path` locates the offending declaration by type, field and
// variant names ("Foo.bar", "Baz::Variant"); `name` is the offending name.
struct ExportError {
  enum class Kind {
    FileSystem,
    ReservedTypeName,
    InvalidTypeName,
    DuplicateTypeName,
    InvalidMapKey,
    InvalidInternallyTaggedEnum,
    UnresolvedReference,
  };
  Kind kind = Kind::FileSystem;
  std::string path;
  std::string name;
  std::string detail;  // the operating system's text for file-system failures, else extra context

  // One line: the kind, then where and what ("reserved type name `type` at `type`").
  std::string describe() const;
};

// The generator's name, written in the file's generated-by line and globals title.
inline constexpr std::string_view kGeneratorName = "quillstave";

// The complete text of the bindings file, or the first contract check that fails.
std::expected<std::string, ExportError> render_bindings(const std::vector<json::CommandEntry>& commands,
                                                        const json::TypeCatalog& catalog);

// The TypeScript expression of one type, as written in the bindings file.
std::string type_expression(const json::TypeDescription& type, const json::TypeCatalog& catalog);

// Writes the bindings of `commands` to `path` (parent folders created as needed). The text is
// rendered first and written to a temporary file beside the target, which then replaces the
// target; a failed export leaves any previous file as it was.
std::expected<void, ExportError> export_bindings(const std::vector<json::CommandEntry>& commands, const json::TypeCatalog& catalog,
                                                 const std::string& path);

}  // namespace tess::contract
