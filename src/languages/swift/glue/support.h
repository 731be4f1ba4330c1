// The value support that the Swift wrapper and driver share: a JSON value type, its parser and
// writer, and the `ZVCodable` conversions of the Swift types a ported function takes.
#pragma once

#include <string>
#include <string_view>

namespace zelvane::codegen {

/// The support text, the integer conformances in place of its placeholder.
std::string swift_json_support_source();

}  // namespace zelvane::codegen
