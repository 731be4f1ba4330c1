// `zelvane package` on a PyO3 crate bridged from python-slugify as published.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>

#include "json/read.h"
#include "support/cargo_shim.h"
#include "support/colorsys_port.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// The stages share one crate and build on each other: bad arguments, a dry run, a refusal while
// the stub panics, a real package, then links planted in that package. The exists checks between
// them hold only in this order, because the --json run is the first one expected to write the
// package folder.
TEST(PackageCli, PlansRefusesThenLaysOutAPyo3Package) {
  const fs::path installed = source_path("deps/python-packages");
  if (!fs::is_directory(installed / "slugify") || !fs::is_directory(installed / "text_unidecode"))
    GTEST_SKIP() << "python-slugify is not installed in deps/python-packages: run "
                    "scripts/install-deps";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  fs::create_directories(repo);
  for (const char* package : {"slugify", "text_unidecode"}) {
    fs::copy(installed / package, repo / package, fs::copy_options::recursive);
    // Bytecode caches left by earlier imports of the installed copy are not part of the published
    // source. remove_all does nothing when the folder is absent, so no check is needed.
    fs::remove_all(repo / package / "__pycache__");
  }
  BinaryRun bridge = run_zelvane({"bridge", repo.string(), "slugify/slugify.py", "--force"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/slugify-rs";
  const fs::path out = crate / "package";

  // Bad versions are refused before the folder is looked at.
  for (const char* bad : {"1.2", "01.2.0", "1.2.0+build", "1.2.0-", "1.2.0-rc.01", "v1.2.0"}) {
    // The folder `nowhere` is not created, so the exact match on the version error proves the
    // version is judged first. 1.2.0+build is valid semver yet refused here, and 1.2.0-rc.01 fails
    // because a numeric prerelease part may not start with a zero.
    BinaryRun run =
        run_zelvane({"package", (scratch.path() / "nowhere").string(), "--version", bad});
    EXPECT_EQ(run.exit_code, 2) << bad;
    EXPECT_EQ(run.err, fmt::format("error: `{}` is not a valid package version (MAJOR.MINOR.PATCH, "
                                   "e.g. 1.2.0); pass --version\n",
                                   bad));
  }
  BinaryRun fallback = run_zelvane({"package", crate.string(), "--fallback", "x.js"});
  EXPECT_EQ(fallback.err, "error: --fallback is for napi crates; this is a PyO3 crate\n");

  // The stub still panics: a dry run lists the files, a real run is refused.
  BinaryRun dry = run_zelvane({"package", crate.string(), "--dry-run", "--version", "1.2.0-rc.1"});
  // 1.2.0-rc.1 is the accepted counterpart of the refused 1.2.0-rc.01, and the dry run's first
  // line must carry it through unchanged.
  ASSERT_EQ(dry.exit_code, 0) << dry.err;
  EXPECT_TRUE(dry.out.starts_with(fmt::format(
      "Would write 11 files for slugify-rs@1.2.0-rc.1 in {}:\n  Cargo.toml\n", out.string())))
      << dry.out;
  // One search string holds four consecutive entries, so this checks their order and two-space
  // indent as well as their presence.
  EXPECT_NE(dry.out.find("  python/slugify/slugify/__init__.py\n  pyproject.toml\n  .gitignore\n  "
                         ".github/workflows/slugify-rs-wheels.yml\n"),
            std::string::npos)
      << dry.out;
  EXPECT_TRUE(
      dry.out.ends_with(fmt::format("The wheel installs `import slugify.slugify`.\nCI: "
                                    ".github/workflows/slugify-rs-wheels.yml assumes {} is "
                                    "the repository root; move it to the repository's "
                                    ".github/workflows/ and set `working-directory` to this "
                                    "folder.\nNothing was published.\n",
                                    out.string())))
      << dry.out;
  // Checked here and again after the refused run, so that a stray folder is blamed on the run that
  // made it.
  EXPECT_FALSE(fs::exists(out));
  BinaryRun refused = run_zelvane({"package", crate.string()});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_TRUE(refused.err.starts_with(fmt::format("error: {} is not a port yet: ", crate.string())))
      << refused.err;
  EXPECT_FALSE(fs::exists(out));

  // Once nothing panics, the package is written with its stamp.
  std::string port = read_file(crate / "src/port.rs");
  const size_t stub = port.find("unimplemented!(");
  ASSERT_NE(stub, std::string::npos);
  // Replaces from the macro name to the end of its line, so the whole call has to sit on one line.
  // Only the first stub is rewritten, and the Err value turns a panic into an ordinary error
  // result: the port still computes nothing, yet it is accepted for packaging.
  port.replace(stub, port.find('\n', stub) - stub, "Err(\"ported elsewhere\".to_string())");
  write_file(crate / "src/port.rs", port);
  BinaryRun run = run_zelvane({"package", crate.string(), "--json"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const json::Value report = json::parse(run.out);
  EXPECT_EQ(report.find("kind")->as_string(), "pyo3");
  EXPECT_EQ(report.find("module")->as_string(), "slugify.slugify");
  EXPECT_EQ(report.find("version")->as_string(), "0.1.0");
  // find gives a null pointer for a missing key. A PyO3 report has no platforms entry, while the
  // napi test below expects five.
  EXPECT_EQ(report.find("platforms"), nullptr);
  const json::Array& notes = report.find("notes")->as_array();
  // An assertion that ends the test, because the first and fifth notes are indexed below.
  ASSERT_EQ(notes.size(), 5U);
  // No --version was passed and only the two import folders were copied into the repo, so this run
  // takes the 0.1.0 default. The napi test shows the other case, where the version comes from the
  // package's own package.json.
  EXPECT_EQ(notes[0].as_string(),
            "No version found in the original package; using 0.1.0. Pass --version to set one.");
  EXPECT_EQ(notes[4].as_string(),
            "Not verified: the wheel was not built or run here, so the recorded cases were not "
            "replayed through it.");
  const std::string pyproject = read_file(out / "pyproject.toml");
  EXPECT_NE(pyproject.find("name = \"slugify-rs\"\nversion = \"0.1.0\"\n"), std::string::npos);
  // The compiled module sits one level below the public name, as _native inside slugify.slugify.
  // The __init__.py checked further down is what `import slugify.slugify` loads first.
  EXPECT_NE(pyproject.find("module-name = \"slugify.slugify._native\"\n"), std::string::npos);
  // A [workspace] table makes the package its own workspace root. Without it Cargo would search
  // the parent folders, and this package lies inside another crate.
  EXPECT_NE(read_file(out / "Cargo.toml").find("[workspace]"), std::string::npos);
  EXPECT_EQ(read_file(out / "src/port.rs"), port);
  EXPECT_TRUE(fs::is_regular_file(out / "python/slugify/slugify/__init__.py"));
  EXPECT_TRUE(fs::is_regular_file(out / ".github/workflows/slugify-rs-wheels.yml"));
  EXPECT_NE(read_file(out / "zelvane-package.json").find("\"kind\": \"pyo3\""), std::string::npos);

  // A link planted in the package folder, or as the folder, that leads out of the crate: nothing
  // is written or removed through it.
  const fs::path outside = scratch.path() / "outside";
  write_file(outside / "mine.txt", "mine\n");
  // The real folder has to go first, since a link cannot be created over an existing path. The
  // rest of the package stays, so this run meets an earlier package with one planted link in it.
  fs::remove_all(out / "python");
  fs::create_directory_symlink(outside, out / "python");
  BinaryRun through_python = run_zelvane({"package", crate.string()});
  EXPECT_EQ(through_python.exit_code, 2) << through_python.out;
  EXPECT_EQ(through_python.err, fmt::format("error: {} is a link that leaves the crate; zelvane "
                                            "writes a crate's work files only inside the crate\n",
                                            (out / "python").string()));
  fs::remove_all(out);
  fs::create_directory_symlink(outside, out);
  BinaryRun through_package = run_zelvane({"package", crate.string()});
  EXPECT_EQ(through_package.exit_code, 2) << through_package.out;
  EXPECT_EQ(through_package.err, fmt::format("error: {} is a link that leaves the crate; zelvane "
                                             "writes a crate's work files only inside the crate\n",
                                             out.string()));
  // A default-constructed directory_iterator is the end marker, so the distance is the number of
  // entries. One entry with its old text means neither refused run added, removed or rewrote a
  // file behind the links.
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
  EXPECT_EQ(read_file(outside / "mine.txt"), "mine\n");
}

// semver's identifiers module bridged as a wasm crate: the package needs the wasm build, and CLI
// front door options are refused.
TEST(PackageCli, WasmCrateNeedsItsBuild) {
  const fs::path installed = source_path("deps/npm-samples/node_modules/semver");
  if (!fs::is_directory(installed))
    GTEST_SKIP() << "semver is not installed in deps/npm-samples: run scripts/install-deps";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  // The contents of semver become the repo root, so its package.json lies at the top and the
  // module path given to bridge is relative to it.
  fs::copy(installed, repo, fs::copy_options::recursive);
  BinaryRun bridge =
      run_zelvane({"bridge", repo.string(), "internal/identifiers.js", "--kind", "wasm"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/identifiers-rs";

  // The crate stays unbuilt for all three package runs here. The first two still report their own
  // argument errors, which shows that option and name checks come before the search for a build.
  BinaryRun both = run_zelvane({"package", crate.string(), "--bin", "x", "--original", "y@1.0.0"});
  EXPECT_EQ(both.err,
            "error: --bin and --original are for CLI front doors (`rust/app`); this is a wasm "
            "crate\n");
  BinaryRun name = run_zelvane({"package", crate.string(), "--dry-run", "--name", "Semver-Ids"});
  EXPECT_EQ(name.err,
            "error: `Semver-Ids` is not a valid npm package name (lowercase, URL-safe); pass "
            "--name\n");
  // With the arguments in order, the missing build is what remains. Even a dry run is refused,
  // unlike the PyO3 crate above, whose files could be listed before anything was compiled.
  BinaryRun unbuilt = run_zelvane({"package", crate.string(), "--dry-run"});
  EXPECT_EQ(unbuilt.exit_code, 2);
  EXPECT_EQ(unbuilt.err,
            fmt::format("error: no wasm build in {}/pkg; run `zelvane build {}` first\n",
                        crate.string(), crate.string()));
}

// numeric accepts only non-empty strings of ASCII digits. Two such strings compare as numbers, one
// sorts before any other value, and two others compare as text or give Err if either is not a
// string. So "10" against "9" gives 1, where text order would give -1. The Ordering casts to -1, 0
// or 1. Digits never parse to NaN, so the unwrap_or value is not reached. The reverse function
// just swaps its arguments.
constexpr std::string_view kIdentifiersPort = R"(#![forbid(unsafe_code)]

fn numeric(v: &serde_json::Value) -> Option<f64> {
    match v {
        serde_json::Value::String(s) if !s.is_empty() && s.bytes().all(|c| c.is_ascii_digit()) => {
            s.parse().ok()
        }
        _ => None,
    }
}

pub fn compare_identifiers(
    a: serde_json::Value,
    b: serde_json::Value,
) -> Result<serde_json::Value, String> {
    let order = match (numeric(&a), numeric(&b)) {
        (Some(x), Some(y)) => x.partial_cmp(&y).unwrap_or(std::cmp::Ordering::Greater),
        (Some(_), None) => std::cmp::Ordering::Less,
        (None, Some(_)) => std::cmp::Ordering::Greater,
        (None, None) => match (a.as_str(), b.as_str()) {
            (Some(x), Some(y)) => x.cmp(y),
            _ => return Err("only strings are compared".to_string()),
        },
    };
    Ok(serde_json::json!(order as i32))
}

pub fn rcompare_identifiers(
    a: serde_json::Value,
    b: serde_json::Value,
) -> Result<serde_json::Value, String> {
    compare_identifiers(b, a)
}
)";

// semver's identifiers module ported and built with napi: the package replays the recorded
// cases through itself, packs with npm, installs into a scratch project and loads the port,
// or the packed original under ZELVANE_MODE=old.
TEST(PackageCli, NapiPackageInstallsAndLoadsThePort) {
  const fs::path installed = source_path("deps/npm-samples/node_modules/semver");
  if (!fs::is_directory(installed))
    GTEST_SKIP() << "semver is not installed in deps/npm-samples: run scripts/install-deps";
  ScratchDir scratch;
  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  const fs::path repo = scratch.path() / "repo";
  fs::copy(installed, repo, fs::copy_options::recursive);
  BinaryRun bridge = run_zelvane({"bridge", repo.string(), "internal/identifiers.js", "--kind",
                                  "napi", "--name", "pkgids-rs"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/pkgids-rs";
  // The four cases reach different branches of the port: 1 against 2 gives -1, 10 against 9 gives
  // 1 by number, alpha against 1 gives 1 because digits sort first, and the reversed alpha and
  // beta give 1.
  write_file(scratch.path() / "in.jsonl",
             "{\"fn\":\"compareIdentifiers\",\"args\":[\"1\",\"2\"]}\n"
             "{\"fn\":\"compareIdentifiers\",\"args\":[\"10\",\"9\"]}\n"
             "{\"fn\":\"compareIdentifiers\",\"args\":[\"alpha\",\"1\"]}\n"
             "{\"fn\":\"rcompareIdentifiers\",\"args\":[\"alpha\",\"beta\"]}\n");
  // A count of 0 leaves the given inputs as the only cases, which is why the verification note
  // below can name exactly 4. Recording happens while the port is still the stub, so the answers
  // cannot come from the Rust code under test.
  BinaryRun record = run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                                  (scratch.path() / "in.jsonl").string()});
  ASSERT_EQ(record.exit_code, 0) << record.err;
  // Has to precede the build, because the package step loads the compiled binary and not this
  // source.
  write_file(crate / "src/port.rs", kIdentifiersPort);
  BinaryRun build = run_zelvane({"build", crate.string()}, cargo.options);
  ASSERT_EQ(build.exit_code, 0) << build.err;

  BinaryRun run = run_zelvane({"package", crate.string(), "--json"}, cargo.options);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const json::Value report = json::parse(run.out);
  EXPECT_EQ(report.find("version")->as_string(), "7.6.3");  // semver's own package.json
  EXPECT_EQ(report.find("platforms")->as_array().size(), 5U);
  const json::Array& notes = report.find("notes")->as_array();
  ASSERT_FALSE(notes.empty());
  const fs::path out = crate / "package";
  // The verification result is the last note. ZELVANE_MODE=new with no fallback matters here,
  // since a case answered by the original would match the recording without proving anything about
  // the port.
  EXPECT_EQ(notes.back().as_string(),
            fmt::format("Verified: all 4 recorded cases ran through {} with no fallback to the "
                        "original (ZELVANE_MODE=new).",
                        (out / "index.cjs").string()));

  const fs::path project = scratch.path() / "project";
  write_file(project / "package.json", "{\"name\": \"project\", \"version\": \"1.0.0\"}\n");
  // This machine's binary is the one `.node` file the package holds: npm/<key>/<ident>.<key>.node.
  std::string host;
  for (const json::Value& file : report.find("files")->as_array()) {
    const std::string& path = file.as_string();
    // Skips the four characters of "npm/" and takes everything up to the next slash. For
    // npm/linux-x64-gnu/x.linux-x64-gnu.node the slash is at 17, so 17 - 4 = 13 characters give
    // linux-x64-gnu.
    if (path.ends_with(".node")) host = path.substr(4, path.find('/', 4) - 4);
  }
  ASSERT_FALSE(host.empty()) << run.out;
  // The platform package is packed separately and named in the same install as the main one, so
  // npm has both at hand and --offline can hold. set -e turns a failure at any step into a failing
  // exit code, and only standard output is dropped, so npm's errors still reach pack.err.
  BinaryRun pack = run_shell(fmt::format(
      "set -e; mkdir -p {0}/tarballs; cd {1}; npm pack . --pack-destination {0}/tarballs "
      ">/dev/null; npm pack ./npm/{2} --pack-destination {0}/tarballs >/dev/null; cd {0}; npm "
      "install --offline --no-audit --no-fund ./tarballs/pkgids-rs-{2}-7.6.3.tgz "
      "./tarballs/pkgids-rs-7.6.3.tgz >/dev/null",
      project.string(), out.string(), host));
  ASSERT_EQ(pack.exit_code, 0) << pack.err;
  // Both backends answer 1 for 10 against 9, so the value alone cannot tell them apart. The symbol
  // property names the one that was loaded.
  const std::string probe =
      "const m = require('pkgids-rs'); console.log(m.compareIdentifiers('10', '9'), "
      "m[Symbol.for('zelvane.backend')])";
  BinaryOptions in_project;
  // node -e resolves require from the working directory, so this is what makes it find the package
  // in the project's node_modules.
  in_project.cwd = project;
  EXPECT_EQ(run_program("/usr/bin/env", {"node", "-e", probe}, in_project).out, "1 rust\n");
  in_project.env["ZELVANE_MODE"] = "old";
  EXPECT_EQ(run_program("/usr/bin/env", {"node", "-e", probe}, in_project).out, "1 original\n");
}

// Replays the recorded cases of cases.jsonl through the colorsys package found on PYTHONPATH and
// prints how many answered as recorded, then each that did not.
constexpr std::string_view kReplayThroughPackage = R"(import json, sys
import colorsys

def coded(value):
    if isinstance(value, tuple):
        return {"$tuple": [coded(item) for item in value]}
    if isinstance(value, list):
        return [coded(item) for item in value]
    return value

matched, total, differ = 0, 0, []
for line in open(sys.argv[1]):
    case = json.loads(line)
    total += 1
    got = coded(getattr(colorsys, case["fn"])(*case["args"]))
    if got == case["ok"]:
        matched += 1
    else:
        differ.append(case["fn"])
print(f"{matched} of {total} answered as recorded;", ", ".join(differ),
      type(colorsys.rgb_to_yiq).__name__, colorsys.__file__)
)";

// colorsys from CPython, ported through pyo3 and packaged: maturin builds the wheel from the
// package folder as a user would, pip installs it into a scratch folder, and the installed
// `import colorsys` answers the recorded cases from Rust; a port changed afterwards is caught.
TEST(PackageCli, Pyo3WheelBuildsInstallsAndAnswersTheRecordedCases) {
  const fs::path maturin = source_path("deps/python-packages/bin/maturin");
  if (!fs::is_regular_file(maturin))
    GTEST_SKIP() << "maturin is not installed in deps/python-packages: run scripts/install-deps";
  ScratchDir scratch;
  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  const fs::path repo = scratch.path() / "colors";
  if (const std::optional<std::string> skip = copy_colorsys_module(repo)) GTEST_SKIP() << *skip;
  ASSERT_EQ(run_zelvane({"bridge", repo.string(), "colorsys.py", "--name", "colorsys-wheel-rs"})
                .exit_code,
            0);
  const fs::path crate = repo / "rust/colorsys-wheel-rs";
  // Cuts the shared inputs just before their last yiq_to_rgb case. What remains is two rgb_to_yiq
  // cases, as the totals and names expected below show.
  write_file(scratch.path() / "in.jsonl",
             kColorsysInputs.substr(0, kColorsysInputs.rfind("{\"fn\": \"yiq_to_rgb\"")));
  ASSERT_EQ(run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                         (scratch.path() / "in.jsonl").string()})
                .exit_code,
            0);
  std::string port(kColorsysPort);
  // The search text is exactly 28 characters long. The replacement does not contain it, so each
  // pass removes one stub and the loop ends when none is left. Stubs have to go because packaging
  // refuses a port that can still panic.
  for (size_t at; (at = port.find("unimplemented!(\"not ported\")")) != std::string::npos;)
    port.replace(at, 28, "Err(\"not ported\".to_string())");
  write_file(crate / "src/port.rs", port);

  // Unlike the other tests, the package goes outside the crate, so the wheel is built from a
  // folder that has no crate around it.
  const fs::path out = scratch.path() / "dist/colorsys-wheel";
  const BinaryRun package = run_zelvane({"package", crate.string(), "--out", out.string()});
  ASSERT_EQ(package.exit_code, 0) << package.err;
  write_file(scratch.path() / "replay.py", kReplayThroughPackage);

  // maturin gives PyO3's build scripts a configuration of its own, so PyO3 built for it differs
  // from what every other crate of the suite's shared target folder uses: in there, each of the
  // two would rebuild it in turn. It builds in a folder of its own, kept for the next run.
  const fs::path wheel_target = scratch.path() / "wheel-target";
  // Declared after the scratch folder and therefore destroyed before it, while the target folder
  // inside it still exists. It has to stay alive across both rounds.
  const LentTarget kept("pyo3-wheel", wheel_target);
  // Builds the wheel from the package folder, installs it afresh and replays the cases.
  const auto build_install_replay = [&](std::string_view round) {
    // A copy, so that the working folder and target folder set here do not leak into
    // cargo.options. The working folder is the package, which is where maturin looks for
    // pyproject.toml.
    BinaryOptions options = cargo.options;
    options.cwd = out;
    options.env["CARGO_TARGET_DIR"] = wheel_target.string();
    // Each round gets its own wheel and site folders. Otherwise the second round would find two
    // wheels, or import what the first one installed.
    const fs::path wheels = scratch.path() / "wheels" / round;
    const BinaryRun built = run_program(
        maturin.string(), {"build", "--release", "--quiet", "-o", wheels.string()}, options);
    // The checks in this lambda are EXPECT and not ASSERT, because a googletest ASSERT returns
    // without a value and this lambda returns a string.
    EXPECT_EQ(built.exit_code, 0) << built.err;
    const fs::path site = scratch.path() / "site" / round;
    // Nine arguments, so one wheel appended makes the ten checked below. --no-index and --no-deps
    // keep pip from fetching anything in place of the wheel just built.
    std::vector<std::string> install = {"python3",    "-m",       "pip",
                                        "install",    "--quiet",  "--no-deps",
                                        "--no-index", "--target", site.string()};
    for (const fs::directory_entry& wheel : fs::directory_iterator(wheels))
      install.push_back(wheel.path().string());
    EXPECT_EQ(install.size(), 10U) << "one wheel expected in " << wheels;
    const BinaryRun installed = run_program("/usr/bin/env", install, options);
    EXPECT_EQ(installed.exit_code, 0) << installed.err;
    BinaryOptions elsewhere;
    // Python puts the script's folder and then PYTHONPATH ahead of its standard library. The
    // scratch folder holds no colorsys module at its top, so the installed package wins over the
    // standard one. The script prints the module's file to prove it.
    elsewhere.cwd = scratch.path();
    elsewhere.env["PYTHONPATH"] = site.string();
    const BinaryRun replay = run_program(
        "/usr/bin/env",
        {"python3", (scratch.path() / "replay.py").string(), (crate / "cases.jsonl").string()},
        elsewhere);
    EXPECT_EQ(replay.exit_code, 0) << replay.err;
    return replay.out;
  };
  const std::string installed_from = (scratch.path() / "site/first/colorsys/__init__.py").string();
  // The two spaces come from print joining an empty list of differing names.
  // builtin_function_or_method shows that rgb_to_yiq is compiled code, since one written in Python
  // would print as function.
  EXPECT_EQ(
      build_install_replay("first"),
      fmt::format("2 of 2 answered as recorded;  builtin_function_or_method {}\n", installed_from));

  // The port goes wrong after packaging: the wheel built from the package again tells.
  const size_t weight = port.find("0.30 * r");
  ASSERT_NE(weight, std::string::npos);
  // Swaps four characters for four, so only the weight changes and the term moves by 0.01 * r. A
  // case with r at 0 would still match, so expecting 0 of 2 relies on both inputs having some red.
  port.replace(weight, 4, "0.31");
  // Written into the package and not the crate, so the second wheel can only pick up the change by
  // compiling the package's own source.
  write_file(out / "src/port.rs", port);
  // A name is listed once per differing case, so the same function appears twice.
  EXPECT_EQ(build_install_replay("changed"),
            fmt::format("0 of 2 answered as recorded; rgb_to_yiq, rgb_to_yiq "
                        "builtin_function_or_method {}\n",
                        (scratch.path() / "site/changed/colorsys/__init__.py").string()));
}

}  // namespace
}  // namespace zelvane::testing
