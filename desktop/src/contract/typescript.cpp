#include "contract/typescript.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "contract/typescript_checks.hpp"
#include "contract/typescript_names.hpp"
#include "text/unicode.hpp"

namespace tess::contract {

namespace {

// The shell's programming interface as the bindings import it, and the file's local aliases.
constexpr std::string_view kCoreModule = "@tessarine/shell/core";
constexpr std::string_view kEventModule = "@tessarine/shell/event";
constexpr std::string_view kWindowModule = "@tessarine/shell/webview-window";
constexpr std::string_view kInvokeAlias = "SHELL_INVOKE";
constexpr std::string_view kChannelAlias = "SHELL_CHANNEL";
constexpr std::string_view kEventAlias = "SHELL_EVENT";
constexpr std::string_view kProjectPage = "../../desktop/src/bin/quillstave";

std::string in_quotes(std::string_view s) { return "\"" + std::string(s) + "\""; }

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

std::string doc_comment(std::string_view doc) {
  if (doc.empty()) return {};
  std::string out = "/**\n";
  std::size_t start = 0;
  while (true) {
    const auto end = doc.find('\n', start);
    const auto piece = doc.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    out += " * ";
    out += text::trim(piece);
    out += "\n";
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  out += " */\n";
  return out;
}

// A documented member is written on its own lines inside an otherwise one-line type.
std::string member_doc(std::string_view doc) {
  auto c = doc_comment(doc);
  return c.empty() ? c : "\n" + c;
}

class Renderer {
 public:
  explicit Renderer(const json::TypeCatalog& catalog) : catalog_(catalog) {}

  std::string expr(const json::TypeDescription& t) const {
    switch (t.kind) {
      case json::TypeKind::Any:
        return "any";
      case json::TypeKind::Unknown:
        return "unknown";
      case json::TypeKind::Primitive:
        switch (t.primitive) {
          case json::Primitive::Bool:
            return "boolean";
          case json::Primitive::String:
          case json::Primitive::Char:
            return "string";
          default:
            return "number";
        }
      case json::TypeKind::Nullable: {
        auto e = expr(t.inner.front());
        if (e.ends_with(" | null")) return e;
        return e + " | null";
      }
      case json::TypeKind::List: {
        auto e = expr(t.inner.front());
        const bool wrap = e.find(' ') != std::string::npos &&
                          (!e.ends_with("}") || e.find('&') != std::string::npos || e.find('|') != std::string::npos);
        if (wrap) e = "(" + e + ")";
        return e + "[]";
      }
      case json::TypeKind::Map:
        return "Partial<{ [key in " + expr(t.inner[0]) + "]: " + expr(t.inner[1]) + " }>";
      case json::TypeKind::Tuple: {
        if (t.inner.empty()) return "null";
        std::vector<std::string> parts;
        for (const auto& e : t.inner) parts.push_back(expr(e));
        return "[" + join(parts, ", ") + "]";
      }
      case json::TypeKind::Reference: {
        if (t.inner.empty()) return t.name;
        std::vector<std::string> parts;
        for (const auto& e : t.inner) parts.push_back(expr(e));
        return t.name + "<" + join(parts, ", ") + ">";
      }
      case json::TypeKind::TypeParameter:
        return t.name;
      case json::TypeKind::Record:
        return record(t);
      case json::TypeKind::Enumeration:
        return enumeration(t);
    }
    return "unknown";
  }

 private:
  std::string named_members(const std::vector<json::FieldDescription>& fields, bool with_docs) const {
    std::vector<std::string> members;
    for (const auto& f : fields) {
      members.push_back((with_docs ? member_doc(f.doc) : std::string{}) + detail::member_key(f.name) + (f.optional ? "?" : "") + ": " +
                        expr(f.ty()));
    }
    return join(members, "; ");
  }

  std::string record(const json::TypeDescription& t) const {
    if (t.fields.empty()) return "Record<string, never>";
    return "{ " + named_members(t.fields, true) + " }";
  }

  std::string unnamed_content(const json::VariantDescription& v) const {
    if (v.unnamed.size() == 1) return expr(v.unnamed.front().type.front());
    std::vector<std::string> parts;
    for (const auto& f : v.unnamed) parts.push_back(expr(f.type.front()));
    return "[" + join(parts, ", ") + "]";
  }

  std::string content(const json::VariantDescription& v) const {
    if (v.shape == json::VariantShape::Named) {
      if (v.named.empty()) return "Record<string, never>";
      return "{ " + named_members(v.named, true) + " }";
    }
    return unnamed_content(v);
  }

  // An unnamed field that carries nothing beside the tag: unit, or a record without fields.
  bool carries_nothing(const json::TypeDescription& t) const {
    if (t.is_unit()) return true;
    const json::TypeDescription* d = &t;
    if (t.kind == json::TypeKind::Reference) {
      const json::NamedType* n = catalog_.find(t.name);
      if (n == nullptr) return false;
      d = &n->inner;
    }
    return d->kind == json::TypeKind::Record && d->fields.empty();
  }

  std::string variant_text(const json::TypeDescription& e, const json::VariantDescription& v) const {
    const auto& rep = e.representation;
    const std::string name = in_quotes(v.name);
    switch (rep.kind) {
      case json::Representation::External:
        if (v.shape == json::VariantShape::Unit) return name;
        return "{ " + detail::member_key(v.name) + ": " + content(v) + " }";
      case json::Representation::Adjacent:
        if (v.shape == json::VariantShape::Unit) return "{ " + rep.tag + ": " + name + " }";
        return "{ " + rep.tag + ": " + name + "; " + rep.content + ": " + content(v) + " }";
      case json::Representation::Internal: {
        const std::string head = "{ " + rep.tag + ": " + name;
        if (v.shape == json::VariantShape::Unit) return head + " }";
        if (v.shape == json::VariantShape::Named) {
          std::string out = head;
          for (const auto& f : v.named) out += "; " + detail::member_key(f.name) + (f.optional ? "?" : "") + ": " + expr(f.ty());
          return out + " }";
        }
        if (v.unnamed.size() == 1 && carries_nothing(v.unnamed.front().type.front())) return "(" + head + " })";
        std::string u;
        if (v.unnamed.size() == 1) {
          u = expr(v.unnamed.front().type.front());
        } else {
          std::vector<std::string> parts;
          for (const auto& f : v.unnamed) parts.push_back(expr(f.type.front()));
          u = "[" + join(parts, ", ") + "]";
        }
        if (u.find('|') != std::string::npos) u = "(" + u + ")";
        return "(" + head + " } & " + u + ")";
      }
    }
    return name;
  }

  std::string enumeration(const json::TypeDescription& e) const {
    if (e.variants.empty()) return "never";
    std::vector<std::string> texts;
    for (const auto& v : e.variants) {
      auto text = member_doc(v.doc) + variant_text(e, v);
      if (!texts.empty() && texts.back() == text) continue;
      texts.push_back(std::move(text));
    }
    return join(texts, " | ");
  }

  const json::TypeCatalog& catalog_;
};


std::string wrapper(const json::CommandEntry& c, const Renderer& r) {
  std::vector<std::string> params;
  std::vector<std::string> keys;
  for (const auto& a : c.arguments) {
    const auto k = json::camel_case(a.name);
    params.push_back(k + ": " + r.expr(a.type));
    keys.push_back(k);
  }
  std::string invoke = "await " + std::string(kInvokeAlias) + "(" + in_quotes(c.name);
  if (!keys.empty()) invoke += ", { " + join(keys, ", ") + " }";
  invoke += ")";
  const std::string result = "Result<" + r.expr(c.ok) + ", " + r.expr(c.error) + ">";
  std::string out = doc_comment(c.doc);
  out += "async " + json::camel_case(c.name) + "(" + join(params, ", ") + ") " + ": Promise<" + result + ">" + " {\n    ";
  out += "try {\n";
  out += "    return { status: \"ok\", data: " + invoke + " };\n";
  out += "} catch (e) {\n";
  out += "    if(e instanceof Error) throw e;\n";
  out += "    else return { status: \"error\", error: e  as any };\n";
  out += "}";
  out += "\n}";
  return out;
}

std::string globals() {
  const std::string ev(kEventAlias);
  std::string g;
  g += "import {\n";
  g += "\tinvoke as " + std::string(kInvokeAlias) + ",\n";
  g += "\tChannel as " + std::string(kChannelAlias) + ",\n";
  g += "} from " + in_quotes(kCoreModule) + ";\n";
  g += "import * as " + ev + " from " + in_quotes(kEventModule) + ";\n";
  g += "import { type WebviewWindow as __WebviewWindow__ } from " + in_quotes(kWindowModule) + ";\n";
  g += "\n";
  g += "type __EventObj__<T> = {\n";
  g += "\tlisten: (\n";
  g += "\t\tcb: " + ev + ".EventCallback<T>,\n";
  g += "\t) => ReturnType<typeof " + ev + ".listen<T>>;\n";
  g += "\tonce: (\n";
  g += "\t\tcb: " + ev + ".EventCallback<T>,\n";
  g += "\t) => ReturnType<typeof " + ev + ".once<T>>;\n";
  g += "\temit: null extends T\n";
  g += "\t\t? (payload?: T) => ReturnType<typeof " + ev + ".emit>\n";
  g += "\t\t: (payload: T) => ReturnType<typeof " + ev + ".emit>;\n";
  g += "};\n";
  g += "\n";
  g += "export type Result<T, E> =\n";
  g += "\t| { status: \"ok\"; data: T }\n";
  g += "\t| { status: \"error\"; error: E };\n";
  g += "\n";
  const std::pair<int, std::string_view> lines[] = {
      {0, "function __makeEvents__<T extends Record<string, any>>("},
      {1, "mappings: Record<keyof T, string>,"},
      {0, ") {"},
      {1, "return new Proxy("},
      {2, "{} as unknown as {"},
      {3, "[K in keyof T]: __EventObj__<T[K]> & {"},
      {4, "(handle: __WebviewWindow__): __EventObj__<T[K]>;"},
      {3, "};"},
      {2, "},"},
      {2, "{"},
      {3, "get: (_, event) => {"},
      {4, "const name = mappings[event as keyof T];"},
      {0, ""},
      {4, "return new Proxy((() => {}) as any, {"},
      {5, "apply: (_, __, [window]: [__WebviewWindow__]) => ({"},
      {6, "listen: (arg: any) => window.listen(name, arg),"},
      {6, "once: (arg: any) => window.once(name, arg),"},
      {6, "emit: (arg: any) => window.emit(name, arg),"},
      {5, "}),"},
      {5, "get: (_, command: keyof __EventObj__<any>) => {"},
      {6, "switch (command) {"},
  };
  for (const auto& [tabs, text] : lines)
    g += std::string(static_cast<std::size_t>(tabs), '\t') + std::string(text) + "\n";
  for (std::string_view member : {"listen", "once", "emit"}) {
    g += "\t\t\t\t\t\t\tcase " + in_quotes(member) + ":\n";
    g += "\t\t\t\t\t\t\t\treturn (arg: any) => " + ev + "." + std::string(member) + "(name, arg);\n";
  }
  const std::pair<int, std::string_view> tail[] = {
      {6, "}"}, {5, "},"}, {4, "});"}, {3, "},"}, {2, "},"}, {1, ");"}, {0, "}"},
  };
  for (const auto& [tabs, text] : tail)
    g += std::string(static_cast<std::size_t>(tabs), '\t') + std::string(text) + "\n";
  return g;
}

std::string kind_label(ExportError::Kind kind) {
  switch (kind) {
    case ExportError::Kind::FileSystem:
      return "file system error";
    case ExportError::Kind::ReservedTypeName:
      return "reserved type name";
    case ExportError::Kind::InvalidTypeName:
      return "invalid type name";
    case ExportError::Kind::DuplicateTypeName:
      return "two different types share the name";
    case ExportError::Kind::InvalidMapKey:
      return "invalid map key";
    case ExportError::Kind::InvalidInternallyTaggedEnum:
      return "invalid internally tagged enum variant";
    case ExportError::Kind::UnresolvedReference:
      return "reference to an unknown type";
  }
  return "error";
}

}  // namespace

std::string ExportError::describe() const {
  std::string out = kind_label(kind);
  if (!name.empty()) out += " `" + name + "`";
  if (!path.empty()) out += " at `" + path + "`";
  if (!detail.empty()) out += ": " + detail;
  return out;
}

std::string type_expression(const json::TypeDescription& type, const json::TypeCatalog& catalog) {
  return Renderer(catalog).expr(type);
}

std::expected<std::string, ExportError> render_bindings(const std::vector<json::CommandEntry>& commands,
                                                        const json::TypeCatalog& catalog) {
  if (!catalog.clashes().empty()) {
    const auto& c = catalog.clashes().front();
    return std::unexpected(ExportError{
        ExportError::Kind::DuplicateTypeName, {}, c.name, "declared by " + c.first + " and by " + c.second});
  }
  const Renderer r(catalog);
  const detail::Checker check(catalog);

  for (const auto& c : commands) {
    for (const auto& a : c.arguments)
      if (auto ok = check.walk(a.type, c.name + "." + a.name); !ok) return std::unexpected(ok.error());
    if (auto ok = check.walk(c.ok, c.name); !ok) return std::unexpected(ok.error());
    if (auto ok = check.walk(c.error, c.name); !ok) return std::unexpected(ok.error());
  }

  std::vector<std::string> wrappers;
  for (const auto& c : commands) wrappers.push_back(wrapper(c, r));

  std::vector<const json::NamedType*> types;
  for (const auto& t : catalog.types()) types.push_back(&t);
  std::stable_sort(types.begin(), types.end(),
                   [](const json::NamedType* a, const json::NamedType* b) { return a->name < b->name; });
  std::vector<std::string> declarations;
  for (const json::NamedType* t : types) {
    if (auto ok = check.named(*t); !ok) return std::unexpected(ok.error());
    std::string d = doc_comment(t->doc) + "export type " + t->name;
    if (!t->generics.empty()) d += "<" + join(t->generics, ", ") + ">";
    d += " = " + r.expr(t->inner);
    declarations.push_back(std::move(d));
  }

  const std::string generator(kGeneratorName);
  std::string out = "// @ts-nocheck\n/* eslint-disable */\n";
  out += "\n";
  out += "// This file was generated by [" + generator + "](" + std::string(kProjectPage) +
         "). Do not edit this file manually.";
  out += "\n\n/** user-defined commands **/\n\n";
  out += "\nexport const commands = {\n" + join(wrappers, ",\n") + "\n}";
  out += "\n\n/** user-defined events **/\n\n";
  out += "\n\n/** user-defined constants **/\n\n";
  out += "\n\n/** user-defined types **/\n\n";
  out += join(declarations, "\n");
  out += "\n\n/** " + generator + " globals **/\n\n";
  out += globals();
  return out;
}

namespace {

std::unexpected<ExportError> fs_error(const std::string& what, const std::filesystem::path& path, int err) {
  return std::unexpected(
      ExportError{ExportError::Kind::FileSystem, {}, {}, what + " " + path.string() + ": " + std::strerror(err)});
}

}  // namespace

std::expected<void, ExportError> export_bindings(const std::vector<json::CommandEntry>& commands, const json::TypeCatalog& catalog,
                                                 const std::string& path) {
  namespace fs = std::filesystem;
  const fs::path target(path);
  const fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(".");

  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return fs_error("cannot create folder", parent, ec.value());

  // An existing file that may not be written stays as it is, although the folder would allow
  // replacing it.
  if (::access(target.c_str(), F_OK) == 0 && ::access(target.c_str(), W_OK) != 0) {
    return fs_error("cannot write", target, errno);
  }

  auto text = render_bindings(commands, catalog);
  if (!text) return std::unexpected(text.error());

  fs::path temp = target;
  temp += ".tmp-" + std::to_string(::getpid());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fs_error("cannot create", temp, errno);
  const char* data = text->data();
  std::size_t left = text->size();
  int err = 0;
  while (left > 0 && err == 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno != EINTR) err = errno;
      continue;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    return fs_error("cannot write", temp, err);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    err = errno;
    ::unlink(temp.c_str());
    return fs_error("cannot replace", target, err);
  }
  return {};
}

}  // namespace tess::contract
