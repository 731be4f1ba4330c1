/*
 * Turns a unit crate into something its language can load. The manifest's binding kind picks the
 * route; the routes here run cargo into the folder given by `shared_target_for`, then look for the
 * output under a name derived from the manifest. The napi and Python routes install a copy inside
 * the crate, the wasm route generates `pkg` from the compiled module, and `cargo_build_release`
 * returns a library from the crate's release folder. Routes that hand a start time to the cache
 * read it before cargo runs. Failures leave as thrown errors that carry cargo's own output.
 */
#include "harness/build_port.h"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <system_error>

#include "base/error.h"
#include "base/text.h"
#include "base/utf8.h"
#include "bridge/manifest.h"
#include "cache/built_library.h"
#include "cache/shared_target.h"
#include "codegen/common/naming.h"
#include "harness/common/protocol.h"
#include "harness/common/utilities.h"
#include "harness/dispatch.h"
#include "harness/pyo3_module.h"
#include "paths/atomic_write.h"
#include "paths/file_io.h"
#include "process/live_progress.h"
#include "process/process.h"
#include "process/toolchain.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

constexpr std::size_t kStderrTailLines = 25;
constexpr std::string_view kCargoLabel = "cargo build";
// The label opens the failure message, so the hint about adding the target is shown whenever this
// build fails, whatever the cause.
constexpr std::string_view kWasmLabel =
    "cargo build --target wasm32-unknown-unknown (needs `rustup target add "
    "wasm32-unknown-unknown`)";

// `cargo build --release` of the crate into `target`, plus any extra arguments before
// `--manifest-path`.
process::Command cargo_release_command(const fs::path& crate_dir, const fs::path& target,
                                       std::initializer_list<std::string_view> extra = {}) {
  process::Command command("cargo");
  command.arg("build").arg("--release");
  for (std::string_view arg : extra)
    command.arg(arg);
  command.arg("--manifest-path").arg(crate_dir / "Cargo.toml");
  // Moves the output out of the crate's own `target`, which is why callers search below the same
  // `target` path they passed in.
  command.set_env("CARGO_TARGET_DIR", target);
  // Cargo looks for its configuration files from the working folder upwards, not from the
  // manifest's folder, so settings kept beside the crate apply only when it runs there.
  command.cwd = crate_dir;
  return command;
}

// Runs a cargo build to its end with its output captured, its progress shown as it comes when
// the program shows live progress. The build is bounded by the long run time-out
// (ZELVANE_COMMAND_TIMEOUT widens it) and ended with its tree when cancelled.
process::CapturedOutput run_cargo(const process::Command& command) {
  // A failed build is returned, not thrown: the callers check the status and word their own
  // messages.
  return process::run_with_live_stderr(command, process::kLongRunTimeout);
}

// `run_checked` for a cargo build, its progress shown as `run_cargo` shows it: no time-out, and
// "{label} failed ({status}):\n{tail of stderr}" when cargo fails.
void run_cargo_checked(const process::Command& command, std::string_view label) {
  const process::CapturedOutput output =
      process::run_with_live_stderr(command, process::kNoTimeout);
  if (output.status.success()) return;
  bail("{} failed ({}):\n{}", label, output.status.to_string(), stderr_last_lines(output.stderr));
}

// The first of lib<stem>.so, lib<stem>.dylib, <stem>.dll in `folder`.
std::optional<fs::path> first_library(const fs::path& folder, std::string_view stem) {
  // The names cover the platforms without asking which one this is; when several exist, the
  // earlier one wins.
  const std::array<std::string, 3> names = {
      fmt::format("lib{}.so", stem), fmt::format("lib{}.dylib", stem), fmt::format("{}.dll", stem)};
  for (const std::string& name : names) {
    // With an error code, a folder that cannot be examined counts as holding no library instead of
    // throwing.
    std::error_code ec;
    if (fs::exists(folder / name, ec)) return folder / name;
  }
  return std::nullopt;
}

// Keeps an unset variable apart from one set to nothing, and copies the text because a later
// change of the environment may invalidate the pointer from `getenv`.
std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

fs::path build_napi(const fs::path& crate_dir, const model::Manifest& manifest) {
  const cache::SharedTarget target = cache::shared_target_for(crate_dir);
  // Read before cargo starts, so a source saved while it runs has a later time than this. Taking
  // it after the build would make a library that lacks that edit look up to date.
  const Clock::time_point start = Clock::now();
  try {
    run_cargo_checked(cargo_release_command(crate_dir, target.path), kCargoLabel);
  } catch (const Error& e) {
    const std::string failure = e.render();
    // The search sees the rendered error, which holds just the tail of cargo's output. Any other
    // failure is rethrown unchanged.
    if (failure.find("libnode.dll not found") == std::string::npos) throw;
    throw Error(napi_libnode_explanation(failure, process::install_hint_for_tool("cc"),
                                         env_text("RUSTUP_TOOLCHAIN")));
  }
  const std::string stem = codegen::crate_ident(manifest);
  const fs::path release = target.path / "release";
  const std::optional<fs::path> built = first_library(release, stem);
  // Cargo can succeed without leaving a shared library, for instance when the crate type is not
  // `cdylib`, so success alone is not enough.
  if (!built) bail("no native library for `{}` in {}", stem, display_path(release));
  // Node chooses its native add-on loader by the `.node` extension, so the library must be
  // renamed, not just copied.
  const fs::path installed = crate_dir / (stem + ".node");
  cache::install_built_library(*built, installed, crate_dir, start);
  return installed;
}

fs::path build_wasm(const fs::path& crate_dir, const model::Manifest& manifest) {
  const cache::SharedTarget target = cache::shared_target_for(crate_dir);
  run_cargo_checked(
      cargo_release_command(crate_dir, target.path, {"--target", "wasm32-unknown-unknown"}),
      kWasmLabel);

  // Read after the build, since cargo may create or update the lock file. A file that cannot be
  // read becomes empty text and ends in the refusal below.
  const std::string lock = paths::read_text_file(crate_dir / "Cargo.lock").value_or("");
  const std::optional<std::string> wanted = wasm_bindgen_version_in_lock(lock);
  if (!wanted) bail("wasm-bindgen missing from Cargo.lock");
  std::optional<std::string> found;
  try {
    process::Command probe("wasm-bindgen");
    probe.arg("--version");
    found = stdout_last_word(process::run_with_capture(probe, process::kShortRunTimeout));
  } catch (const Error&) {
    // A CLI that cannot be started has no version.
  }
  // `wanted` holds a value here, so an empty `found` differs from it too: a CLI that is absent is
  // refused like one of another version. Only an equal version passes, because the tool and the
  // crate must agree on the format of the data embedded in the module.
  if (found != wanted) {
    bail(
        "the crate uses wasm-bindgen {}; the CLI must match:\n  cargo install wasm-bindgen-cli "
        "--version {} --locked{}",
        *wanted, *wanted, found ? found_version_suffix(*found) : std::string());
  }

  const std::string stem = codegen::crate_ident(manifest);
  const fs::path pkg = crate_dir / "pkg";
  process::Command bindgen("wasm-bindgen");
  bindgen.arg("--target").arg("nodejs").arg("--out-dir").arg(pkg);
  // Building with `--target` adds a folder named after the target, and a wasm module has no `lib`
  // prefix, so the path is put together here instead of through `first_library`.
  bindgen.arg(target.path / "wasm32-unknown-unknown" / "release" / (stem + ".wasm"));
  run_checked(bindgen, "wasm-bindgen");
  // Node loads the generated .js as CommonJS even inside an ES-module package.
  const fs::path package_json = pkg / "package.json";
  with_file_context(FileAction::Writing, package_json, [&] {
    paths::write_file_atomically(package_json, "{\n  \"type\": \"commonjs\"\n}\n");
  });
  return pkg / (stem + ".js");
}

}  // namespace

fs::path build_crate(const fs::path& crate_dir) {
  const model::Manifest manifest = bridge::read_unit_manifest(crate_dir);
  // Without a `default`, a compiler can warn when a new binding kind has no case; the return after
  // the switch serves values outside the listed ones.
  switch (manifest.kind) {
    case model::BindingKind::Napi:
      return build_napi(crate_dir, manifest);
    case model::BindingKind::Wasm:
      return build_wasm(crate_dir, manifest);
    case model::BindingKind::Pyo3:
      return build_python_extension(crate_dir, manifest);
    case model::BindingKind::CAbi:
      return cargo_build_release(crate_dir, manifest);
    case model::BindingKind::Ffi:
      return build_ffi(crate_dir, manifest);
  }
  return cargo_build_release(crate_dir, manifest);
}

fs::path cargo_build_release(const fs::path& crate_dir, const model::Manifest& manifest) {
  const cache::SharedTarget target = cache::shared_target_for(crate_dir);
  const Clock::time_point start = Clock::now();
  const process::CapturedOutput output = run_cargo(cargo_release_command(crate_dir, target.path));
  if (!output.status.success()) {
    bail("{} failed ({}):\n{}", kCargoLabel, output.status.to_string(),
         stderr_last_lines(output.stderr, kStderrTailLines));
  }
  const std::string stem = codegen::crate_ident(manifest);
  // The search uses the folder this call returns, not the shared release folder passed to it.
  const fs::path folder =
      cache::crate_release_dir(target, crate_dir, stem, target.path / "release", start);
  const std::optional<fs::path> library = first_library(folder, stem);
  if (!library) bail("no shared library for `{}` in {}", stem, display_path(folder));
  return *library;
}

fs::path build_python_extension(const fs::path& crate_dir, const model::Manifest& manifest) {
  const cache::SharedTarget target = cache::shared_target_for(crate_dir);
  const Clock::time_point start = Clock::now();
  const process::CapturedOutput output = run_cargo(cargo_release_command(crate_dir, target.path));
  // Unlike the other routes, this gives the whole of stderr and no exit status; invalid UTF-8 is
  // replaced so that the message stays valid text.
  if (!output.status.success())
    bail("cargo build failed:\n{}", trim_end(utf8_lossy(output.stderr)));
  // The module name doubles as the stem of the library cargo builds; the installed file may be
  // named differently, as `_native.so` is for `shop_rs`.
  const std::string module = python_module_location(crate_dir, manifest).second;
  const fs::path release = target.path / "release";
  const std::optional<fs::path> built = first_library(release, module);
  if (!built) bail("no extension module for `{}` in {}", module, display_path(release));
  const fs::path installed = python_built_module_path(crate_dir, manifest);
  with_file_context(FileAction::Creating, installed.parent_path(),
                    [&] { fs::create_directories(installed.parent_path()); });
  cache::install_built_library(*built, installed, crate_dir, start);
  return installed;
}

std::optional<std::string> wasm_bindgen_version_in_lock(std::string_view lock_text) {
  const std::vector<std::string_view> lines = text_lines(lock_text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The whole trimmed line must match, so `wasm-bindgen-macro` is passed over, and indentation
    // or a carriage return does no harm.
    if (trim(lines[i]) != "name = \"wasm-bindgen\"") continue;
    if (i + 1 == lines.size()) return std::nullopt;
    const std::string_view next = trim(lines[i + 1]);
    constexpr std::string_view kPrefix = "version = \"";
    // The prefix is 11 characters, so at least 12 are needed. Without the length check, a line
    // ending right after the opening quote would pass both other tests, with one quote serving as
    // start and end.
    if (next.size() < kPrefix.size() + 1 || !next.starts_with(kPrefix) || !next.ends_with('"'))
      return std::nullopt;
    // Drops the prefix and the closing quote: `version = "0.2.100"` has 19 characters, and 19 - 11
    // - 1 leaves the 7 of `0.2.100`. An empty pair of quotes gives an empty version, not none.
    return std::string(next.substr(kPrefix.size(), next.size() - kPrefix.size() - 1));
  }
  return std::nullopt;
}

std::string napi_libnode_explanation(std::string_view failure,
                                     const std::optional<std::string>& cc_hint,
                                     const std::optional<std::string>& rustup_toolchain) {
  std::string toolchain_note;
  // `rustup default` has no effect while this variable names another toolchain, so the advice
  // below would fail without the note. The note brings its own leading line break, so leaving it
  // out adds no blank line.
  if (rustup_toolchain && rustup_toolchain->find("gnu") != std::string::npos) {
    toolchain_note = fmt::format(
        "\nRUSTUP_TOOLCHAIN is set to `{}`, which overrides the default: unset it, or set it to "
        "stable-msvc",
        *rustup_toolchain);
  }
  return fmt::format(
      "{}\n\nnapi-rs links a build for a `windows-gnu` Rust target against libnode.dll, which "
      "only MSYS2's Node ships, not the Node.js installer. Build with the MSVC toolchain instead, "
      "or bridge a new crate with `--kind wasm --name <name>` and record it again.\nfix: "
      "{}rustup default stable-msvc{}",
      failure, cc_hint ? *cc_hint + "\n" : std::string(), toolchain_note);
}

}  // namespace zelvane::harness
