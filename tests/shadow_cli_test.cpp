// `zelvane shadow` seen from outside: the generated Python and TS modules imported by the
// original application in place of the original, against a stand-in port with a planted
// difference: callers keep the original's results, the difference is reported, and the mode and
// the unit's kill switch turn the port off.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/cargo_shim.h"
#include "support/colorsys_port.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// A scratch copy of a source tree with one unit of it already bridged into a crate under rust/.
// The tests write ports, apps and shadow modules into the copy, so the checked-in examples and
// fixtures are only read.
struct Unit {
  ScratchDir scratch;
  // Initialized from scratch, so it has to stay declared after it: members are built in
  // declaration order, whatever the constructor does.
  fs::path repo = scratch.path() / "repo";
  fs::path crate;

  // The copy comes first because `bridge` writes its crate inside the repository it is given.
  // crate_name is the folder the caller expects `bridge` to choose, such as pricing-rs for
  // pricing.py; it is joined to the path without being checked, so a wrong name only shows up in
  // the commands that follow.
  Unit(const fs::path& source, std::string_view unit, std::string_view crate_name) {
    fs::copy(source, repo, fs::copy_options::recursive);
    const BinaryRun bridge = run_zelvane({"bridge", repo.string(), std::string(unit)});
    // ASSERT_* cannot be used in a constructor, so a failed bridge is thrown. GoogleTest reports
    // the exception as a failure of the running test, with the command's stderr as the message.
    if (bridge.exit_code != 0) throw std::runtime_error(bridge.err);
    crate = repo / "rust" / crate_name;
  }
};

// Runs an app with cwd as its working directory. The apps name their shadow module by paths
// relative to the repository root, so cwd has to be that root.
BinaryRun run_in(const fs::path& cwd, const std::string& program,
                 const std::vector<std::string>& args,
                 std::map<std::string, std::string> env = {}) {
  BinaryOptions options;
  options.cwd = cwd;
  options.env = std::move(env);
  // A ZELVANE_MODE set in the developer's shell would change which implementation answers.
  // Dropping it gives runs without env the default, which compares. Tests that pass ZELVANE_MODE
  // in env count on that value still reaching the child, so the removal must not undo it.
  options.unset_env = {"ZELVANE_MODE"};
  return run_program(program, args, options);
}

TEST(ShadowCli, PythonModuleReportsAPlantedDifferenceWhileTheAppRuns) {
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  Unit unit(source_path("examples/python-app"), "pricing.py", "pricing-rs");
  // A stand-in port: split_evenly rounds the other way.
  write_file(unit.crate / "python/pricing_rs/__init__.py",
             "def total(prices, quantities):\n"
             "    return round(sum(p * q for p, q in zip(prices, quantities)), 2)\n"
             "def apply_discount(amount, percent):\n"
             "    if percent < 0 or percent > 100:\n"
             "        raise ValueError('percent out of range')\n"
             "    return amount - amount * percent / 100\n"
             "def split_evenly(cents, people):\n"
             "    return [cents // people] * people\n"
             "def sku(name, size):\n"
             "    return name\n");
  write_file(unit.crate / "python/pricing_rs/_native.so");

  const BinaryRun wrote = run_zelvane({"shadow", unit.crate.string()});
  ASSERT_EQ(wrote.exit_code, 0) << wrote.err;
  // Without --out the module lands in the crate's own shadow folder, and its name is the
  // original's with _shadow added.
  const fs::path module = unit.crate / "shadow/pricing_shadow.py";
  // The functions are listed by name, sku included although the app never calls it: the list says
  // what was wrapped, not what was used.
  EXPECT_EQ(wrote.out,
            fmt::format("Wrote {} (total, apply_discount, split_evenly, sku)\nImport it in place "
                        "of the original. ZELVANE_MODE=old|shadow|new switches at runtime.\n",
                        module.string()));
  // The app imports the shadow module where it imported the original.
  write_file(unit.repo / "app.py",
             "import sys\n"
             "sys.path.insert(0, 'rust/pricing-rs/shadow')\n"
             "import pricing_shadow as pricing\n"
             "print(pricing.total([1.5, 2.0], [2, 3]), pricing.split_evenly(10, 3))\n"
             "try:\n"
             "    pricing.apply_discount(1, 200)\n"
             "except ValueError as e:\n"
             "    print('refused:', e)\n"
             "print(pricing.stats)\n");
  // Going through env finds python3 on PATH. The app puts the relative folder
  // rust/pricing-rs/shadow on sys.path, which resolves only from the repository root.
  const BinaryRun shadowed = run_in(unit.repo, "/usr/bin/env", {"python3", "app.py"});
  ASSERT_EQ(shadowed.exit_code, 0) << shadowed.err;
  // total gives 1.5*2 + 2.0*3 = 9.0 on both sides. split_evenly(10, 3) is [4, 3, 3] in the
  // original and [10 // 3] * 3 = [3, 3, 3] in the port, and the caller gets the original's. A
  // discount of 200 percent raises the same ValueError on both sides, which counts as a call and
  // as agreement: three calls, one mismatch.
  EXPECT_EQ(shadowed.out,
            "9.0 [4, 3, 3]\nrefused: percent out of range\n{'calls': 3, 'mismatches': 1}\n");
  // Reports go to stderr, so the app's stdout stays what it would be with the original. The exact
  // match also proves that the shared ValueError was not reported.
  EXPECT_EQ(shadowed.err,
            "[zelvane] mismatch in split_evenly {'fn': 'split_evenly', 'args': [10, 3], "
            "'expected': {'ok': [4, 3, 3]}, 'actual': {'ok': [3, 3, 3]}}\n");

  // With mode new the port's own [3, 3, 3] reaches the caller. Both counters stay at zero because
  // nothing is compared, not because the two sides agree.
  const BinaryRun port_only =
      run_in(unit.repo, "/usr/bin/env", {"python3", "app.py"}, {{"ZELVANE_MODE", "new"}});
  EXPECT_EQ(port_only.out,
            "9.0 [3, 3, 3]\nrefused: percent out of range\n{'calls': 0, 'mismatches': 0}\n");
  // Two settings lead to the original alone. The second sets the mode to new as well, so it passes
  // only if the unit's kill switch wins over ZELVANE_MODE. The variable carries the unit's name in
  // capitals: pricing becomes ZELVANE_UNIT_PRICING.
  for (const auto& env : std::vector<std::map<std::string, std::string>>{
           {{"ZELVANE_MODE", "old"}},
           {{"ZELVANE_MODE", "new"}, {"ZELVANE_UNIT_PRICING", "original"}}}) {
    const BinaryRun original = run_in(unit.repo, "/usr/bin/env", {"python3", "app.py"}, env);
    EXPECT_EQ(original.out,
              "9.0 [4, 3, 3]\nrefused: percent out of range\n{'calls': 0, 'mismatches': 0}\n");
    // The planted difference would be reported if the port's answer were still compared, so
    // silence here shows that the comparison is off and not merely that its result is ignored.
    EXPECT_EQ(original.err, "");
  }

  // A second run never overwrites the module.
  const BinaryRun again = run_zelvane({"shadow", unit.crate.string()});
  // The refusal is an error with its own exit code, so a script that runs the command twice
  // notices that the second run wrote nothing.
  EXPECT_EQ(again.exit_code, 2);
  EXPECT_EQ(again.err,
            fmt::format("error: {} exists; remove it first or pass --out\n", module.string()));
}

// The module's values go in as they are: a repository whose path holds what reads like one of
// the module's own placeholders still gets a module that loads and compares.
TEST(ShadowCli, PythonModuleKeepsAPathThatLooksLikeAPlaceholder) {
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  ScratchDir scratch;
  // The folder name holds two placeholder spellings. If the generator filled in its template one
  // placeholder at a time, a later pass could rewrite the path that an earlier one had put in.
  // Unit always names its copy "repo", so this test does its setup by hand.
  const fs::path repo = scratch.path() / "__ZELVANE_MODULE__ {{zelvane:codec}}" / "repo";
  // fs::copy creates the last folder of its target but not the missing ones above it.
  fs::create_directories(repo.parent_path());
  fs::copy(source_path("examples/python-app"), repo, fs::copy_options::recursive);
  const BinaryRun bridge = run_zelvane({"bridge", repo.string(), "pricing.py"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust" / "pricing-rs";
  // total returns 0 here where the original returns 9.0, so a single call is enough to tell a
  // module that really compares from one that merely loads.
  write_file(crate / "python/pricing_rs/__init__.py",
             "def total(prices, quantities):\n"
             "    return 0\n"
             "def apply_discount(amount, percent):\n"
             "    return amount\n"
             "def split_evenly(cents, people):\n"
             "    return [cents // people] * people\n"
             "def sku(name, size):\n"
             "    return name\n");
  write_file(crate / "python/pricing_rs/_native.so");
  const BinaryRun wrote = run_zelvane({"shadow", crate.string()});
  ASSERT_EQ(wrote.exit_code, 0) << wrote.err;
  write_file(repo / "app.py",
             "import sys\n"
             "sys.path.insert(0, 'rust/pricing-rs/shadow')\n"
             "import pricing_shadow as pricing\n"
             "print(pricing.total([1.5, 2.0], [2, 3]), pricing.stats)\n");
  const BinaryRun shadowed = run_in(repo, "/usr/bin/env", {"python3", "app.py"});
  ASSERT_EQ(shadowed.exit_code, 0) << shadowed.err;
  // The 9.0 can only come from the original, so the module found it through the odd path, and the
  // one mismatch shows that the port was found as well. Python evaluates print's arguments from
  // left to right, which is why stats already includes the call beside it.
  EXPECT_EQ(shadowed.out, "9.0 {'calls': 1, 'mismatches': 1}\n");
}

// The module compares values as the recording codes them: CPython's colorsys returns tuples, so
// a port answering a list differs from it although both print alike as JSON, and a port
// answering the same tuple does not.
TEST(ShadowCli, PythonModuleComparesValuesAsTheRecordingCodesThem) {
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "colors";
  // The helper returns a reason when it cannot provide the module, and that reason becomes the
  // skip message.
  if (const std::optional<std::string> skip = copy_colorsys_module(repo)) GTEST_SKIP() << *skip;
  ASSERT_EQ(run_zelvane({"bridge", repo.string(), "colorsys.py"}).exit_code, 0);
  const fs::path crate = repo / "rust/colorsys-rs";
  // Both functions borrow their numbers from colorsys itself. Only the container of rgb_to_yiq
  // changes, from tuple to list, so a mismatch there cannot come from rounding.
  write_file(crate / "python/colorsys_rs/__init__.py",
             "import colorsys as _original\n"
             "def rgb_to_yiq(r, g, b):\n"
             "    return list(_original.rgb_to_yiq(r, g, b))\n"
             "def rgb_to_hsv(r, g, b):\n"
             "    return _original.rgb_to_hsv(r, g, b)\n");
  write_file(crate / "python/colorsys_rs/_native.so");
  const BinaryRun wrote = run_zelvane({"shadow", crate.string()});
  ASSERT_EQ(wrote.exit_code, 0) << wrote.err;
  write_file(repo / "app.py",
             "import sys\n"
             "sys.path.insert(0, 'rust/colorsys-rs/shadow')\n"
             "import colorsys_shadow as colorsys\n"
             "print(colorsys.rgb_to_yiq(1.0, 1.0, 1.0), colorsys.rgb_to_hsv(1.0, 0.5, 0.0))\n"
             "print(colorsys.stats)\n");
  const BinaryRun shadowed = run_in(repo, "/usr/bin/env", {"python3", "app.py"});
  ASSERT_EQ(shadowed.exit_code, 0) << shadowed.err;
  // The leading ")" closes the first result: the caller received the original's tuple, since the
  // port's list would have ended in "]". The digits before it are left open. For (1.0, 0.5, 0.0)
  // the hue is (1 - 0.5) / 6 = 0.0833..., and this second call agrees, giving two calls and one
  // mismatch.
  EXPECT_TRUE(
      shadowed.out.ends_with(") (0.08333333333333333, 1.0, 1.0)\n"
                             "{'calls': 2, 'mismatches': 1}\n"))
      << shadowed.out;
  EXPECT_TRUE(shadowed.err.starts_with("[zelvane] mismatch in rgb_to_yiq {'fn': 'rgb_to_yiq', "))
      << shadowed.err;
  // A tuple is coded as an object with a $tuple key and a list as a bare array. That tag is what
  // keeps the two apart when their elements are equal.
  EXPECT_NE(shadowed.err.find("'expected': {'ok': {'$tuple': [0.9999999999999999, "),
            std::string::npos)
      << shadowed.err;
  // The closing "]}}" ends the tagged tuple, and the actual side opens straight with "[", without
  // the tag. Both begin with the same number, so the container is the visible difference.
  EXPECT_NE(shadowed.err.find("]}}, 'actual': {'ok': [0.9999999999999999, "), std::string::npos)
      << shadowed.err;
  // rgb_to_hsv returns the same tuple on both sides, so it must not appear in the report.
  EXPECT_EQ(shadowed.err.find("rgb_to_hsv"), std::string::npos) << shadowed.err;
}

// The unit is a JavaScript file, but --out asks for a .ts module in a folder outside the crate.
// The module therefore has to reach both the original and the port from a place other than its
// default one.
TEST(ShadowCli, TsModuleReportsAPlantedDifferenceWhileTheAppRuns) {
  if (!find_program("node")) GTEST_SKIP() << "node is not installed";
  // tsx runs the TypeScript app and the TypeScript shadow module without a build step. It is
  // called by its full path in this repository's deps, because the scratch copy holds only the
  // semver package.
  const fs::path tsx = source_path("deps/node_modules/.bin/tsx");
  if (!fs::exists(tsx)) GTEST_SKIP() << "tsx is not installed under deps/node_modules";
  Unit unit(source_path("deps/npm-samples/node_modules/semver"), "internal/identifiers.js",
            "identifiers-rs");
  // A stand-in port whose numeric comparison is off by one.
  write_file(unit.crate / "index.cjs",
             "const orig = require('../../internal/identifiers.js')\n"
             "module.exports = {\n"
             "  compareIdentifiers: (a, b) => orig.compareIdentifiers(a, b) + (/^\\d+$/.test(a) "
             "&& /^\\d+$/.test(b) ? 1 : 0),\n"
             "  rcompareIdentifiers: orig.rcompareIdentifiers,\n"
             "}\n");
  const fs::path out = unit.repo / "shadow/ids.ts";
  const BinaryRun wrote = run_zelvane({"shadow", unit.crate.string(), "--out", out.string()});
  ASSERT_EQ(wrote.exit_code, 0) << wrote.err;
  EXPECT_EQ(wrote.out,
            fmt::format("Wrote {} (compareIdentifiers, rcompareIdentifiers)\nImport it in place "
                        "of the original. ZELVANE_MODE=old|shadow|new switches at runtime.\n",
                        out.string()));
  // JavaScript evaluates arguments from left to right, so shadowStats is turned into text after
  // the three calls beside it have been counted. Moving it to the front would print zeros.
  write_file(unit.repo / "app.ts",
             "import { compareIdentifiers, rcompareIdentifiers, shadowStats } from "
             "'./shadow/ids.ts'\n"
             "console.log(compareIdentifiers('1', '2'), compareIdentifiers('a', 'b'), "
             "rcompareIdentifiers('1', '2'), JSON.stringify(shadowStats))\n");
  const BinaryRun shadowed = run_in(unit.repo, tsx.string(), {"app.ts"});
  ASSERT_EQ(shadowed.exit_code, 0) << shadowed.err;
  // For ('1', '2') the original gives -1 and the port -1 + 1 = 0, because both arguments are
  // numeric. ('a', 'b') misses the pattern and stays -1 on both sides. The port hands
  // rcompareIdentifiers over from the original unchanged, so it agrees on 1: three calls, one
  // mismatch.
  EXPECT_EQ(shadowed.out, "-1 -1 1 {\"calls\":3,\"mismatches\":1}\n");
  EXPECT_EQ(shadowed.err,
            "[zelvane] mismatch in compareIdentifiers [\"1\",\"2\"] expected {\"ok\":-1} got "
            "{\"ok\":0}\n");
  // The kill switch is named after the unit, identifiers, and not after the file chosen with
  // --out, which is ids.ts.
  const BinaryRun killed =
      run_in(unit.repo, tsx.string(), {"app.ts"}, {{"ZELVANE_UNIT_IDENTIFIERS", "original"}});
  EXPECT_EQ(killed.out, "-1 -1 1 {\"calls\":0,\"mismatches\":0}\n");
  EXPECT_EQ(killed.err, "");
}

// camelcase is CommonJS JavaScript that exports its one function as the module (and as its
// `default`): its shadow module is CommonJS JavaScript too, which node requires as it is, and
// which is the function itself, as the original is.
TEST(ShadowCli, JsModuleOfACommonJsDefaultExportIsTheFunctionItself) {
  const std::optional<fs::path> node = find_program("node");
  if (!node) GTEST_SKIP() << "node is not installed";
  Unit unit(source_path("tests/fixtures/camelcase"), "index.js", "index-rs");
  // A stand-in port that forgets PascalCase.
  write_file(unit.crate / "index.cjs",
             "const orig = require('../../index.js')\n"
             "module.exports = { default: (input, options) => orig(input) }\n");
  const BinaryRun wrote = run_zelvane({"shadow", unit.crate.string()});
  ASSERT_EQ(wrote.exit_code, 0) << wrote.err;
  // The .cjs ending makes node treat the module as CommonJS whatever the nearest package.json
  // says, so the app can load it with a plain require.
  const fs::path module = unit.crate / "shadow/index.shadow.cjs";
  EXPECT_EQ(wrote.out, fmt::format("Wrote {} (default)\nImport it in place of the original. "
                                   "ZELVANE_MODE=old|shadow|new switches at runtime.\n",
                                   module.string()));
  // The function is called directly, compared with its own `default` property and asked for its
  // counters. All three have to work on the one value that require returns.
  const std::string app =
      "const camelCase = require('./rust/index-rs/shadow/index.shadow.cjs')\n"
      "console.log(camelCase('foo-bar'), camelCase('foo-bar', { pascalCase: true }), "
      "camelCase.default === camelCase, JSON.stringify(camelCase.shadowStats))\n";
  write_file(unit.repo / "app.cjs", app);
  const BinaryRun shadowed = run_in(unit.repo, node->string(), {"app.cjs"});
  ASSERT_EQ(shadowed.exit_code, 0) << shadowed.err;
  // The port ignores its options, so it agrees on plain 'foo-bar' and answers fooBar where the
  // original answers FooBar for pascalCase. The caller still sees FooBar, and the counters show
  // one mismatch in two calls.
  EXPECT_EQ(shadowed.out, "fooBar FooBar true {\"calls\":2,\"mismatches\":1}\n");
  // The function is reported under its export name, default, since that is the key by which the
  // port offers it.
  EXPECT_EQ(shadowed.err,
            "[zelvane] mismatch in default [\"foo-bar\",{\"pascalCase\":true}] expected "
            "{\"ok\":\"FooBar\"} got {\"ok\":\"fooBar\"}\n");
  const BinaryRun killed =
      run_in(unit.repo, node->string(), {"app.cjs"}, {{"ZELVANE_UNIT_INDEX", "original"}});
  EXPECT_EQ(killed.out, "fooBar FooBar true {\"calls\":0,\"mismatches\":0}\n");
  EXPECT_EQ(killed.err, "");
  // An ES module importing the original's default gets the shadow's.
  write_file(unit.repo / "app.mjs",
             "import camelCase from './rust/index-rs/shadow/index.shadow.cjs'\n"
             "console.log(camelCase('foo-bar', { pascalCase: true }))\n");
  // When an ES module imports a CommonJS one, node supplies module.exports as the default import.
  // This works only because the shadow's module.exports is the function itself and not an object
  // holding it.
  EXPECT_EQ(run_in(unit.repo, node->string(), {"app.mjs"}, {{"ZELVANE_MODE", "old"}}).out,
            "FooBar\n");
}

// An ES module's shadow stands in for the whole module: a constant beside the bridged function is
// the original's own, and `import * as` sees every name the original exports.
TEST(ShadowCli, JsEsModuleShadowForwardsWhatItDoesNotPort) {
  const std::optional<fs::path> node = find_program("node");
  if (!node) GTEST_SKIP() << "node is not installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  // This makes lib.js an ES module; without it node could read the .js file as CommonJS.
  write_file(repo / "package.json", "{\"type\": \"module\"}\n");
  write_file(repo / "lib.js",
             "export const empty = new Uint8Array(0)\n"
             "export const VERSION = '1.2'\n"
             "export function twice(x) {\n  return x * 2\n}\n");
  ASSERT_EQ(run_zelvane({"bridge", repo.string(), "lib.js"}).exit_code, 0);
  const BinaryRun wrote = run_zelvane({"shadow", (repo / "rust/lib-rs").string()});
  ASSERT_EQ(wrote.exit_code, 0) << wrote.err;
  // The first number counts the original's names that the shadow lacks, so 0 means that none is
  // missing. The === check needs the very same Uint8Array: an equal copy created by the shadow
  // would print false.
  write_file(repo / "app.js",
             "import * as lib from './rust/lib-rs/shadow/lib.shadow.mjs'\n"
             "import * as orig from './lib.js'\n"
             "console.log(Object.keys(orig).filter((k) => !(k in lib)).length, lib.empty === "
             "orig.empty, lib.VERSION, lib.twice(2))\n");
  const BinaryRun app = run_in(repo, node->string(), {"app.js"}, {{"ZELVANE_MODE", "old"}});
  ASSERT_EQ(app.exit_code, 0) << app.err;
  EXPECT_EQ(app.out, "0 true 1.2 4\n");
}

// parse-ms written in TypeScript: `export default function parseMilliseconds` is offered only as
// the default export, and the shadow module offers it there, beside the named `parseNumber`.
TEST(ShadowCli, TsModuleOfADefaultExportedFunctionIsImportedAsTheDefault) {
  if (!find_program("node")) GTEST_SKIP() << "node is not installed";
  const fs::path tsx = source_path("deps/node_modules/.bin/tsx");
  if (!fs::exists(tsx)) GTEST_SKIP() << "tsx is not installed under deps/node_modules";
  Unit unit(source_path("tests/fixtures/ts-parse-ms"), "index.ts", "index-rs");
  // A stand-in port that loses the days.
  write_file(unit.crate / "index.cjs",
             "const orig = require('../../index.ts')\n"
             "module.exports = { parseNumber: orig.parseNumber, parseMilliseconds: (ms) => ({ "
             "...orig.parseNumber(ms), days: 0 }) }\n");
  const BinaryRun wrote = run_zelvane({"shadow", unit.crate.string()});
  ASSERT_EQ(wrote.exit_code, 0) << wrote.err;
  write_file(unit.repo / "app.ts",
             "import parseMilliseconds, { parseNumber, shadowStats } from "
             "'./rust/index-rs/shadow/index.shadow.ts'\n"
             "console.log(parseMilliseconds(1337000001).days, parseNumber(1).milliseconds, "
             "JSON.stringify(shadowStats))\n");
  const BinaryRun shadowed = run_in(unit.repo, tsx.string(), {"app.ts"});
  ASSERT_EQ(shadowed.exit_code, 0) << shadowed.err;
  // A day has 86400000 milliseconds, so 1337000001 holds 15 whole days, and the app sees that 15
  // instead of the port's 0. parseNumber is the original's own function on both sides and adds a
  // call without a mismatch.
  EXPECT_EQ(shadowed.out, "15 1 {\"calls\":2,\"mismatches\":1}\n");
  // The check stops after days, the field that was planted; the remaining fields of the object are
  // not pinned.
  EXPECT_NE(shadowed.err.find("[zelvane] mismatch in parseMilliseconds [1337000001] expected "
                              "{\"ok\":{\"days\":15,"),
            std::string::npos)
      << shadowed.err;
}

// With the unit switched on in the original's file, importing the original gives the port's
// functions; the shadow module still runs the real original and reports the planted difference,
// while the app's own import of the original keeps running the port.
TEST(ShadowCli, PythonShadowRunsTheRealOriginalOfASwitchedOnUnit) {
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  Unit unit(source_path("examples/python-app"), "pricing.py", "pricing-rs");
  write_file(unit.crate / "python/pricing_rs/__init__.py",
             "def total(prices, quantities):\n"
             "    return round(sum(p * q for p, q in zip(prices, quantities)), 2)\n"
             "def apply_discount(amount, percent):\n"
             "    return amount - amount * percent / 100\n"
             "def split_evenly(cents, people):\n"
             "    return [cents // people] * people\n"
             "def sku(name, size):\n"
             "    return name\n");
  write_file(unit.crate / "python/pricing_rs/_native.so");
  // run_zelvane does not go through run_in, so the inherited ZELVANE_MODE has to be removed here
  // as well.
  BinaryOptions options;
  options.unset_env = {"ZELVANE_MODE"};
  const BinaryRun on = run_zelvane({"enable", unit.crate.string(), "--force"}, options);
  ASSERT_EQ(on.exit_code, 0) << on.err;
  ASSERT_EQ(run_zelvane({"shadow", unit.crate.string()}).exit_code, 0);
  // pricing is imported first on purpose. By then Python has the switched-on module loaded under
  // that name, and a shadow that simply reused it would compare the port with itself and find no
  // mismatch.
  write_file(unit.repo / "app.py",
             "import sys\n"
             "sys.path.insert(0, 'rust/pricing-rs/shadow')\n"
             "import pricing\n"
             "import pricing_shadow\n"
             "print(pricing_shadow.split_evenly(10, 3), pricing.split_evenly(10, 3))\n"
             "print(pricing_shadow.stats)\n");
  const BinaryRun shadowed = run_in(unit.repo, "/usr/bin/env", {"python3", "app.py"});
  ASSERT_EQ(shadowed.exit_code, 0) << shadowed.err;
  // The same call gives [4, 3, 3] through the shadow and [3, 3, 3] through the app's own import.
  // Only the first passes through the shadow, hence one call in the counters.
  EXPECT_EQ(shadowed.out, "[4, 3, 3] [3, 3, 3]\n{'calls': 1, 'mismatches': 1}\n");
  EXPECT_EQ(shadowed.err,
            "[zelvane] mismatch in split_evenly {'fn': 'split_evenly', 'args': [10, 3], "
            "'expected': {'ok': [4, 3, 3]}, 'actual': {'ok': [3, 3, 3]}}\n");
}

// The TypeScript counterpart of the Python test above: the app imports both the switched-on
// original and its shadow, and the two must answer differently for the same input.
TEST(ShadowCli, TsShadowRunsTheRealOriginalOfASwitchedOnUnit) {
  if (!find_program("node")) GTEST_SKIP() << "node is not installed";
  const fs::path tsx = source_path("deps/node_modules/.bin/tsx");
  if (!fs::exists(tsx)) GTEST_SKIP() << "tsx is not installed under deps/node_modules";
  Unit unit(source_path("examples/ts-app"), "src/text/slug.ts", "slug-rs");
  // Node looks for packages in node_modules folders from the importing file upwards. The link
  // gives the scratch copy the installed ones without copying them; creating it would throw if the
  // example already had a node_modules of its own.
  fs::create_directory_symlink(source_path("deps/node_modules"), unit.repo / "node_modules");
  // A stand-in port whose slugify joins words with "_".
  write_file(unit.crate / "index.cjs",
             "const words = (t) => t.toLowerCase().split(/[^a-z0-9]+/).filter((w) => w)\n"
             "module.exports = {\n"
             "  slugify: (t) => words(t).join('_'),\n"
             "  titleCase: (t) => t.split(' ').filter((w) => w).map((w) => w[0].toUpperCase() + "
             "w.slice(1)).join(' '),\n"
             "  countWords: (t) => t.split(' ').filter((w) => w).length,\n"
             "}\n");
  BinaryOptions options;
  options.unset_env = {"ZELVANE_MODE"};
  const BinaryRun on = run_zelvane({"enable", unit.crate.string(), "--force"}, options);
  ASSERT_EQ(on.exit_code, 0) << on.err;
  ASSERT_EQ(run_zelvane({"shadow", unit.crate.string()}).exit_code, 0);
  // The original is imported ahead of the shadow, so the switched-on module is part of the same
  // program and must not be mistaken for the real original.
  write_file(unit.repo / "app.ts",
             "import { slugify } from './src/text/slug.ts'\n"
             "import * as shadow from './rust/slug-rs/shadow/slug.shadow.ts'\n"
             "console.log(shadow.slugify('A B'), shadow.titleCase('x y'), slugify('A B'), "
             "JSON.stringify(shadow.shadowStats))\n");
  const BinaryRun shadowed = run_in(unit.repo, tsx.string(), {"app.ts"});
  ASSERT_EQ(shadowed.exit_code, 0) << shadowed.err;
  // The shadow answers a-b from the real original, while the app's direct slugify answers a_b from
  // the port. titleCase gives X Y on both sides. The direct call is not counted, which leaves two
  // calls and one mismatch.
  EXPECT_EQ(shadowed.out, "a-b X Y a_b {\"calls\":2,\"mismatches\":1}\n");
  EXPECT_EQ(shadowed.err,
            "[zelvane] mismatch in slugify [\"A B\"] expected {\"ok\":\"a-b\"} got "
            "{\"ok\":\"a_b\"}\n");
}

// The shadow compiled to plain JavaScript and run by node without tsx: an ES module original
// that is switched on cannot be loaded apart, so the shadow says it does not compare the
// function instead of counting the port's agreement with itself.
TEST(ShadowCli, TsShadowSaysWhenItCannotRunTheOriginal) {
  const std::optional<fs::path> node = find_program("node");
  if (!node) GTEST_SKIP() << "node is not installed";
  const fs::path esbuild = source_path("deps/node_modules/.bin/esbuild");
  if (!fs::exists(esbuild)) GTEST_SKIP() << "esbuild is not installed under deps/node_modules";
  ScratchDir scratch;
  // The type field makes lib.js an ES module, which is the case that cannot be loaded apart from
  // its switch here.
  write_file(scratch.path() / "app/package.json", "{\"type\": \"module\"}\n");
  write_file(scratch.path() / "app/lib.js", "export function twice(x) {\n  return x * 2\n}\n");
  // Unit copies this small app into a scratch folder of its own, so the crate and all later files
  // are in unit.repo and not under scratch.
  Unit unit(scratch.path() / "app", "lib.js", "lib-rs");
  // The port answers x * 2 + 1, so its results are easy to tell from the original's: 5 against 4
  // for 2, and 7 against 6 for 3.
  write_file(unit.crate / "index.cjs", "module.exports = { twice: (x) => x * 2 + 1 }\n");
  BinaryOptions options;
  options.unset_env = {"ZELVANE_MODE"};
  const BinaryRun on = run_zelvane({"enable", unit.crate.string(), "--force"}, options);
  ASSERT_EQ(on.exit_code, 0) << on.err;
  ASSERT_EQ(run_zelvane({"shadow", unit.crate.string(), "--out",
                         (unit.repo / "shadow/lib.shadow.ts").string()})
                .exit_code,
            0);
  // Without --bundle esbuild only strips the types and leaves the imports as they are. The output
  // stays in the same shadow folder as its source, so relative paths in the module keep their
  // meaning. The log level keeps the success summary out of stderr.
  const BinaryRun compiled = run_in(unit.repo, esbuild.string(),
                                    {"shadow/lib.shadow.ts", "--format=esm", "--log-level=warning",
                                     "--outfile=shadow/lib.shadow.mjs"});
  ASSERT_EQ(compiled.exit_code, 0) << compiled.err;
  write_file(unit.repo / "app.mjs",
             "import { twice, shadowStats } from './shadow/lib.shadow.mjs'\n"
             "console.log(twice(2), twice(3), JSON.stringify(shadowStats))\n");
  const BinaryRun shadowed = run_in(unit.repo, node->string(), {"app.mjs"});
  ASSERT_EQ(shadowed.exit_code, 0) << shadowed.err;
  // The port's 5 and 7 reach the app, since that is what the switched-on original runs. Both
  // counters stay at zero: counting these calls would present the port's agreement with itself as
  // a passed comparison.
  EXPECT_EQ(shadowed.out, "5 7 {\"calls\":0,\"mismatches\":0}\n");
  // Two calls give one line, so the notice is not repeated for every call.
  EXPECT_EQ(shadowed.err,
            "[zelvane] not comparing twice: the original runs the Rust port here (the unit is "
            "switched on) and could not be loaded without it\n");
}

// One unit to bridge. name labels the case in test names and failure messages and picks the golden
// file; unit is a file, or a folder when it ends in a slash. The views do not own their text, so a
// ShadowKind has to be made from string literals or other text that outlives it.
struct ShadowKind {
  std::string_view name;
  std::string_view fixture;
  std::string_view unit;
  std::string_view crate;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ShadowKind. Without it a parameter would be printed as raw bytes.
void PrintTo(const ShadowKind& c, std::ostream* os) {
  *os << c.name;
}

class ShadowHint : public ::testing::TestWithParam<ShadowKind> {};

// What `shadow` prints for each kind of module: the file written and how to use it.
TEST_P(ShadowHint, PrintsTheModuleWrittenAndHowToUseIt) {
  const ShadowKind& c = GetParam();
  Unit unit(source_path(c.fixture), c.unit, c.crate);
  const BinaryRun wrote = run_zelvane({"shadow", unit.crate.string()});
  ASSERT_EQ(wrote.exit_code, 0) << wrote.err;
  std::string out = wrote.out;
  // The scratch folder's path is replaced before comparing, because a golden file cannot contain a
  // path that depends on the run. Each search starts again from the front and still ends, since
  // "<repo>" does not contain the absolute path it replaces.
  for (std::size_t at = out.find(unit.repo.string()); at != std::string::npos;
       at = out.find(unit.repo.string()))
    out.replace(at, unit.repo.string().size(), "<repo>");
  // The name chooses the golden file, so a new kind also needs its own text file under
  // tests/testdata/shadow.
  expect_golden(fmt::format("tests/testdata/shadow/{}.txt", c.name), "$ zelvane shadow\n" + out);
}

// PHP is absent because `shadow` refuses it; the tests below cover that refusal. The last argument
// names each case after its kind, and GoogleTest accepts only letters, digits and underscores
// there.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ShadowHint,
    ::testing::Values(
        ShadowKind{"python", "examples/python-app", "pricing.py", "pricing-rs"},
        ShadowKind{"ts", "examples/ts-app", "src/text/", "text-rs"},
        ShadowKind{"c", "src/analyze/testdata/fixtures/c-lib", "src/buffer.c", "buffer-rs"},
        ShadowKind{"go", "src/analyze/testdata/fixtures/go-app", "internal/store/", "store-rs"},
        ShadowKind{"ruby", "tests/fixtures/ruby-gem", "lib/inventory/", "inventory-rs"},
        ShadowKind{"java", "src/analyze/testdata/fixtures/java-shop",
                   "src/main/java/com/acme/shop/util/", "util-rs"}),
    [](const ::testing::TestParamInfo<ShadowKind>& info) { return std::string(info.param.name); });

// `enable` refuses the units it cannot switch in place and points to what the language has
// instead; followed, that advice never leads back to `enable`.
TEST(ShadowCli, EnableRefusalsPointToWhatEachLanguageHas) {
  // Every refusal opens with this sentence, so each case below spells out only the advice for its
  // language.
  const std::string in_place =
      "error: `enable` switches TS/JS, Python and PowerShell ports in place; ";
  struct Case {
    ShadowKind unit;
    std::string rest;  // after `in_place`; <crate> for the crate folder
  };
  // The texts are compared whole, so a change to the wording of `enable` has to be repeated here.
  const Case cases[] = {
      {{"java", "src/analyze/testdata/fixtures/java-shop", "src/main/java/com/acme/shop/util/",
        "util-rs"},
       "for Java use the shadow classes (`zelvane shadow`), called in place of the originals, and "
       "-Dzelvane.mode=old|shadow|new\n"},
      {{"c", "src/analyze/testdata/fixtures/c-lib", "src/buffer.c", "buffer-rs"},
       "for C use the shadow module (`zelvane shadow`): compile the original with the -D flags in "
       "shadow/flags.txt, build the crate with --features shadow, and link all three\n"},
      {{"go", "src/analyze/testdata/fixtures/go-app", "internal/store/", "store-rs"},
       "for Go use the shadow module (`zelvane shadow`), imported where the app imported the "
       "original, and ZELVANE_MODE=old|shadow|new\n"},
      {{"php", "src/analyze/testdata/fixtures/php-shop", "src/Money/", "money-rs"},
       "PHP cannot redefine a function once the original is loaded, so there is no shadow module "
       "for PHP yet; once `diff` passes, require <crate>/php/money_rs.php in place of the "
       "original files\n"},
  };
  for (const Case& c : cases) {
    // A fresh copy is bridged for each case and removed when the iteration ends.
    Unit unit(source_path(c.unit.fixture), c.unit.unit, c.unit.crate);
    const BinaryRun refused = run_zelvane({"enable", unit.crate.string()});
    // The unit's name is added to the message because all the cases share these two checks.
    EXPECT_EQ(refused.exit_code, 2) << c.unit.name;
    std::string want = in_place + c.rest;
    const std::size_t at = want.find("<crate>");
    // 7 is the length of "<crate>". Only the first occurrence is replaced, which is enough: the
    // PHP text holds one and the others none.
    if (at != std::string::npos) want.replace(at, 7, unit.crate.string());
    EXPECT_EQ(refused.err, want) << c.unit.name;
  }
}

TEST(ShadowCli, LanguagesWithoutAShadowModuleAreToldWhatToDo) {
  ScratchDir scratch;
  write_file(scratch.path() / "repo/Util.php",
             "<?php\nfunction add(int $a, int $b): int { return $a + $b; }\n");
  const BinaryRun bridge = run_zelvane({"bridge", (scratch.path() / "repo").string(), "Util.php"});
  // A failed bridge skips the test here, where Unit would throw and fail it. What is being tested
  // is the refusal by `shadow`, which needs a crate to refuse.
  if (bridge.exit_code != 0) GTEST_SKIP() << "the PHP unit could not be bridged: " << bridge.err;
  const fs::path crate = fs::path(scratch.path() / "repo/rust/util-rs");
  const BinaryRun refused = run_zelvane({"shadow", crate.string()});
  EXPECT_EQ(refused.exit_code, 2);
  // Only the beginning is compared, because the sentence goes on with a path inside the scratch
  // folder. It is the same advice that `enable` gives for PHP, without the part about switching in
  // place.
  EXPECT_TRUE(refused.err.starts_with(
      "error: PHP cannot redefine a function once the original is loaded, so there is no shadow "
      "module for PHP yet; once `diff` passes, require "))
      << refused.err;
  // A crate folder that does not exist gets a hint to run `bridge` first. The ending is the Unix
  // text for error 2, so this expectation is tied to such a system.
  const BinaryRun missing = run_zelvane({"shadow", (scratch.path() / "nope").string()});
  EXPECT_EQ(missing.err, fmt::format("error: resolving {} (run `zelvane bridge` first): No such "
                                     "file or directory (os error 2)\n",
                                     (scratch.path() / "nope").string()));
}

// A Java shadow class calls the drop-in class with the signatures of its day: `refresh` takes away
// the one it made stale, so the crate's java/ folder compiles again, and `shadow` writes its own
// class again instead of refusing it.
TEST(ShadowCli, JavaShadowClassMadeStaleByRefreshIsTakenAwayAndWrittenAgain) {
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "lang";
  fs::copy(source_path("tests/fixtures/java-commons-strings"), repo, fs::copy_options::recursive);
  // --name fixes the crate folder as rust/lang-shadow, without the -rs that the default names
  // carry. Unit passes no extra arguments to `bridge`, so it is not used here.
  ASSERT_EQ(run_zelvane({"bridge", repo.string(),
                         "src/main/java/org/apache/commons/lang3/StringUtils.java", "--name",
                         "lang-shadow", "--keep", "mid"})
                .exit_code,
            0);
  const fs::path crate = repo / "rust/lang-shadow";
  const fs::path shadow = crate / "java/org/apache/commons/lang3/StringUtilsShadow.java";
  ASSERT_EQ(run_zelvane({"shadow", crate.string()}).exit_code, 0);
  // The mode is the property's, else ZELVANE_MODE's as for every other language, and the unit's
  // kill switch still sends it to the original.
  EXPECT_NE(read_file(shadow).find(
                "MODE = (\"original\".equals(System.getenv(\"ZELVANE_UNIT_LANG_SHADOW\")) ? "
                "\"old\" : System.getProperty(\"zelvane.mode\", "
                "System.getenv().getOrDefault(\"ZELVANE_MODE\", \"shadow\")));"),
            std::string::npos)
      << read_file(shadow);
  // Unlike the Python module above, which makes a second run exit with 2, an existing shadow class
  // that the command wrote itself is accepted.
  const BinaryRun again = run_zelvane({"shadow", crate.string()});
  EXPECT_EQ(again.exit_code, 0) << again.err;

  std::string port = read_file(crate / "src/port.rs");
  // Changes the port's signatures so that the text argument and the result may be absent, which is
  // what makes the written shadow class stale. If neither pattern occurred in port.rs, the file
  // would stay the same and the removal expected below would not be reported.
  for (auto [from, to] :
       {std::pair{"str: String", "str: Option<String>"},
        std::pair{"-> Result<String, String>", "-> Result<Option<String>, String>"}})
    for (std::size_t at = port.find(from); at != std::string::npos; at = port.find(from, at))
      port.replace(at, std::string_view(from).size(), to), at += std::string_view(to).size();
  write_file(crate / "src/port.rs", port);
  const BinaryRun refresh = run_zelvane({"refresh", crate.string()});
  ASSERT_EQ(refresh.exit_code, 0) << refresh.err;
  // The removed file is named relative to the crate, while the suggested command carries the
  // crate's full path and can be run as printed.
  EXPECT_NE(refresh.out.find(fmt::format(
                "Removed java/org/apache/commons/lang3/StringUtilsShadow.java, written for the "
                "old signatures: run `zelvane shadow {}` to write it again\n",
                crate.string())),
            std::string::npos)
      << refresh.out;
  // Checked before `shadow` runs again; otherwise the file's existence afterwards would not show
  // that it had been written anew.
  EXPECT_FALSE(fs::exists(shadow));
  ASSERT_EQ(run_zelvane({"shadow", crate.string()}).exit_code, 0);
  EXPECT_TRUE(fs::exists(shadow));

  // A file of the user's in a shadow class's place is not overwritten.
  write_file(shadow, "// mine\n");
  const BinaryRun refused = run_zelvane({"shadow", crate.string()});
  EXPECT_NE(refused.exit_code, 0);
  EXPECT_EQ(read_file(shadow), "// mine\n");
  // `refresh` deletes stale shadow classes at this same path, so it too has to leave the user's
  // file alone, and it must still succeed with that file there.
  ASSERT_EQ(run_zelvane({"refresh", crate.string()}).exit_code, 0);
  EXPECT_EQ(read_file(shadow), "// mine\n");
}

}  // namespace
}  // namespace zelvane::testing
