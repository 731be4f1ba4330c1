// What `enable` says to a unit on the JVM, which it does not switch in place.
#pragma once

#include <string>
#include <string_view>

namespace zelvane::switching {

/// The refusal of `enable` (after `in_place`) for a Java or Kotlin (`language`) unit: it names
/// the shadow classes and the switch they read.
std::string jvm_enable_refusal(std::string_view in_place, std::string_view language);

}  // namespace zelvane::switching
