// TypeScript to JavaScript by erasing the types: what the generated TS texts become for a
// JavaScript application, which runs them without a compiler.
#pragma once

#include <string>
#include <string_view>

namespace zelvane::ts {

/// `text` with its type annotations, type arguments and parameters, `as` casts, `!` assertions,
/// `this` parameters, type aliases and interfaces removed; everything else is kept byte for
/// byte. Meant for TS written with only those constructs (enums, namespaces and parameter
/// properties are not rewritten). Throws when `text` does not parse.
std::string erase_types(std::string_view text);

}  // namespace zelvane::ts
