// Building a Ruby unit's port: the magnus extension built with cargo and installed beside the
// Ruby wrapper, and the explanation of a Ruby too old for it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "model/manifest.h"

namespace zelvane::harness {

/// Builds the crate and copies its library to `<crate>/ruby/<crate ident>_native.so`; returns
/// that path. A failure that says no Stable API candidate was found is explained when
/// `ruby --version` reports a Ruby below 3.0; any other failure is returned unchanged.
std::filesystem::path build_ruby_extension(const std::filesystem::path& crate_dir,
                                           const model::Manifest& manifest);

/// The explanation added to a build failure (`outermost`, its outermost message) when the
/// Ruby found (`version_text`, its trimmed `--version` answer) is below 3.0; none when the
/// version cannot be read or is new enough. `ruby_env_set` says whether `RUBY` chose the Ruby.
std::optional<std::string> old_ruby_explanation(std::string_view outermost,
                                                std::string_view version_text, bool ruby_env_set);

}  // namespace zelvane::harness
