/*
 * Tests npm packaging for CLI front doors, from reading the recorded command and pinning the
 * original to laying out the packages and running the generated scripts. Tests that need files
 * build them under a ScratchDir. Refusals go through error_of, which turns a thrown Error into its
 * rendered text, so the exact wording is part of what is checked. Layout tests start from a
 * FrontDoor tree and mostly plan with dry(), which writes nothing. The CliLauncher fixture writes
 * an installed package and runs its launcher and postinstall script with node.
 */
#include "packaging/cli_package.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "json/read.h"
#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::packaging {
namespace {

namespace fs = std::filesystem;
using testing::BinaryOptions;
using testing::read_file;
using testing::run_program;
using testing::ScratchDir;
using testing::write_file;

// Gives an empty string when the action returns normally, so a comparison with a non-empty message
// also fails if nothing was thrown. Exceptions other than Error are not caught here and fail the
// test through gtest.
std::string error_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& error) {
    return error.render();
  }
  return "";
}

TEST(CliPackageRun, ReadsTheListOneLineOrManyAndRefusesWhatIsNotOne) {
  ScratchDir scratch;
  const fs::path door = scratch.path();
  const fs::path file = door / "src/original.rs";
  struct Case {
    std::string text;
    std::vector<std::string> words;
  };
  // The third list holds `]` and an escaped quote inside a word. Finding the end of the list must
  // take string quoting into account: stopping at the first `]` would cut the word after `x`,
  // while the expected word is `x]"y`.
  const std::vector<Case> cases = {
      {"const RUN: &[&str] = &[\"node\", \"node_modules/a/b.js\"];\n",
       {"node", "node_modules/a/b.js"}},
      {"const RUN: &[&str] = &[\n    \"node\",\n    \"node_modules/a/b.js\",\n];\n",
       {"node", "node_modules/a/b.js"}},
      {"const RUN: &[&str] = &[\"node\", \"x]\\\"y\"];\n", {"node", "x]\"y"}},
  };
  for (const Case& c : cases) {
    write_file(file, c.text);
    EXPECT_EQ(read_front_door_run(door), c.words) << c.text;
  }
  write_file(file, "fn main() {}\n");
  EXPECT_EQ(error_of([&] { read_front_door_run(door); }), "no `const RUN` in " + file.string());
  // A list that is never closed gives the same message as a file with no constant at all.
  write_file(file, "const RUN: &[&str] = &[\"node\"");
  EXPECT_EQ(error_of([&] { read_front_door_run(door); }), "no `const RUN` in " + file.string());
  // Here the list does close, but the Rust comment inside it cannot be read as part of a word
  // list. Only the prefix is compared, because the text after it comes from the parser.
  write_file(file, "const RUN: &[&str] = &[\"node\", // the runtime\n\"x\"];\n");
  EXPECT_TRUE(error_of([&] {
                read_front_door_run(door);
              }).starts_with("reading `const RUN` in " + file.string() + ": "));
}

// Node may be given by full path and may have options before the script. A scoped package takes
// two path segments, so `node_modules/@scope/tool/bin/cli.js` splits into `@scope/tool` and
// `bin/cli.js`, not `@scope` and the rest.
TEST(CliPackageRun, FindsThePackageAndTheFileNodeRuns) {
  using Words = std::vector<std::string>;
  EXPECT_EQ(original_of_run(Words{"node", "node_modules/semver/bin/semver.js"}),
            std::make_pair(std::string("semver"), std::string("bin/semver.js")));
  EXPECT_EQ(original_of_run(
                Words{"/usr/bin/node", "--no-warnings", "node_modules/@scope/tool/bin/cli.js"}),
            std::make_pair(std::string("@scope/tool"), std::string("bin/cli.js")));
  const std::string node_only =
      "package lays out npm packages for front doors of Node CLIs run as `node "
      "node_modules/<package>/<file>`; this one runs `{}`";
  // Each run breaks the accepted form differently: no node at all, another runner with a valid
  // script path, another runtime, node on a script outside `node_modules`, and no words. The empty
  // run leaves nothing between the backquotes in the message.
  for (const Words& run : {Words{"./slugify"}, Words{"npx", "node_modules/a/b.js"},
                           Words{"deno", "run", "x.ts"}, Words{"node", "cli.js"}, Words{}}) {
    std::string joined;
    for (const std::string& word : run)
      joined += (joined.empty() ? "" : " ") + word;
    std::string expected = node_only;
    expected.replace(expected.find("{}"), 2, joined);
    EXPECT_EQ(error_of([&] { original_of_run(run); }), expected) << joined;
  }
  // Both segments after `node_modules` go to the scoped name, which leaves no file to run. This
  // has its own message because the command is otherwise of the right form.
  EXPECT_EQ(error_of([&] {
              original_of_run(Words{"node", "node_modules/@scope/tool"});
            }),
            "`@scope/tool` names no file inside a package");
}

// Without a given version the pin comes from the installed package.json. A given
// `<package>@<version>` overrides it and need not match what is installed.
TEST(CliPackagePin, PinsTheInstalledOrGivenExactVersion) {
  ScratchDir scratch;
  const fs::path root = scratch.path();
  write_file(root / "node_modules/@s/tool/package.json",
             R"({"name": "@s/tool", "version": "1.0.0", "license": "MIT"})");
  const PinnedOriginal installed = pin_original(root, "@s/tool", "cli.js", std::nullopt);
  EXPECT_EQ(installed.pin.version, "1.0.0");
  EXPECT_EQ(installed.license, "MIT");
  // Another version given: pinned, and the installed copy's license is not taken.
  const PinnedOriginal given = pin_original(root, "@s/tool", "cli.js", "@s/tool@1.1.0");
  EXPECT_EQ(given.pin.version, "1.1.0");
  EXPECT_EQ(given.license, std::nullopt);
  // Prerelease and build suffixes must reach the pin unchanged, since the main package depends on
  // exactly that text.
  for (const char* exact : {"1.2.3", "1.2.3-beta.1", "1.2.3+build.5", "1.2.x"})
    EXPECT_EQ(pin_original(root, "@s/tool", "cli.js", std::string("@s/tool@") + exact).pin.version,
              exact);
  struct Refusal {
    std::optional<std::string> given;
    std::string message;
  };
  // The scope's leading `@` must not be taken for the version separator: `@s/tool` has no version,
  // while `@s/tool@` has an empty one and gets the other message. Ranges and a `v` prefix are
  // refused because the pin has to name one recorded version.
  const std::vector<Refusal> refusals = {
      {"@s/tool", "--original takes <package>@<version>, not `@s/tool`"},
      {"other@1.0.0", "the front door runs `@s/tool`, not `other`"},
      {"@s/tool@^1.2.3",
       "`^1.2.3` is not an exact version: the package pins the version that was "
       "recorded"},
      {"@s/tool@v1.2.3",
       "`v1.2.3` is not an exact version: the package pins the version that was "
       "recorded"},
      {"@s/tool@", "`` is not an exact version: the package pins the version that was recorded"},
  };
  for (const Refusal& refusal : refusals) {
    EXPECT_EQ(error_of([&] { pin_original(root, "@s/tool", "cli.js", refusal.given); }),
              refusal.message);
  }
  // With nothing installed and nothing given there is no version to pin, so the message names the
  // folder searched and the option that supplies one.
  EXPECT_EQ(error_of([&] { pin_original(root, "absent", "cli.js", std::nullopt); }),
            "no absent in " + (root / "node_modules").string() +
                ": pass --original absent@<the recorded version>");
}

TEST(CliPackagePin, ChecksThePinAgainstTheRecording) {
  ScratchDir scratch;
  const fs::path root = scratch.path();
  const OriginalPin pin{"semver", "7.6.3", "bin/semver.js"};
  std::vector<std::string> notes;
  // No cases file exists yet, so there is no recorded version to compare. That yields a note and
  // lets packaging go on.
  check_recorded_original(root, pin, notes);
  ASSERT_EQ(notes.size(), 1U);
  EXPECT_TRUE(
      notes[0].starts_with("The recording did not store which version of the original "
                           "it was made against, so semver@7.6.3 is not checked"));
  write_file(
      root / "rust/app-cases/zelvane.cases.json",
      R"({"schema": "zelvane-cases/1", "original": {"package": "semver@7.6.3"}, "cases": {}})");
  notes.clear();
  check_recorded_original(root, pin, notes);
  EXPECT_TRUE(notes.empty());
  // A version that differs from the recorded one is an error, not a note: the cases would
  // otherwise vouch for a different original from the one the package installs.
  EXPECT_EQ(error_of([&] {
              check_recorded_original(root, OriginalPin{"semver", "7.6.2", "x"}, notes);
            }),
            "the cases were recorded against semver@7.6.3, and this package would pin "
            "semver@7.6.2: pass --original semver@7.6.3 (or install it), or record again "
            "against semver@7.6.2");
}

// A front door tree with everything the layout reads: its state, Cargo.toml and RUN line, and
// the original installed at the repository's root.
struct FrontDoor {
  // Must stay the first member: `repo` and `door` are initialised from it, and members are
  // initialised in declaration order.
  ScratchDir scratch;
  fs::path repo = scratch.path() / "repo";
  // Two levels below `repo`, so `<front door>/../..` leads to the folder whose `node_modules`
  // holds the original.
  fs::path door = repo / "rust/app";

  explicit FrontDoor(std::string_view cargo = "[package]\nname = \"tool-app\"\n") {
    write_file(
        door / "zelvane.json",
        R"({"schema": "zelvane/front-door@1", "name": "cowsay", "commands": [], "units": []})");
    write_file(door / "Cargo.toml", cargo);
    write_file(door / "src/original.rs",
               "const RUN: &[&str] = &[\"node\", \"node_modules/cowsay/cli.js\"];\n");
    // Has no license, and neither does the default Cargo.toml. The missing-license note expected
    // by the first layout test depends on both.
    write_file(repo / "node_modules/cowsay/package.json", R"({"version": "1.5.0"})");
  }
};

// The launcher's path among the planned files.
std::string launcher_of(const Outcome& outcome) {
  // Matches only paths that begin with `bin/`, so a binary planned under `npm/<platform>/bin/` is
  // not mistaken for the launcher. An empty result means no launcher was planned.
  const auto it = std::find_if(outcome.files.begin(), outcome.files.end(),
                               [](const std::string& path) { return path.starts_with("bin/"); });
  return it == outcome.files.end() ? "" : *it;
}

// Leaves `crate_dir` unset, since the layout tests pass the front door's path separately.
cli::Package dry(const std::vector<std::string>& bin = {}) {
  cli::Package options;
  options.dry_run = true;
  options.bin = bin;
  return options;
}

// Three sources meet here: the state's name `cowsay` gives the package and command `cowsay-rs`,
// the installed original gives version 1.5.0, and Cargo.toml gives the binary name `tool-app`.
TEST(CliPackageLayout, NamesCommandsAndBinaryFromTheFrontDoor) {
  const FrontDoor plain;
  const Outcome outcome = lay_out_cli_npm_packages(plain.door, dry());
  EXPECT_EQ(outcome.name, "cowsay-rs");
  EXPECT_EQ(outcome.version, "1.5.0");
  EXPECT_EQ(outcome.bin, std::vector<std::string>{"cowsay-rs"});
  EXPECT_EQ(launcher_of(outcome), "bin/tool-app");
  EXPECT_FALSE(fs::exists(plain.door / "package"));
  EXPECT_EQ(outcome.notes.front(),
            "No license found in the original's package.json or the front door's Cargo.toml; add "
            "`license` to the package.json files before publishing.");

  // A command cannot carry the npm scope, so `@me/cowsay` installs `cowsay`.
  cli::Package scoped = dry();
  scoped.name = "@me/cowsay";
  EXPECT_EQ(lay_out_cli_npm_packages(plain.door, scoped).bin, std::vector<std::string>{"cowsay"});

  struct BinaryCase {
    std::string cargo;
    std::string path;  // the launcher's, or the error
  };
  // The `[[bin]]` name wins over the package name. A `[[bin]]` without a name falls back to
  // `[package]`, and a name that is not a string counts as absent.
  const std::vector<BinaryCase> binaries = {
      {"[package]\nname = \"tool-app\"\n\n[[bin]]\nname = \"tool\"\n", "bin/tool"},
      {"[package]\nname = \"tool-app\"\n\n[[bin]]\npath = \"src/main.rs\"\n", "bin/tool-app"},
      {"[package]\nname = 3\n", "no [[bin]] or [package] name in the front door's Cargo.toml"},
  };
  for (const BinaryCase& c : binaries) {
    const FrontDoor door(c.cargo);
    std::string got;
    // A planned launcher and an error message both end up in `got`, so one table covers success
    // and refusal.
    try {
      got = launcher_of(lay_out_cli_npm_packages(door.door, dry()));
    } catch (const Error& error) {
      got = error.render();
    }
    EXPECT_EQ(got, c.path) << c.cargo;
  }
}

TEST(CliPackageLayout, RefusesBadOptions) {
  const FrontDoor door;
  for (const char* bad : {"Cowsay", "cow say", "cow/say"}) {
    EXPECT_EQ(error_of([&] { lay_out_cli_npm_packages(door.door, dry({bad})); }),
              std::string("`") + bad +
                  "` is not a command name (lowercase letters, digits, `-`, `.` and `_`)");
  }
  // Output into the front door itself, or into a folder above it, would mix the package with the
  // sources it is made from.
  for (const fs::path& out : {door.door, door.repo}) {
    cli::Package options = dry();
    options.out = out;
    EXPECT_EQ(error_of([&] { lay_out_cli_npm_packages(door.door, options); }),
              "--out cannot hold the front door it packages");
  }
  // A sibling folder is allowed even though its name starts with the front door's own name, `app`.
  cli::Package beside = dry();
  beside.out = door.repo / "rust/app-package";
  EXPECT_NO_THROW(lay_out_cli_npm_packages(door.door, beside));
  cli::Package fallback = dry();
  fallback.fallback = "x.js";
  EXPECT_EQ(error_of([&] { lay_out_cli_npm_packages(door.door, fallback); }),
            "--fallback is for napi ports; a CLI package falls back to the original it depends "
            "on (--original)");
  // Replaces the state of the door shared by the checks above, so this case has to come last.
  write_file(door.door / "zelvane.json",
             R"({"schema": "zelvane/front-door@1", "name": "api", "commands": [], "units": [],
                 "kind": "http"})");
  EXPECT_EQ(error_of([&] { lay_out_cli_npm_packages(door.door, dry()); }),
            "package covers CLI front doors; api is a Http front door");
}

// Unlike the dry layouts, this one writes to the default `package` folder and reads the manifests
// back from disk.
TEST(CliPackageLayout, LicenseFilesAndScopedManifests) {
  const FrontDoor door;
  // The same file name exists in the front door and its parent, and the front door's copy wins.
  // LICENSE-MIT exists only in the parent and is still picked up, while the last two names are not
  // treated as license files.
  write_file(door.door / "LICENSE", "door");
  write_file(door.door.parent_path() / "LICENSE", "parent");
  write_file(door.door.parent_path() / "LICENSE-MIT", "mit");
  write_file(door.door.parent_path() / "license.txt", "no");
  write_file(door.door.parent_path() / "COPYING", "no");
  write_file(door.repo / "node_modules/cowsay/package.json",
             R"({"version": "1.5.0", "license": "MIT"})");
  cli::Package options;
  options.name = "@me/cowsay";
  options.bin = {"cowsay", "moo"};
  const Outcome outcome = lay_out_cli_npm_packages(door.door, options);
  const fs::path out = door.door / "package";
  EXPECT_EQ(read_file(out / "LICENSE"), "door");
  EXPECT_EQ(read_file(out / "npm/darwin-x64/LICENSE-MIT"), "mit");
  EXPECT_FALSE(fs::exists(out / "license.txt"));
  const json::Value main = json::parse(read_file(out / "package.json"));
  // Several commands share one launcher file, so each entry of `bin` points at the same path.
  EXPECT_EQ(json::parse(R"({"cowsay": "bin/tool-app", "moo": "bin/tool-app"})"), *main.find("bin"));
  EXPECT_EQ(json::parse(R"(["bin/", "lib/", "LICENSE", "LICENSE-MIT"])"), *main.find("files"));
  EXPECT_EQ(main.find("dependencies")->find("cowsay")->as_string(), "1.5.0");
  for (const std::string& platform : outcome.platforms) {
    // Strips the 11 characters of `@me/cowsay-`, so `@me/cowsay-linux-x64-gnu` becomes
    // `linux-x64-gnu`, the folder name under `npm`.
    const std::string key = platform.substr(std::string("@me/cowsay-").size());
    const json::Value row = json::parse(read_file(out / "npm" / key / "package.json"));
    EXPECT_EQ(row.find("license")->as_string(), "MIT");
    // npm publishes scoped packages as restricted unless access is set to public, so every
    // platform package needs this as well as the main one.
    EXPECT_EQ(row.find("publishConfig")->find("access")->as_string(), "public");
    EXPECT_EQ(row.find("preferUnplugged")->as_bool(), true);
    // npm uses `libc` to choose between Linux builds; a value on another system's package would
    // have no meaning.
    EXPECT_EQ(row.find("libc") != nullptr, key.starts_with("linux")) << key;
    EXPECT_EQ(json::parse(R"(["bin/", "LICENSE", "LICENSE-MIT"])"), *row.find("files"));
  }
  EXPECT_EQ(main.find("publishConfig")->find("access")->as_string(), "public");
}

TEST(CliPackageTexts, LocatorAndReadmes) {
  // The quotes in the file name make the golden locator show that pinned values are escaped as
  // JavaScript strings.
  const OriginalPin pin{"@s/tool", "1.5.0", "bin/\"cli\".js"};
  testing::expect_golden("src/packaging/testdata/cli-native.cjs",
                         cli_native_loader_text("tool-rs", "tool", pin));
  app_record::WiredUnit one;
  one.name = "parse";
  one.crate = "parse-rs";
  app_record::WiredUnit two;
  two.name = "render";
  two.crate = "render-rs";
  testing::expect_golden("src/packaging/testdata/cli-README.md",
                         cli_readme_text("tool-rs", pin, {"tool", "t"}, {one, two}));
  // With no wired units there is nothing to list, so the README names the glue instead.
  EXPECT_NE(cli_readme_text("tool-rs", pin, {"tool"}, {}).find("(the glue in the front door)"),
            std::string::npos);
  EXPECT_EQ(
      cli_platform_readme_text("tool-rs-linux-x64-gnu", "x86_64-unknown-linux-gnu", "tool-rs"),
      "# tool-rs-linux-x64-gnu\n\nThe x86_64-unknown-linux-gnu binary of "
      "[`tool-rs`](https://www.npmjs.com/package/tool-rs). Install `tool-rs`, not this "
      "package.\n");
}

// The generated launcher and locator, run by node inside an installed layout with a stand-in
// front door binary (a shell script) and the original.
class CliLauncher : public ::testing::Test {
 protected:
  // The binary exits with 3 and the original with 4, so a test can tell from the status which one
  // ran. Both also print the base they received, or `none`. Skipping here keeps the test bodies
  // from running without node.
  void SetUp() override {
    if (!testing::find_program("node")) GTEST_SKIP() << "needs node";
    const OriginalPin pin{"orig", "1.0.0", "bin/cli.js"};
    write_file(package / "bin/tool", cli_launcher_text());
    write_file(package / "lib/native.cjs", cli_native_loader_text("tool-rs", "tool", pin));
    write_file(package / "lib/install.cjs", cli_install_script_text("tool"));
    write_file(binary,
               "#!/bin/sh\necho \"rust base=${ZELVANE_ORIGINAL_BASE:-none} $*\"\n"
               "[ \"$1\" = term ] && kill -TERM $$\nexit 3\n");
    // The launcher starts this file as a program, so it needs the execute bit.
    fs::permissions(binary, fs::perms::owner_all);
    write_file(project / "node_modules/orig/package.json", R"({"version": "1.0.0"})");
    write_file(project / "node_modules/orig/bin/cli.js",
               "console.log('original', process.argv.slice(2).join(' '),\n"
               "  process.env.ZELVANE_ORIGINAL_BASE || 'none'); process.exit(4)\n");
  }

  // Builds `node <package>/bin/tool <args>` and lets `env` find node on the PATH.
  testing::BinaryRun launch(std::vector<std::string> args, BinaryOptions options = {}) {
    args.insert(args.begin(), (package / "bin/tool").string());
    return run_program(
        "/usr/bin/env",
        [&] {
          std::vector<std::string> all{"node"};
          all.insert(all.end(), args.begin(), args.end());
          return all;
        }(),
        options);
  }

  ScratchDir scratch;
  fs::path project = scratch.path() / "project";
  fs::path package = project / "node_modules/tool-rs";
  // The key in this path ties the fixture to x64 Linux with glibc, where the locator looks for
  // this folder.
  fs::path binary = package / "npm/linux-x64-gnu/bin/tool";
};

TEST_F(CliLauncher, RunsTheBinaryOrTheOriginalWithTheirStatus) {
  const testing::BinaryRun rust = launch({"a b", "c"});
  EXPECT_EQ(rust.out, "rust base=" + project.string() + " a b c\n");
  EXPECT_EQ(rust.exit_code, 3);
  // A child killed by a signal has no exit code of its own, so the launcher reports 128 plus the
  // signal number, as shells do: 143 for SIGTERM.
  const testing::BinaryRun term = launch({"term"});
  EXPECT_EQ(term.exit_code, 128 + SIGTERM);
  // The old mode picks the original although the binary is present, and passes it no base.
  BinaryOptions old;
  old.env["ZELVANE_MODE"] = "old";
  const testing::BinaryRun original = launch({"x"}, old);
  EXPECT_EQ(original.out, "original x none\n");
  EXPECT_EQ(original.exit_code, 4);
  // Another version of the original is passed over: with it, the binary runs without a base;
  // without the binary nothing can run.
  write_file(project / "node_modules/orig/package.json", R"({"version": "1.0.1"})");
  EXPECT_EQ(launch({"y"}).out, "rust base=none y\n");
  fs::remove(binary);
  const testing::BinaryRun missing = launch({"y"});
  // 127 is the status shells use for a command that was not found.
  EXPECT_EQ(missing.exit_code, 127);
  EXPECT_TRUE(missing.err.starts_with(
      "tool-rs: orig@1.0.0 is not installed beside it and there is no binary for linux-"))
      << missing.err;
}

// The script exits with 0 in both places, so an `npm install` would not fail on it. Copied out of
// `node_modules`, the package keeps its Node launcher; inside, the launcher is replaced.
TEST_F(CliLauncher, InstallScriptPutsTheBinaryInPlaceOnlyWhenInstalled) {
  const fs::path outside = scratch.path() / "out";
  fs::create_directories(outside);
  fs::copy(package, outside / "tool-rs", fs::copy_options::recursive);
  EXPECT_EQ(run_program("/usr/bin/env", {"node", (outside / "tool-rs/lib/install.cjs").string()})
                .exit_code,
            0);
  EXPECT_TRUE(read_file(outside / "tool-rs/bin/tool").starts_with("#!/usr/bin/env node\n"));
  EXPECT_EQ(run_program("/usr/bin/env", {"node", (package / "lib/install.cjs").string()}).exit_code,
            0);
  EXPECT_EQ(read_file(package / "bin/tool"), read_file(binary));
  // Runs the replaced file directly, without node. No launcher is there to set the base, hence
  // `none`.
  EXPECT_EQ(run_program((package / "bin/tool").string(), {"z"}).out, "rust base=none z\n");
}

}  // namespace
}  // namespace zelvane::packaging
