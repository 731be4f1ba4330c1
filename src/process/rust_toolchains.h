// When cargo refuses a crate because its `rust-version` is newer than the rustc it runs: reading
// that refusal from cargo's output, asking rustup which installed toolchains are new enough, and
// the one note line that tells the user how to pick one.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelvane::process {

/// Cargo's refusal to build with a rustc older than a package's `rust-version`.
struct RustVersionRefusal {
  std::string needed;  // the newest `rust-version` asked for, as cargo wrote it ("1.97")
  std::string found;   // the rustc cargo ran, as cargo wrote it ("1.95.0")
};

/// One toolchain rustup has installed and the version of its rustc.
struct InstalledRust {
  std::string toolchain;  // as `rustup toolchain list` names it
  std::string rustc;      // the version word of `rustc --version` ("1.97.0-nightly")
};

/// Finds cargo's rust-version refusal in its output ("rustc {found} is not supported by the
/// following package(s):" then "  {pkg} requires rustc {needed}" lines, or the older "requires
/// rustc {needed} or newer, while the currently active rustc version is {found}"); colour codes
/// are passed over. With several packages the newest version asked for counts. None when the
/// text holds no such refusal.
std::optional<RustVersionRefusal> find_rust_version_refusal(std::string_view cargo_output);

/// Whether a rustc version ("1.97.0-nightly", "1.98.1") satisfies a `rust-version` ("1.97"):
/// major, minor and patch at least as high, a pre-release tag ignored as cargo does. False when
/// either does not read as a version.
bool rustc_satisfies(std::string_view rustc_version, std::string_view rust_version);

/// The toolchains `rustup toolchain list` names, each with its rustc's version from
/// `rustup run <toolchain> rustc --version`, asking the program `rustup` (a name looked up on
/// PATH, or a path); a toolchain whose rustc does not answer is left out. None when rustup
/// cannot be run.
std::optional<std::vector<InstalledRust>> installed_rust_toolchains(
    std::string_view rustup = "rustup");

/// The installed toolchain to use for `rust_version`: the first in rustup's order whose rustc
/// satisfies it, a release before a pre-release. None when none does.
std::optional<InstalledRust> pick_rust_toolchain(std::span<const InstalledRust> installed,
                                                 std::string_view rust_version);

/// The note line (without a line end) for a refusal: what the crate needs, what cargo ran, and
/// the installed toolchain to pick with RUSTUP_TOOLCHAIN, or how to install one when none is new
/// enough, or what to do without rustup (`installed` absent).
std::string rust_version_note(const RustVersionRefusal& refusal,
                              const std::optional<std::vector<InstalledRust>>& installed);

/// The note for the first rust-version refusal in `cargo_output`, asking rustup for the
/// installed toolchains; none when the text holds no refusal. Never fails.
std::optional<std::string> rust_version_note_for(std::string_view cargo_output);

/// Whether rustup says, for the toolchain in effect, that `target` is not installed; false when
/// rustup does not run or cannot say.
bool rust_target_missing(std::string_view target);

}  // namespace zelvane::process
