// JSDoc types: the `/** ... */` block right before a declaration, its parameter and return
// tags, and the conversion of JSDoc type expressions into TypeScript type texts.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelvane::ts {

struct JsDocParam {
  std::string name;
  std::optional<std::string> ts_type;
  bool optional = false;
};

/// The JSDoc record of one declaration; empty for a declaration without a block.
struct JsDocTypes {
  std::vector<JsDocParam> params;
  std::optional<std::string> returns;
};

/// The record of the JSDoc block that only white space separates from `offset`; none when
/// there is no such block.
std::optional<JsDocTypes> jsdoc_types_of(std::string_view text, std::size_t offset);

/// The parameter and return tags of a block (the text between "/**" and "*/").
JsDocTypes read_jsdoc_types(std::string_view block);

/// One JSDoc type expression as a TypeScript type text and whether it marks the parameter
/// optional ("string="); none for function types and texts that are not TypeScript types.
std::optional<std::pair<std::string, bool>> convert_jsdoc_type(std::string_view expression);

/// `text` with the JSDoc forms ("Array.<T>", "Object.<K, V>", "String") made TypeScript.
std::string jsdoc_type_to_ts(std::string_view text);

/// Whether `text` can name a JSDoc parameter: letters, digits, "_", "$" and ".".
bool is_jsdoc_name(std::string_view text);

}  // namespace zelvane::ts
