// The error classes a TS/JS unit declares: classes that extend a built-in error class or
// another of the unit's error classes.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelvane::ts {

/// The classes `text` declares (`class Name extends Base`) whose base is a built-in error class,
/// one of `known` or another class of this list, in source order.
std::vector<std::string> declared_error_classes(std::string_view text,
                                                std::span<const std::string> known = {});

/// The error classes of several module texts together: a class may extend one another module
/// declares. Sorted, each name once.
std::vector<std::string> unit_error_classes(std::span<const std::string> texts);

}  // namespace zelvane::ts
