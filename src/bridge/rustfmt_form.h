// Telling, without starting rustfmt, that a generated Rust file is already in the layout
// `rustfmt --edition 2024` gives it, so that the formatting pass can leave it out.
#pragma once

#include <filesystem>
#include <string_view>

namespace zelvane::bridge {

/// True only when `rustfmt --edition 2024` with its default settings would leave `text` as it
/// is. The check knows a few plain shapes of line (comments, attributes, `use` and `mod`
/// declarations, functions whose bodies are `let` statements and calls) and keeps well inside
/// rustfmt's widths; any other text gives false, which means "not known", not "unformatted".
bool in_rustfmt_form(std::string_view text);

/// True when rustfmt would read settings of its own for a file in `dir`: a `rustfmt.toml` or
/// `.rustfmt.toml` in `dir` or a folder above it, in the home folder or in the user's
/// configuration folder (`$XDG_CONFIG_HOME/rustfmt`, else `~/.config/rustfmt`). Settings can
/// change the layout, so a file under them is never taken to be in rustfmt's form.
bool rustfmt_settings_apply(const std::filesystem::path& dir);

}  // namespace zelvane::bridge
