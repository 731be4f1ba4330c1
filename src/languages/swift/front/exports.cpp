// The exported top-level functions of a Swift file: signatures read from the syntax tree, stored
// prototypes read back, bridge types, blockers and the call targets of each body.
#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "base/text.h"
#include "base/utf8.h"
#include "effects/effect_notes.h"
#include "front_end/common/call_targets.h"
#include "languages/swift/front/front_end.h"
#include "surface/export_notes.h"

namespace zelvane::front_end {
namespace {

using model::ExportedFn;
using model::Param;

// Walks the parameter's children once. The syntax tree gives both the internal name and the type
// the field `name`, so the first simple identifier under it is taken as the name and a later node
// as the type. Returns none if no name was found.
std::optional<SwiftParam> read_parameter(TSNode parameter, std::string_view source) {
  SwiftParam out;
  std::optional<std::string_view> external;
  std::optional<std::string_view> name;
  std::optional<std::string> type;
  std::string prefix;
  for (const syntax::FieldChild& child : syntax::children_with_fields(parameter)) {
    std::string_view kind = syntax::node_kind(child.node);
    if (child.field == "external_name") {
      external = syntax::node_text(child.node, source);
    } else if (kind == "...") {
      out.variadic = true;
    } else if (kind == "simple_identifier" && child.field == "name" && !name) {
      name = syntax::node_text(child.node, source);
    } else if (kind == "parameter_modifiers") {
      // Modifiers come before the type in source order, so the prefix is ready when the type is
      // read: `inout` and `[Int]` give `inout [Int]`.
      prefix = std::string(syntax::node_text(child.node, source)) + " ";
    } else if (child.field == "name") {
      type = prefix + std::string(syntax::node_text(child.node, source));
    }
  }
  if (!name) return std::nullopt;
  out.name = std::string(*name);
  // `to y: Int` gets the label `to`, `y: Int` gets `y`, and `_ y: Int` gets none, which tells a
  // caller to pass the argument without a label.
  if (external) {
    if (*external != "_") out.label = std::string(*external);
  } else {
    out.label = out.name;
  }
  out.type = type ? *type : "Any";
  return out;
}

// Returns the modifier as written, as a view into `source`, so the source must outlive the result.
// None means that no level is written, which is different from a written `internal`.
std::optional<std::string_view> visibility(TSNode declaration, std::string_view source) {
  for (TSNode child : syntax::node_children(declaration)) {
    if (syntax::node_kind(child) != "modifiers") continue;
    for (TSNode modifier : syntax::node_children(child)) {
      if (syntax::node_kind(modifier) == "visibility_modifier")
        return syntax::node_text(modifier, source);
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// Looks for the text inside the modifiers, so the form with a selector, `@objc(name:)`, is found
// too.
bool has_objc_attribute(TSNode declaration, std::string_view source) {
  for (TSNode child : syntax::node_children(declaration)) {
    if (syntax::node_kind(child) == "modifiers" &&
        syntax::node_text(child, source).find("@objc") != std::string_view::npos)
      return true;
  }
  return false;
}

// Turns each run of white space into one space and trims both ends, so `f(a: Int,\n    b: Int)`
// becomes `f(a: Int, b: Int)`. It steps by decoded characters, so multi-byte white space counts
// and other characters are copied whole.
std::string joined_words(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    DecodedChar c = decode_utf8(text, i);
    if (is_whitespace(c.code_point)) {
      if (!out.empty() && out.back() != ' ') out.push_back(' ');
    } else {
      out.append(text.substr(i, c.length));
    }
    i += c.length;
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Takes the text from the `func` keyword up to the body, which leaves out attributes and
// modifiers. Without a body it runs to the end of the declaration.
std::string prototype_text(TSNode declaration, std::string_view source) {
  std::uint32_t start = ts_node_start_byte(declaration);
  std::uint32_t end = ts_node_end_byte(declaration);
  for (const syntax::FieldChild& child : syntax::children_with_fields(declaration)) {
    if (syntax::node_kind(child.node) == "func") {
      start = ts_node_start_byte(child.node);
      break;
    }
  }
  if (auto body = syntax::child_by_field(declaration, "body")) end = ts_node_start_byte(*body);
  // The offsets are unsigned, so the order is checked before subtracting, and the end is checked
  // before the slice is taken.
  if (start > end || end > source.size()) return {};
  std::string_view slice = source.substr(start, end - start);
  if (!is_valid_utf8(slice)) return {};
  return joined_words(slice);
}

// Maps one type and records the refusal as the blocker when none is set yet.
std::string mapped_or_unknown(std::string_view type, std::optional<std::string>& blocker) {
  // `text` holds the bridge type when `ok` is set and the reason for the refusal otherwise.
  // Keeping an earlier blocker means that the first problem found is the one reported.
  model::BridgeType mapped = swift_bridge_type(type);
  if (mapped.ok) return mapped.text;
  if (!blocker) blocker = mapped.text;
  return "unknown";
}

}  // namespace

// Reads the declaration in one pass over its children in source order, which the return type and
// the default values both depend on. The result owns its strings and does not refer to the tree or
// the source.
std::optional<SwiftSignature> swift_signature(TSNode declaration, std::string_view source) {
  auto name = syntax::child_by_field(declaration, "name");
  if (!name) return std::nullopt;
  SwiftSignature signature;
  signature.name = std::string(syntax::node_text(*name, source));
  bool arrow_seen = false;
  std::optional<std::string> returns;
  for (const syntax::FieldChild& child : syntax::children_with_fields(declaration)) {
    std::string_view kind = syntax::node_kind(child.node);
    if (kind == "parameter") {
      std::optional<SwiftParam> param = read_parameter(child.node, source);
      // One unreadable parameter drops the whole signature, since a shorter parameter list would
      // describe a different function.
      if (!param) return std::nullopt;
      signature.params.push_back(std::move(*param));
    } else if (child.field == "default_value") {
      // A default value is a sibling that follows its parameter in the tree, not a child of it, so
      // it belongs to the parameter added last.
      if (!signature.params.empty())
        signature.params.back().default_value = std::string(syntax::node_text(child.node, source));
    } else if (kind == "->") {
      arrow_seen = true;
    } else if (kind == "async") {
      signature.is_async = true;
    } else if (kind == "throws") {
      std::string_view text = syntax::node_text(child.node, source);
      // The same node kind covers both keywords, so only the text tells `rethrows` from `throws`.
      // Just one of the two flags is set for a node.
      if (text.size() >= 8 && text.starts_with("rethrows")) {
        signature.rethrows = true;
      } else {
        signature.throws = true;
      }
    } else if (kind == "type_parameters" || kind == "type_constraints") {
      signature.is_generic = true;
    } else if (arrow_seen && !returns && child.field == "name") {
      // The function's own name carries the field `name` as well. Waiting for the arrow keeps it
      // from being taken as the return type.
      returns = std::string(syntax::node_text(child.node, source));
    }
  }
  signature.returns = returns ? *returns : "Void";
  return signature;
}

// A stored prototype ends before its body, so an empty one is added to make the text a complete
// function declaration for the parser.
std::optional<SwiftSignature> swift_prototype_signature(std::string_view prototype) {
  syntax::SyntaxTree tree =
      syntax::parse_source(syntax::Grammar::Swift, std::string(prototype) + " {}\n");
  for (TSNode child : syntax::node_children(tree.root())) {
    if (syntax::node_kind(child) == "function_declaration")
      return swift_signature(child, tree.source());
  }
  return std::nullopt;
}

std::optional<ExportedFn> swift_exported_fn(std::string_view path, std::string_view source,
                                            TSNode declaration) {
  std::optional<std::string_view> visible = visibility(declaration, source);
  // A function with no written level passes this test, because an empty optional equals neither
  // string. It is internal in Swift and is listed with the public ones.
  if (visible == "private" || visible == "fileprivate") return std::nullopt;
  std::optional<SwiftSignature> signature = swift_signature(declaration, source);
  if (!signature) return std::nullopt;

  // Holds the first reason found, and later checks run only while it is empty. The order of the
  // checks is thus the order of priority: a generic async function is reported as generic.
  std::optional<std::string> blocker;
  if (signature->is_generic) {
    blocker = "generic: the wrapper needs concrete types";
  } else if (signature->is_async) {
    blocker = "is async";
  } else if (signature->rethrows) {
    blocker = "rethrows: takes a throwing closure";
  }
  if (!blocker && has_objc_attribute(declaration, source))
    blocker = "is `@objc`: Objective-C callers bind it by selector";

  ExportedFn fn;
  fn.name = signature->name;
  fn.file = std::string(path);
  fn.line = syntax::node_line(declaration);
  std::vector<std::string> names;
  // The loop goes on after a blocker is set, so a blocked function still has its full parameter
  // list. A type that cannot cross is stored as `unknown` beside its native text.
  for (const SwiftParam& param : signature->params) {
    if (param.variadic && !blocker)
      blocker = fmt::format("takes a variadic parameter `{}`", param.name);
    fn.params.push_back(Param{.name = param.name,
                              .ts_type = mapped_or_unknown(param.type, blocker),
                              .native_type = param.type});
    names.push_back(param.name);
  }
  // Mapped after the parameters, so a refused parameter type is reported before a refused return
  // type.
  fn.returns = mapped_or_unknown(signature->returns, blocker);
  if (!blocker) {
    blocker = effects::effect_blocker_note(Language::Swift, names,
                                           syntax::node_text(declaration, source), false);
  }
  fn.blocker = std::move(blocker);
  fn.is_async = signature->is_async;
  fn.native_return = signature->returns;
  std::string prototype = prototype_text(declaration, source);
  // `prototype_text` starts at `func`, so `public` has to be put back. Other levels are left out
  // of the stored prototype.
  fn.prototype = visible == "public" ? "public " + prototype : prototype;
  // Calls are collected for blocked functions too.
  if (auto body = syntax::child_by_field(declaration, "body"))
    collect_call_targets(*body, source, fn.calls);
  return fn;
}

// The parsed tree is a temporary that lives until the call returns, long enough for the overload
// below to read its nodes and source.
std::vector<ExportedFn> swift_list_functions(std::string_view path, std::string_view source) {
  return swift_list_functions(path,
                              syntax::parse_source(syntax::Grammar::Swift, std::string(source)));
}

std::vector<ExportedFn> swift_list_functions(std::string_view path,
                                             const syntax::SyntaxTree& tree) {
  // Both checks compare endings and respect case, so `Sources/App/Package.swift` lists nothing,
  // and neither does `MyPackage.swift`.
  if (!path.ends_with(".swift") || path.ends_with("Package.swift")) return {};
  std::vector<ExportedFn> functions;
  // Only direct children of the root are visited, so methods and nested functions are not listed.
  for (TSNode child : syntax::node_children(tree.root())) {
    if (syntax::node_kind(child) != "function_declaration") continue;
    if (auto fn = swift_exported_fn(path, tree.source(), child))
      functions.push_back(std::move(*fn));
  }
  // Runs on the finished list, because a function can be seen as overloaded only once the others
  // in the file are known.
  surface::mark_overloaded(functions);
  return functions;
}

}  // namespace zelvane::front_end
