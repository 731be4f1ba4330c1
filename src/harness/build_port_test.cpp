/*
 * Checks the two text helpers directly, then runs whole builds with shell scripts standing in for
 * cargo and wasm-bindgen. The fixture lays out a crate in a scratch folder and puts the scripts
 * first on PATH; each build test saves a manifest of one kind, picks the script's behaviour
 * through environment variables and compares the returned path, the files or the exact error.
 * Those variables stay set between steps, so the order of steps within a test matters.
 */
#include "harness/build_port.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "base/error.h"
#include "bridge/manifest.h"
#include "harness/diff_driver.h"
#include "support/env_guard.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

// An empty result and no result are told apart: `version = ""` yields an empty string, while an
// unclosed quote or a missing version line yields none.
TEST(WasmBindgenVersionInLock, TakesTheVersionLineRightAfterTheName) {
  const struct {
    std::string_view lock;
    std::optional<std::string> want;
  } cases[] = {
      {"[[package]]\nname = \"wasm-bindgen\"\nversion = \"0.2.100\"\n", "0.2.100"},
      {"[[package]]\r\n  name = \"wasm-bindgen\"  \r\n  version = \"0.2.99\"\r\n", "0.2.99"},
      // The source line before the version: counts as missing.
      {"name = \"wasm-bindgen\"\nsource = \"registry\"\nversion = \"0.2.100\"\n", std::nullopt},
      {"name = \"wasm-bindgen-macro\"\nversion = \"0.2.100\"\n", std::nullopt},
      {"name = \"wasm-bindgen\"\n", std::nullopt},
      {"name = \"wasm-bindgen\"\nversion = \"\"\n", ""},
      {"name = \"wasm-bindgen\"\nversion = \"0.2\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(wasm_bindgen_version_in_lock(c.lock), c.want) << c.lock;
}

// The head ends at "fix: ", so each expectation spells out just the optional parts: nothing extra,
// both the hint and the note, then a toolchain that is set but has no `gnu` in its name.
TEST(NapiLibnodeExplanation, EndsWithTheToolchainNoteOnlyForAGnuToolchain) {
  const std::string head =
      "cargo build failed (exit code: 1):\nlibnode.dll not found\n\nnapi-rs links a build for a "
      "`windows-gnu` Rust target against libnode.dll, which only MSYS2's Node ships, not the "
      "Node.js installer. Build with the MSVC toolchain instead, or bridge a new crate with "
      "`--kind wasm --name <name>` and record it again.\nfix: ";
  const std::string failure = "cargo build failed (exit code: 1):\nlibnode.dll not found";
  EXPECT_EQ(napi_libnode_explanation(failure, std::nullopt, std::nullopt),
            head + "rustup default stable-msvc");
  EXPECT_EQ(napi_libnode_explanation(failure, "install cc", "stable-x86_64-pc-windows-gnu"),
            head +
                "install cc\nrustup default stable-msvc\nRUSTUP_TOOLCHAIN is set to "
                "`stable-x86_64-pc-windows-gnu`, which overrides the default: unset it, or set it "
                "to stable-msvc");
  EXPECT_EQ(napi_libnode_explanation(failure, std::nullopt, "stable-msvc"),
            head + "rustup default stable-msvc");
}

// A stand-in cargo and wasm-bindgen on PATH. FAKE_CARGO says whether cargo fails with 30 lines
// of errors, builds nothing, or builds while touching Cargo.lock or src/port.rs as a save during
// the build would; FAKE_BINDGEN is the version the wasm-bindgen CLI reports.
class BuildWithFakeCargo : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path bin = scratch_.path() / "bin";
    // The fourth argument is the manifest path in `build --release --manifest-path <path>`. A wasm
    // build puts its target there instead, so the modes that touch crate files suit the other
    // kinds only. The short sleep puts a touched file clearly after the build start, beyond the
    // coarseness of file times.
    write_file(bin / "cargo",
               "#!/bin/sh\n"
               "crate=$(dirname \"$4\")\n"
               "case \"$FAKE_CARGO\" in\n"
               "  fail) i=1; while [ $i -le 30 ]; do echo \"error line $i\" >&2; i=$((i+1)); "
               "done; exit 101 ;;\n"
               "  nolib) exit 0 ;;\n"
               "esac\n"
               "mkdir -p \"$CARGO_TARGET_DIR/release\"\n"
               "sleep 0.05\n"
               "case \"$FAKE_CARGO\" in\n"
               "  lock) touch \"$crate/Cargo.lock\" ;;\n"
               "  port) touch \"$crate/src/port.rs\" ;;\n"
               "esac\n"
               "echo built > \"$CARGO_TARGET_DIR/release/libshop_rs.so\"\n");
    // A freshly written script has to be made executable before it can be started by name.
    fs::permissions(bin / "cargo", fs::perms::owner_all, fs::perm_options::add);
    // The fourth argument is the output folder, after `--target nodejs --out-dir`. The module path
    // that follows is ignored, so the fake cargo need not produce a `.wasm`.
    write_file(bin / "wasm-bindgen",
               "#!/bin/sh\n"
               "if [ \"$1\" = --version ]; then echo \"wasm-bindgen $FAKE_BINDGEN\"; exit 0; fi\n"
               "mkdir -p \"$4\" && echo js > \"$4/shop_rs.js\"\n");
    fs::permissions(bin / "wasm-bindgen", fs::perms::owner_all, fs::perm_options::add);
    // Replaces PATH instead of extending it, so tools from the user's own folders stay out of
    // reach; the system folders remain for `dirname`, `touch` and the like.
    env_.set("PATH", bin.string() + ":/usr/bin:/bin");
    env_.set("CARGO_TARGET_DIR", target().string());
    // The dash in the package name matters: the library is looked for as `shop_rs`, so the builds
    // also exercise that conversion.
    write_file(
        crate() / "Cargo.toml",
        "[package]\nname = \"shop-rs\"\nversion = \"0.1.0\"\n\n[lib]\ncrate-type = [\"cdylib\"]\n");
    // Names no packages, which the wasm test relies on for its first refusal.
    write_file(crate() / "Cargo.lock", "version = 4\n");
    write_file(crate() / "src/port.rs", "pub fn f() {}\n");
  }

  void save(model::BindingKind kind, Language language) {
    model::Manifest manifest;
    manifest.root = scratch_.path();
    manifest.unit = "shop";
    manifest.language = language;
    manifest.kind = kind;
    manifest.crate_name = "shop-rs";
    bridge::save_unit_manifest(manifest, crate());
  }

  // Leaves FAKE_CARGO at `mode` for the builds that follow. A build that succeeds gives "built",
  // so a missing error shows up as a plain text mismatch.
  std::string build_error(std::string_view mode) {
    env_.set("FAKE_CARGO", std::string(mode));
    try {
      build_crate(crate());
    } catch (const Error& e) {
      return e.render();
    }
    return "built";
  }

  fs::path crate() const { return scratch_.path() / "shop-rs"; }
  fs::path target() const { return scratch_.path() / "target"; }

  // Declared before `env_`, so it is destroyed after it and the folder outlives the guard.
  ScratchDir scratch_;
  testing::EnvGuard env_;
};

TEST_F(BuildWithFakeCargo, NapiInstallsTheNodeModuleStampedWithTheBuildStart) {
  save(model::BindingKind::Napi, Language::Ts);
  std::string want = "cargo build failed (exit status: 101):";
  // The script writes 30 lines and the message keeps the last 25, hence the start at 6.
  for (int line = 6; line <= 30; ++line)
    want += fmt::format("\nerror line {}", line);
  EXPECT_EQ(build_error("fail"), want);
  EXPECT_EQ(build_error("nolib"),
            fmt::format("no native library for `shop_rs` in {}", (target() / "release").string()));
  // Neither failed build may leave an installed module behind.
  EXPECT_FALSE(fs::exists(crate() / "shop_rs.node"));

  // cargo rewriting Cargo.lock during the build does not make the build look stale.
  env_.set("FAKE_CARGO", "lock");
  const fs::path built = build_crate(crate());
  EXPECT_EQ(built, crate() / "shop_rs.node");
  EXPECT_EQ(read_file(built), "built\n");
  EXPECT_FALSE(built_library_is_stale(crate(), built));
  // The script touches Cargo.lock after the build has started, so equal times show that the
  // installed file took the lock's later time, not the bare start.
  EXPECT_EQ(fs::last_write_time(built), fs::last_write_time(crate() / "Cargo.lock"));

  // A source saved while cargo ran does.
  env_.set("FAKE_CARGO", "port");
  EXPECT_EQ(build_crate(crate()), built);
  // Here `src/port.rs` was touched at least 50 ms after the start, so it is newer than the
  // installed library.
  EXPECT_TRUE(built_library_is_stale(crate(), built));
}

TEST_F(BuildWithFakeCargo, Pyo3InstallsTheExtensionModuleOfThePackage) {
  save(model::BindingKind::Pyo3, Language::Python);
  std::string want = "cargo build failed:";
  for (int line = 1; line <= 30; ++line)
    want += fmt::format("\nerror line {}", line);
  EXPECT_EQ(build_error("fail"), want);
  EXPECT_EQ(build_error("nolib"), fmt::format("no extension module for `shop_rs` in {}",
                                              (target() / "release").string()));
  // `build_error` left the mode at `nolib`; "build" matches no branch of the script, which then
  // just writes the library.
  env_.set("FAKE_CARGO", "build");
  const fs::path built = build_crate(crate());
  EXPECT_EQ(built, crate() / "python/shop_rs/_native.so");
  EXPECT_EQ(read_file(built), "built\n");
}

TEST_F(BuildWithFakeCargo, WasmNeedsTheCliOfTheVersionCargoLockPins) {
  save(model::BindingKind::Wasm, Language::Ts);
  // Cargo itself succeeds here; the refusal comes from the lock file, before the CLI's version is
  // asked for.
  EXPECT_EQ(build_error("build"), "wasm-bindgen missing from Cargo.lock");
  write_file(crate() / "Cargo.lock",
             "[[package]]\nname = \"wasm-bindgen\"\nversion = \"0.2.100\"\n");
  env_.set("FAKE_BINDGEN", "0.2.99");
  EXPECT_EQ(build_error("build"),
            "the crate uses wasm-bindgen 0.2.100; the CLI must match:\n  cargo install "
            "wasm-bindgen-cli --version 0.2.100 --locked (found 0.2.99)");
  env_.set("FAKE_BINDGEN", "0.2.100");
  env_.set("FAKE_CARGO", "build");
  EXPECT_EQ(build_crate(crate()), crate() / "pkg/shop_rs.js");
  EXPECT_EQ(read_file(crate() / "pkg/package.json"), "{\n  \"type\": \"commonjs\"\n}\n");
}

TEST_F(BuildWithFakeCargo, SharedLibraryCratesLandInTheirOwnReleaseFolder) {
  save(model::BindingKind::CAbi, Language::C);
  // The message names the crate's own release folder, not the shared one cargo wrote to, which
  // shows where the search takes place.
  EXPECT_EQ(build_error("nolib"), fmt::format("no shared library for `shop_rs` in {}",
                                              (crate() / "target/release").string()));
  env_.set("FAKE_CARGO", "build");
  EXPECT_EQ(build_crate(crate()), crate() / "target/release/libshop_rs.so");

  // A Ruby extension is installed beside the wrapper under the name its `require_relative` loads.
  save(model::BindingKind::Ffi, Language::Ruby);
  // The second manifest replaces the first in the same crate, and the fake cargo is still in its
  // building mode.
  EXPECT_EQ(build_crate(crate()), crate() / "ruby/shop_rs_native.so");
}

}  // namespace
}  // namespace zelvane::harness
