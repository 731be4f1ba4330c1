// `zelvane gate`: runs the gate and prints its report as text, as pretty JSON or as event lines.
#pragma once

#include <string_view>

#include "cli/commands.h"

namespace zelvane::gate {

/// Runs `zelvane gate`; returns 0 when the gate passed and 1 when it failed, or throws the error
/// to print.
int gate_command(const cli::Gate& command);

/// Ends a command's output with the note on which Rust toolchain to pick (on standard error)
/// when `failures`, the texts of its failed steps, hold cargo's refusal of the crate's
/// `rust-version`; prints nothing otherwise.
void note_rust_version_refusal(std::string_view failures);

}  // namespace zelvane::gate
