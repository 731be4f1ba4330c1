// A small JSON5 reader for tsconfig files: comments, trailing commas, single-quoted strings,
// unquoted keys, hexadecimal numbers and a leading "+" are accepted on top of JSON.
#pragma once

#include <string_view>

#include "json/value.h"

namespace zelvane::ts {

/// Reads the one JSON5 value that `text` holds. Throws Error when it is not JSON5.
json::Value tsconfig_json5_read(std::string_view text);

}  // namespace zelvane::ts
