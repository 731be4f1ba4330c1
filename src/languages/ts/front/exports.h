// The exported functions of a TS/JS module with their signatures: parameters and return types
// from annotations, JSDoc and literal defaults, flags, type parameters, the parameters the body
// changes, and the blocker that keeps a function in the source language.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "languages/ts/front/jsdoc.h"
#include "languages/ts/front/syntax.h"
#include "model/exported_fn.h"

namespace zelvane::ts {

/// The module's exported functions: `export function`, `export const f = () => ...`, export
/// lists naming local functions, and CommonJS `module.exports`/`exports.x` assignments. In
/// `declaration_mode` only bodiless declarations (overload signatures, `declare function`) are
/// read. Throws Error when the text cannot be parsed.
std::vector<model::ExportedFn> read_ts_exports(std::string_view path, std::string_view text,
                                               bool declaration_mode);

/// `read_ts_exports` over a module already parsed.
std::vector<model::ExportedFn> read_ts_exports(std::string_view path,
                                               const syntax::SyntaxTree& tree,
                                               bool declaration_mode);

/// The names the module exports through a CommonJS assignment (`exports.f = ...`,
/// `module.exports = { ... }`) of a function that is not a function declaration: a function
/// written in place or a variable holding one. Switching such a function on or wrapping it sets
/// the property of the exports object; there is no function binding to assign.
std::vector<std::string> exports_through_exports_object(std::string_view path,
                                                        const syntax::SyntaxTree& tree);

/// `exports_through_exports_object` over a module's text. Throws Error when it cannot be parsed.
std::vector<std::string> exports_through_exports_object(std::string_view path,
                                                        std::string_view text);

/// A top-level variable of the module bound to a function written in place
/// (`const f = (...) => ...`, `export let f = function (...) {...}`).
struct FunctionVariable {
  std::string name;
  /// The offset of its `const` keyword; none for `let` and `var`, whose binding can be set.
  std::optional<std::size_t> const_keyword;
  /// Where the function it holds is written: from its first byte to just past its last.
  std::size_t value_start = 0;
  std::size_t value_end = 0;
};

/// The top-level variables of the module, exported or not, that `names` name and that hold a
/// function written in place. Throws Error when the text cannot be parsed.
std::vector<FunctionVariable> function_variables(std::string_view path, std::string_view text,
                                                 std::span<const std::string> names);

/// Whether the module's export is the module itself made a function: a top-level
/// `module.exports = function ...`, an arrow function, or the name of a local function. Such a
/// module has no named export for `read_ts_exports` to give.
bool exports_the_module_as_a_function(const syntax::SyntaxTree& tree);

/// The parameters of a `formal_parameters` node, typed by annotation, then JSDoc, then a literal
/// default; a rest parameter comes last.
std::vector<model::Param> ts_param_list(TSNode parameters, std::string_view source,
                                        const JsDocTypes& jsdoc);

/// `ts_param_list` over the parameters as `parameters_of` read them.
std::vector<model::Param> param_list_of(std::span<const ParamView> views, std::string_view source,
                                        const JsDocTypes& jsdoc);

/// The type parameters as "T" or "T extends Bound".
std::vector<std::string> type_param_texts(std::optional<TSNode> type_parameters,
                                          std::string_view source);

/// Whether `text` holds the word "instanceof".
bool mentions_instanceof(std::string_view text);

}  // namespace zelvane::ts
