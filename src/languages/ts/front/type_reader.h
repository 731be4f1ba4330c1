// The reading of a type text with the TypeScript grammar into the forms of
// `front_end/common/type_text.h`.
#pragma once

#include <string_view>

#include "front_end/common/type_text.h"

namespace zelvane::ts {

/// The type `text` stands for as `form` reads it: the right-hand side of "type __T = <text>;"
/// (a text that does not parse as one type, or nests deeper than 64 levels, gives `Unknown`, and
/// nothing fails), or an interface declaration without type parameters or `extends` (any other
/// text gives `Unknown`; throws Error when it cannot be parsed).
TsType read_ts_type_text(std::string_view text, TypeTextForm form);

}  // namespace zelvane::ts
