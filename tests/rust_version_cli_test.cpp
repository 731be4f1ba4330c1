// A unit crate asks for a newer Rust than the cargo on PATH runs: `build`, `gate`, `enable` and
// `selftest` end with one note that says which Rust the crate needs, which rustc cargo ran, and
// which installed toolchain to pick (asked of rustup), or how to get one. The cargo and rustup
// here are stand-ins on PATH that answer with the real tools' texts; the unit is the pricing
// module of the bundled Python example.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/processes.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// cargo 1.95 as it answers on this machine: `fmt` and `metadata` do not look at rust-version,
// every build refuses the crate with cargo's own words, naming the package of the manifest.
constexpr std::string_view kRefusingCargo = R"sh(#!/bin/sh
case "$1" in
  --version) echo 'cargo 1.95.0 (f2d3ce0bd 2026-03-21)'; exit 0 ;;
  fmt|metadata) exit 0 ;;
esac
manifest=Cargo.toml
while [ $# -gt 0 ]; do
  if [ "$1" = --manifest-path ]; then manifest="$2"; fi
  shift
done
name=$(sed -n 's/^name = "\(.*\)"$/\1/p' "$manifest" | head -n 1)
printf 'error: rustc 1.95.0 is not supported by the following package:\n  %s@0.1.0 requires rustc 1.97\n\n' "$name" >&2
exit 101
)sh";

// A cargo whose build fails for a reason of the port's own.
constexpr std::string_view kFailingCargo = R"sh(#!/bin/sh
case "$1" in
  --version) echo 'cargo 1.95.0 (f2d3ce0bd 2026-03-21)'; exit 0 ;;
  fmt|metadata) exit 0 ;;
esac
printf 'error[E0308]: mismatched types\n --> src/port.rs:4:5\n' >&2
exit 101
)sh";

// rustup with the toolchains of `list`, each answering `rustup run <name> rustc --version` with
// the version after it.
std::string fake_rustup(std::string_view list, std::string_view versions) {
  return fmt::format(R"sh(#!/bin/sh
if [ "$1 $2" = 'toolchain list' ]; then
  printf '{}'
  exit 0
fi
case "$2" in
{}
  *) echo "error: toolchain '$2' is not installed" >&2; exit 1 ;;
esac
)sh",
                     list, versions);
}

const std::string kNightlyInstalled = fake_rustup(
    "stable-x86_64-unknown-linux-gnu (active, default)\\nnightly-x86_64-unknown-linux-gnu\\n",
    "  stable-*) echo 'rustc 1.95.0 (59807616e 2026-04-14)' ;;\n"
    "  nightly-*) echo 'rustc 1.97.0-nightly (e50aa6fba 2026-05-19)' ;;");
const std::string kOnlyStable =
    fake_rustup("stable-x86_64-unknown-linux-gnu (active, default)\\n",
                "  stable-*) echo 'rustc 1.95.0 (59807616e 2026-04-14)' ;;");

constexpr std::string_view kHead =
    "note: the crate needs Rust 1.97 or newer and cargo ran rustc 1.95.0; ";
constexpr std::string_view kPickNightly =
    "the installed toolchain nightly-x86_64-unknown-linux-gnu has rustc 1.97.0-nightly: pick it "
    "with `export RUSTUP_TOOLCHAIN=nightly-x86_64-unknown-linux-gnu` and run the command again";
constexpr std::string_view kInstallOne =
    "no installed toolchain is new enough: install one with `rustup toolchain install 1.97`, pick "
    "it with `export RUSTUP_TOOLCHAIN=1.97` and run the command again";
constexpr std::string_view kNoRustup =
    "rustup is not on PATH to pick another toolchain: install Rust 1.97 or newer and put its "
    "cargo first on PATH";

// The last line of `text`, without its line end.
std::string last_line(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  const std::size_t at = text.rfind('\n');
  return std::string(at == std::string_view::npos ? text : text.substr(at + 1));
}

// A copy of the Python example with its pricing module bridged, and a PATH whose cargo and
// rustup are the stand-ins given (no rustup when `rustup` is empty).
struct Bridged {
  ScratchDir scratch;
  fs::path crate;
  BinaryOptions options;

  Bridged(std::string_view cargo, std::string_view rustup, const std::string& unit = "pricing.py") {
    const fs::path repo = scratch.path() / "repo";
    fs::copy(source_path("examples/python-app"), repo, fs::copy_options::recursive);
    BinaryOptions plain;
    plain.env["PATH"] = "/usr/bin:/bin";
    const BinaryRun bridge = run_zelvane({"bridge", repo.string(), unit}, plain);
    EXPECT_EQ(bridge.exit_code, 0) << bridge.err;
    crate = repo / "rust" / (fs::path(unit).stem().string() + "-rs");
    const fs::path bin = scratch.path() / "bin";
    fs::create_directories(bin);
    write_script(bin / "cargo", std::string(cargo));
    if (!rustup.empty()) write_script(bin / "rustup", std::string(rustup));
    options.env["PATH"] = bin.string() + ":/usr/bin:/bin";
  }
};

TEST(RustVersionCli, BuildEndsWithTheToolchainToPick) {
  struct Case {
    std::string_view name;
    std::string_view cargo;
    std::string rustup;
    std::optional<std::string> note;  // none: no note at all
  };
  const Case cases[] = {
      {"nightly installed", kRefusingCargo, kNightlyInstalled,
       fmt::format("{}{}", kHead, kPickNightly)},
      {"only 1.95 installed", kRefusingCargo, kOnlyStable, fmt::format("{}{}", kHead, kInstallOne)},
      {"no rustup", kRefusingCargo, "", fmt::format("{}{}", kHead, kNoRustup)},
      {"another failure", kFailingCargo, kNightlyInstalled, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bridged unit(c.cargo, c.rustup);
    const BinaryRun run = run_zelvane({"build", unit.crate.string()}, unit.options);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "");
    if (c.note) {
      // cargo's refusal is shown as it was, and the note follows it as the last line.
      EXPECT_TRUE(run.err.starts_with("error: cargo build failed")) << run.err;
      EXPECT_NE(run.err.find("error: rustc 1.95.0 is not supported by the following package:\n"
                             "  pricing-rs@0.1.0 requires rustc 1.97\n"),
                std::string::npos)
          << run.err;
      EXPECT_EQ(last_line(run.err), *c.note);
    } else {
      EXPECT_EQ(run.err.find("note: "), std::string::npos) << run.err;
      EXPECT_EQ(last_line(run.err), " --> src/port.rs:4:5");
    }
  }
}

TEST(RustVersionCli, EnableEndsWithTheToolchainToPickOnce) {
  // A finished port, which the checks before the build let through.
  Bridged unit(kRefusingCargo, kNightlyInstalled, "textutil.py");
  write_file(unit.crate / "src/port.rs",
             read_file(source_path("tests/fixtures/first-hour/python-app/port.rs")));
  const BinaryRun run = run_zelvane({"enable", unit.crate.string()}, unit.options);
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(last_line(run.err), fmt::format("{}{}", kHead, kPickNightly)) << run.err;
  const std::size_t refusal = run.err.find("is not supported by the following package");
  ASSERT_NE(refusal, std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("is not supported", refusal + 1), std::string::npos) << run.err;
}

TEST(RustVersionCli, GateReportStaysAsItIsAndTheNoteEndsStandardError) {
  Bridged unit(kRefusingCargo, kNightlyInstalled);
  const BinaryRun text = run_zelvane({"gate", unit.crate.string()}, unit.options);
  EXPECT_EQ(text.exit_code, 1) << text.err;
  EXPECT_TRUE(text.out.ends_with("Gate failed.\n")) << text.out;
  EXPECT_NE(text.out.find("FAIL  build"), std::string::npos) << text.out;
  EXPECT_EQ(text.out.find("note: the crate needs"), std::string::npos) << text.out;
  EXPECT_EQ(text.err, fmt::format("{}{}\n", kHead, kPickNightly));

  // The JSON report stays one JSON value on standard output.
  const BinaryRun json = run_zelvane({"gate", unit.crate.string(), "--json"}, unit.options);
  EXPECT_EQ(json.exit_code, 1);
  EXPECT_TRUE(json.out.starts_with("{\n")) << json.out;
  EXPECT_TRUE(json.out.ends_with("}\n")) << json.out;
  EXPECT_EQ(json.err, fmt::format("{}{}\n", kHead, kPickNightly));
}

TEST(RustVersionCli, SelftestEndsWithTheToolchainToPick) {
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  ScratchDir scratch;
  const fs::path bin = scratch.path() / "bin";
  fs::create_directories(bin);
  write_script(bin / "cargo", std::string(kRefusingCargo));
  write_script(bin / "rustup", kNightlyInstalled);
  BinaryOptions options;
  options.env["PATH"] = bin.string() + ":/usr/bin:/bin";
  options.env["TMPDIR"] = scratch.path().string();
  const BinaryRun run =
      run_zelvane({"selftest", "--lang", "python", "--only", "good-port"}, options);
  EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
  EXPECT_NE(run.out.find("the planted port does not build"), std::string::npos) << run.out;
  EXPECT_EQ(last_line(run.err), fmt::format("{}{}", kHead, kPickNightly)) << run.err;
}

}  // namespace
}  // namespace zelvane::testing
