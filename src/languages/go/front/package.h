// What the Go binding generator reads of an original package: its name, the declarations of the
// named types its exported functions use, the exported fields of a struct, and its sentinel errors.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvane::front_end {

/// One exported field of a Go struct type.
struct GoStructField {
  std::string name;
  /// The source text of the field's type; empty when absent.
  std::string type_text;
  /// The name the field's json tag gives when not empty, else the field name.
  std::string json_key;

  bool operator==(const GoStructField&) const = default;
};

/// One exported error variable of a Go package.
struct GoSentinelError {
  std::string name;
  /// The error text, when a string literal gives it.
  std::optional<std::string> message;
  /// For a variable whose value is another exported variable of the package, that variable.
  std::optional<std::string> alias_of;

  bool operator==(const GoSentinelError&) const = default;
};

/// The package name of a Go source text, from its first "package " line (comments are not
/// recognised); none when no line has one.
std::optional<std::string> go_package_name(std::string_view text);

/// "type <spec>" for every top-level type spec of `sources` (in order) whose name is one of
/// `type_names`; type aliases are left out. Throws Error when a source cannot be parsed.
std::vector<std::string> go_type_decls(const std::vector<std::string>& sources,
                                       const std::vector<std::string>& type_names);

/// The exported fields of the first struct type named `struct_name` in `sources`; none when no
/// such type is declared, it is not a struct, or it embeds another type. Throws Error when a
/// source cannot be parsed.
std::optional<std::vector<GoStructField>> go_struct_types(const std::vector<std::string>& sources,
                                                          std::string_view struct_name);

/// What an exported top-level declaration of a Go package declares.
enum class GoDeclKind { Function, Type, Constant, Variable };

/// One exported top-level declaration of a Go package (methods are not listed).
struct GoExportedDecl {
  GoDeclKind kind = GoDeclKind::Function;
  std::string name;
  /// For a generic function or type, the text of its type parameter list ("[K comparable]").
  std::string type_params;
  /// For a generic function: the names of its type parameters, its parameters as (name, type
  /// text, variadic) with "p<i>" for an unnamed one, and the text of its result ("" for none).
  std::vector<std::string> type_param_names;
  struct Param {
    std::string name;
    std::string type;
    bool variadic = false;
  };
  std::vector<Param> params;
  std::string result;
};

/// The exported functions, types, constants and variables declared at the top level of
/// `sources`, in source order, each name once. Throws Error when a source cannot be parsed.
std::vector<GoExportedDecl> go_exported_decls(const std::vector<std::string>& sources);

/// The package's exported error variables in the order found, aliases of other sentinels
/// resolved once after all sources. Throws Error when a source cannot be parsed.
std::vector<GoSentinelError> go_sentinel_errors(const std::vector<std::string>& sources);

}  // namespace zelvane::front_end
