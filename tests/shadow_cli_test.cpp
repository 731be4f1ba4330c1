// `zelvane shadow` seen from outside: the generated Python and TS modules imported by the
// original application in place of the original, against a stand-in port with a planted
// difference: callers keep the original's results, the difference is reported, and the mode and
// the unit's kill switch turn the port off.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

struct Unit {
  ScratchDir scratch;
  fs::path repo = scratch.path() / "repo";
  fs::path crate;

  Unit(const fs::path& source, std::string_view unit, std::string_view crate_name) {
    fs::copy(source, repo, fs::copy_options::recursive);
    const BinaryRun bridge = run_zelvane({"bridge", repo.string(), std::string(unit)});
    if (bridge.exit_code != 0) throw std::runtime_error(bridge.err);
    crate = repo / "rust" / crate_name;
  }
};

BinaryRun run_in(const fs::path& cwd, const std::string& program,
                 const std::vector<std::string>& args,
                 std::map<std::string, std::string> env = {}) {
  BinaryOptions options;
  options.cwd = cwd;
  options.env = std::move(env);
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
  const fs::path module = unit.crate / "shadow/pricing_shadow.py";
  EXPECT_EQ(wrote.out,
            fmt::format("Wrote {} (total, apply_discount, split_evenly, sku)\n", module.string()));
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
  const BinaryRun shadowed = run_in(unit.repo, "/usr/bin/env", {"python3", "app.py"});
  ASSERT_EQ(shadowed.exit_code, 0) << shadowed.err;
  EXPECT_EQ(shadowed.out,
            "9.0 [4, 3, 3]\nrefused: percent out of range\n{'calls': 3, 'mismatches': 1}\n");
  EXPECT_EQ(shadowed.err,
            "[zelvane] mismatch in split_evenly {'fn': 'split_evenly', 'args': [10, 3], "
            "'expected': {'ok': [4, 3, 3]}, 'actual': {'ok': [3, 3, 3]}}\n");

  const BinaryRun port_only =
      run_in(unit.repo, "/usr/bin/env", {"python3", "app.py"}, {{"ZELVANE_MODE", "new"}});
  EXPECT_EQ(port_only.out,
            "9.0 [3, 3, 3]\nrefused: percent out of range\n{'calls': 0, 'mismatches': 0}\n");
  for (const auto& env : std::vector<std::map<std::string, std::string>>{
           {{"ZELVANE_MODE", "old"}},
           {{"ZELVANE_MODE", "new"}, {"ZELVANE_UNIT_PRICING", "original"}}}) {
    const BinaryRun original = run_in(unit.repo, "/usr/bin/env", {"python3", "app.py"}, env);
    EXPECT_EQ(original.out,
              "9.0 [4, 3, 3]\nrefused: percent out of range\n{'calls': 0, 'mismatches': 0}\n");
    EXPECT_EQ(original.err, "");
  }

  // A second run never overwrites the module.
  const BinaryRun again = run_zelvane({"shadow", unit.crate.string()});
  EXPECT_EQ(again.exit_code, 2);
  EXPECT_EQ(again.err,
            fmt::format("error: {} exists; remove it first or pass --out\n", module.string()));
}

TEST(ShadowCli, TsModuleReportsAPlantedDifferenceWhileTheAppRuns) {
  if (!find_program("node")) GTEST_SKIP() << "node is not installed";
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
            fmt::format("Wrote {} (compareIdentifiers, rcompareIdentifiers)\n", out.string()));
  write_file(unit.repo / "app.ts",
             "import { compareIdentifiers, rcompareIdentifiers, shadowStats } from "
             "'./shadow/ids.ts'\n"
             "console.log(compareIdentifiers('1', '2'), compareIdentifiers('a', 'b'), "
             "rcompareIdentifiers('1', '2'), JSON.stringify(shadowStats))\n");
  const BinaryRun shadowed = run_in(unit.repo, tsx.string(), {"app.ts"});
  ASSERT_EQ(shadowed.exit_code, 0) << shadowed.err;
  EXPECT_EQ(shadowed.out, "-1 -1 1 {\"calls\":3,\"mismatches\":1}\n");
  EXPECT_EQ(shadowed.err,
            "[zelvane] mismatch in compareIdentifiers [\"1\",\"2\"] expected {\"ok\":-1} got "
            "{\"ok\":0}\n");
  const BinaryRun killed =
      run_in(unit.repo, tsx.string(), {"app.ts"}, {{"ZELVANE_UNIT_IDENTIFIERS", "original"}});
  EXPECT_EQ(killed.out, "-1 -1 1 {\"calls\":0,\"mismatches\":0}\n");
  EXPECT_EQ(killed.err, "");
}

TEST(ShadowCli, TsModuleOfADefaultExportIsImportedAsTheDefault) {
  if (!find_program("node")) GTEST_SKIP() << "node is not installed";
  const fs::path tsx = source_path("deps/node_modules/.bin/tsx");
  if (!fs::exists(tsx)) GTEST_SKIP() << "tsx is not installed under deps/node_modules";
  // camelcase exports its one function as the module and as its `default`.
  Unit unit(source_path("tests/fixtures/camelcase"), "index.js", "index-rs");
  // A stand-in port that forgets PascalCase.
  write_file(unit.crate / "index.cjs",
             "const orig = require('../../index.js')\n"
             "module.exports = { default: (input, options) => orig(input) }\n");
  const BinaryRun wrote = run_zelvane({"shadow", unit.crate.string()});
  ASSERT_EQ(wrote.exit_code, 0) << wrote.err;
  const fs::path module = unit.crate / "shadow/index.shadow.ts";
  EXPECT_EQ(wrote.out, fmt::format("Wrote {} (default)\n", module.string()));
  write_file(unit.repo / "app.ts",
             "import camelCase, { shadowStats } from './rust/index-rs/shadow/index.shadow.ts'\n"
             "console.log(camelCase('foo-bar'), camelCase('foo-bar', { pascalCase: true }), "
             "JSON.stringify(shadowStats))\n");
  const BinaryRun shadowed = run_in(unit.repo, tsx.string(), {"app.ts"});
  ASSERT_EQ(shadowed.exit_code, 0) << shadowed.err;
  EXPECT_EQ(shadowed.out, "fooBar FooBar {\"calls\":2,\"mismatches\":1}\n");
  EXPECT_EQ(shadowed.err,
            "[zelvane] mismatch in default [\"foo-bar\",{\"pascalCase\":true}] expected "
            "{\"ok\":\"FooBar\"} got {\"ok\":\"fooBar\"}\n");
}

TEST(ShadowCli, LanguagesWithoutAShadowModuleAreToldWhatToDo) {
  ScratchDir scratch;
  write_file(scratch.path() / "repo/Util.php",
             "<?php\nfunction add(int $a, int $b): int { return $a + $b; }\n");
  const BinaryRun bridge = run_zelvane({"bridge", (scratch.path() / "repo").string(), "Util.php"});
  if (bridge.exit_code != 0) GTEST_SKIP() << "the PHP unit could not be bridged: " << bridge.err;
  const fs::path crate = fs::path(scratch.path() / "repo/rust/util-rs");
  const BinaryRun refused = run_zelvane({"shadow", crate.string()});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_TRUE(refused.err.starts_with(
      "error: PHP cannot redefine a function once the original is loaded, so there is no shadow "
      "module for PHP yet; once `diff` passes, require "))
      << refused.err;
  const BinaryRun missing = run_zelvane({"shadow", (scratch.path() / "nope").string()});
  EXPECT_EQ(missing.err, fmt::format("error: resolving {} (run `zelvane bridge` first): No such "
                                     "file or directory (os error 2)\n",
                                     (scratch.path() / "nope").string()));
}

}  // namespace
}  // namespace zelvane::testing
