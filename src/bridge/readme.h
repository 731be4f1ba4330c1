// The README.md of a unit crate: what it ports, what stays in the original language and why,
// and the commands of the loop.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "model/manifest.h"

namespace zelvane::bridge {

/// One item of a README list: a name and where the original defines it.
struct ReadmeItem {
  std::string_view name;
  std::string_view file;
  std::uint32_t line = 0;
};

/// The README.md text of the crate of `manifest`. Never fails.
std::string readme_text(const model::Manifest& manifest);

/// "## <title>", a blank line, one line "- `name` (`file:line`)" per item and a blank line; the
/// empty text for no items.
std::string readme_section(std::string_view title, std::span<const ReadmeItem> items);

}  // namespace zelvane::bridge
