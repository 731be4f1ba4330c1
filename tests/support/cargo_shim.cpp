#include "support/cargo_shim.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "bridge/crate_files.h"
#include "cache/cargo_manifest.h"
#include "cache/shared_target.h"
#include "process/rust_toolchains.h"
#include "support/file_tree.h"

namespace zelvane::testing {

namespace fs = std::filesystem;

std::optional<fs::path> find_program(std::string_view program) {
  std::string path_list = std::getenv("PATH") ? std::getenv("PATH") : "";
  if (const char* home = std::getenv("HOME")) path_list += std::string(":") + home + "/.cargo/bin";
  std::size_t start = 0;
  while (start <= path_list.size()) {
    std::size_t end = path_list.find(':', start);
    if (end == std::string::npos) end = path_list.size();
    fs::path candidate = fs::path(path_list.substr(start, end - start)) / program;
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<std::string> toolchain_for_generated_crates() {
  // Asked once: the toolchains do not change while the suite runs.
  static const std::optional<std::string> picked = []() -> std::optional<std::string> {
    const std::optional<fs::path> rustup = find_program("rustup");
    if (!rustup) return std::nullopt;
    const std::optional<std::vector<process::InstalledRust>> installed =
        process::installed_rust_toolchains(rustup->string());
    if (!installed) return std::nullopt;
    const std::optional<process::InstalledRust> pick =
        process::pick_rust_toolchain(*installed, bridge::kRustVersion);
    if (!pick) return std::nullopt;
    return pick->toolchain;
  }();
  return picked;
}

CargoForTests cargo_for_tests(const fs::path& scratch) {
  CargoForTests out;
  std::optional<fs::path> cargo = find_program("cargo");
  if (!cargo) {
    out.skip = "cargo is not installed";
    return out;
  }
  out.target = fs::path(ZELVANE_BINARY).parent_path() / "cargo-target";
  out.options.env["CARGO_TARGET_DIR"] = out.target.string();
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  if (const std::optional<std::string> toolchain = toolchain_for_generated_crates()) {
    // As a user here builds: rustup's cargo with an installed toolchain new enough.
    out.options.env["PATH"] = cargo->parent_path().string() + ":" + path;
    out.options.env["RUSTUP_TOOLCHAIN"] = *toolchain;
    return out;
  }
  std::fprintf(stderr,
               "note: no installed Rust toolchain satisfies rust-version %s (rustup was asked); "
               "crates build with %s through a shim that adds --ignore-rust-version\n",
               std::string(bridge::kRustVersion).c_str(), cargo->c_str());
  fs::path bin = scratch / "bin";
  write_file(bin / "cargo",
             "#!/bin/sh\n"
             "# Lets this toolchain build crates that ask for a newer rust-version.\n"
             "case \"$1\" in\n"
             "  build|check|test|run|bench|doc|rustc|clippy|fix)\n"
             "    sub=\"$1\"; shift; exec '" +
                 cargo->string() +
                 "' \"$sub\" --ignore-rust-version \"$@\" ;;\n"
                 "esac\n"
                 "exec '" +
                 cargo->string() + "' \"$@\"\n");
  fs::permissions(bin / "cargo", fs::perms::owner_all, fs::perm_options::add);
  out.options.env["PATH"] = bin.string() + ":" + cargo->parent_path().string() + ":" + path;
  return out;
}

CargoBuild cargo_build(const CargoForTests& cargo, const fs::path& crate_dir) {
  return cargo_run(cargo, crate_dir, {"build", "--release", "--quiet"});
}

CargoBuild cargo_run(const CargoForTests& cargo, const fs::path& crate_dir,
                     const std::vector<std::string>& args) {
  CargoBuild build;
  const cache::SharedTarget target = cache::shared_target_dir(cargo.target, crate_dir);
  build.target = target.path;
  const std::optional<std::vector<std::string>> names = cache::read_cargo_package_name(crate_dir);
  if (!target.shared && names && !names->empty()) {
    // Only a name another crate holds keeps a crate with names out of the shared folder.
    std::fprintf(stderr,
                 "note: another crate, of this test or of one running beside it, holds the package "
                 "name `%s` in %s, so this crate builds every dependency again in its own target "
                 "folder; tests building one package name take `lock:%s` in tests/labels.txt\n",
                 names->front().c_str(), cargo.target.c_str(), names->front().c_str());
  }
  BinaryOptions options = cargo.options;
  options.cwd = crate_dir;
  options.env["CARGO_TARGET_DIR"] = build.target.string();
  static_cast<BinaryRun&>(build) = run_program(
      (fs::path(cargo.options.env.at("PATH").substr(0, cargo.options.env.at("PATH").find(':'))) /
       "cargo")
          .string(),
      args, options);
  return build;
}

LentTarget::LentTarget(std::string_view key, fs::path folder)
    : kept_(fs::path(ZELVANE_BINARY).parent_path() / "kept-targets" / key),
      folder_(std::move(folder)) {
  std::error_code ec;
  if (fs::exists(folder_, ec) || ec) return;
  fs::create_directories(folder_.parent_path(), ec);
  // Fails when the folder is lent out or was never kept, or across file systems: a cold build.
  fs::rename(kept_, folder_, ec);
}

LentTarget::~LentTarget() {
  std::error_code ec;
  if (!fs::is_directory(folder_, ec)) return;
  // The folder grows by the crates of every test that built in it: past this size it goes with
  // the scratch folder, and the next test builds from nothing.
  constexpr std::uintmax_t kKeptBytes = std::uintmax_t{2} << 30;
  std::uintmax_t bytes = 0;
  for (fs::recursive_directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code size_ec;
    if (it->is_regular_file(size_ec)) bytes += it->file_size(size_ec);
    if (bytes > kKeptBytes) return;
  }
  fs::create_directories(kept_.parent_path(), ec);
  // Fails when another test's folder is kept already, or across file systems: this one goes with
  // the test's scratch folder.
  fs::rename(folder_, kept_, ec);
}

}  // namespace zelvane::testing
