// The texts a lifted command-line front door gets in place of the generated ones: a `main` that
// answers every command in Rust, the dispatch without kill switches, and the manifest's release
// settings.
#pragma once

#include <string>
#include <string_view>

#include "case_files/front_door_state.h"
#include "toml/document.h"

namespace zelvane::front_door {

/// True when `text` is a `src/main.rs` that the front door generator wrote for a command-line
/// front door (this form or its earlier one), white space aside.
bool is_generated_cli_main(std::string_view text);

/// True when `text`, a command-line front door's `src/main.rs`, was changed by hand and still
/// calls into the original module outside comments and strings. The generated main is left to
/// the lift, which replaces it.
bool edited_cli_main_calls_original(std::string_view text);

/// The `src/main.rs` of a lifted command-line application.
std::string_view lifted_cli_main_source();

/// The `src/units/mod.rs` of a lifted command-line application: one module per wired unit and
/// a dispatch whose arms no switch can send back to the original.
std::string lifted_cli_units_source(const app_record::State& state);

/// Sets `package.rust-version` when absent, and `lto` and `codegen-units` of
/// `[profile.release]` when absent; values already there stay.
void pin_release_profile(toml::Document& document);

}  // namespace zelvane::front_door
