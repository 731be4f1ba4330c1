// A hand-written port of semver's identifier comparison (`internal/identifiers.js`) for the
// tests of napi units and front doors built over it.
#pragma once

#include <string>
#include <string_view>

namespace zelvane::testing {

/// The port of the unit at `source` (named in its first line); `numeric_offset` is added to the
/// result of every comparison of two numbers, so a non-zero offset makes a wrong port.
std::string semver_identifiers_port(std::string_view source, int numeric_offset);

}  // namespace zelvane::testing
