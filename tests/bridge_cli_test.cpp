// `zelvane bridge` and `zelvane refresh` seen from outside: the crate written for one unit of
// each language (its report, file list and texts), and the refusals that leave the disk as it
// was.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// A copy of a fixture repository in a scratch folder, so that a bridge can write into it.
fs::path copy_fixture(const ScratchDir& scratch, std::string_view relative) {
  fs::path to = scratch.path() / "repo";
  fs::copy(source_path(relative), to, fs::copy_options::recursive);
  return to;
}

// The formatters are left off the path, so that the goldens hold the generated texts as written.
BinaryOptions without_formatters() {
  BinaryOptions options;
  options.env["PATH"] = "/usr/bin:/bin";
  return options;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The report, then every file of the crate, sorted by path, with its text.
std::string crate_listing(const fs::path& repo, const fs::path& crate, const BinaryRun& run) {
  std::string out = "$ zelvane bridge\n" + replace_all(run.out, repo.string(), "<repo>");
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(crate)) {
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), crate).string());
  }
  std::sort(files.begin(), files.end());
  for (const std::string& file : files)
    out +=
        "\n==> " + file + " <==\n" + replace_all(read_file(crate / file), repo.string(), "<repo>");
  return out;
}

struct BridgeCase {
  std::string_view name;
  std::string_view fixture;
  std::string_view unit;
  std::string_view crate;
};

void PrintTo(const BridgeCase& c, std::ostream* os) {
  *os << c.fixture << " " << c.unit;
}

class BridgeGolden : public ::testing::TestWithParam<BridgeCase> {};

TEST_P(BridgeGolden, WritesTheCrateOfOneUnit) {
  const BridgeCase& c = GetParam();
  ScratchDir scratch;
  fs::path repo = copy_fixture(scratch, c.fixture);
  BinaryRun run = run_zelvane({"bridge", repo.string(), std::string(c.unit)}, without_formatters());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  expect_golden(fmt::format("tests/testdata/bridge/{}.txt", c.name),
                crate_listing(repo, repo / "rust" / c.crate, run));
}

INSTANTIATE_TEST_SUITE_P(
    Languages, BridgeGolden,
    ::testing::Values(
        BridgeCase{"ts", "examples/ts-app", "src/text/", "text-rs"},
        BridgeCase{"python", "examples/python-app", "pricing.py", "pricing-rs"},
        BridgeCase{"c", "src/analyze/testdata/fixtures/c-lib", "src/buffer.c", "buffer-rs"},
        BridgeCase{"go", "src/analyze/testdata/fixtures/go-app", "internal/store/", "store-rs"},
        BridgeCase{"ruby", "tests/fixtures/ruby-gem", "lib/inventory/", "inventory-rs"},
        BridgeCase{"java", "src/analyze/testdata/fixtures/java-shop",
                   "src/main/java/com/acme/shop/util/", "util-rs"},
        BridgeCase{"kotlin", "src/analyze/testdata/fixtures/kotlin-notes",
                   "src/main/kotlin/com/acme/notes/store/", "store-rs"},
        BridgeCase{"php", "src/analyze/testdata/fixtures/php-shop", "src/Money/", "money-rs"},
        BridgeCase{"csharp", "src/analyze/testdata/fixtures/csharp-app", "App/Geometry.cs",
                   "geometry-rs"},
        BridgeCase{"powershell", "tests/fixtures/powershell-module", "Tools/Private/",
                   "private-rs"},
        BridgeCase{"swift", "src/analyze/testdata/fixtures/swift-app", "Sources/Core/", "core-rs"}),
    [](const ::testing::TestParamInfo<BridgeCase>& info) { return std::string(info.param.name); });

struct Refusal {
  std::string_view name;
  std::string_view fixture;
  std::vector<std::string> args;  // after "bridge <repo>"
  std::string_view error;         // the whole message, <repo> for the copy's path
};

void PrintTo(const Refusal& c, std::ostream* os) {
  *os << c.name;
}

class BridgeRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(BridgeRefusal, FailsWithItsInstructionAndWritesNothing) {
  const Refusal& c = GetParam();
  ScratchDir scratch;
  fs::path repo = copy_fixture(scratch, c.fixture);
  std::vector<std::string> args = {"bridge", repo.string()};
  args.insert(args.end(), c.args.begin(), c.args.end());
  BinaryRun run = run_zelvane(args, without_formatters());
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(replace_all(run.err, repo.string(), "<repo>"), fmt::format("error: {}\n", c.error));
  EXPECT_FALSE(fs::exists(repo / "rust"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BridgeRefusal,
    ::testing::Values(
        Refusal{"UnknownUnit",
                "examples/ts-app",
                {"src/nope", "--allocator", "rusty-alloc"},
                "no unit or source file `src/nope`; `zelvane analyze` lists unit ids, and any "
                "source file inside a unit can be bridged on its own"},
        Refusal{"KeptUnit",
                "examples/ts-app",
                {"src/ui"},
                "unit `src/ui/` is keep: UI code: keep in the original language.. Pass --force "
                "to bridge it anyway."},
        Refusal{"EveryExportStays",
                "examples/python-app",
                {"web.py", "--force"},
                "every export of `web.py` must stay in Python: total_view (decorated with "
                "`@app.route`)"},
        Refusal{"BlockedUnit",
                "examples/python-app",
                {"web.py"},
                "unit `web.py` is blocked: `flask` has no Rust equivalent.. Pass --force to bridge "
                "it anyway."},
        Refusal{"KindOnGo",
                "src/analyze/testdata/fixtures/go-app",
                {"./internal/store", "--kind", "wasm"},
                "--kind wasm is for TS/JS units; internal/store is Go and is bridged with cgo"},
        Refusal{"BatchOnC",
                "src/analyze/testdata/fixtures/c-lib",
                {"src/buffer.c", "--batch", "f:n"},
                "`--batch` is not available for C units yet"},
        Refusal{"BatchWithoutColon",
                "examples/ts-app",
                {"src/text", "--batch", "f"},
                "`--batch f`: write it as function:param"},
        Refusal{"BatchOfNoFunction",
                "examples/python-app",
                {"pricing.py", "--batch", "nosuch:a"},
                "`--batch nosuch:a`: `nosuch` is not a function this crate bridges from "
                "`pricing.py` (functions: total, apply_discount, split_evenly, sku)"},
        Refusal{"KeepOfNoExport",
                "examples/python-app",
                {"pricing.py", "--keep", "parse: slow"},
                "--keep `parse` is not an export of `pricing.py` (exports: apply_discount, sku, "
                "split_evenly, total)"},
        Refusal{"AsJsonOnPython",
                "examples/python-app",
                {"pricing.py", "--as-json", "T"},
                "--as-json `T` is not a type parameter of `pricing.py` (it has none)"},
        Refusal{"DigitFirstName",
                "examples/ts-app",
                {"src/text", "--name", "2d-rs"},
                "invalid crate name `2d-rs`: must be non-empty, start with an ASCII letter or "
                "`_`, and use only ASCII letters, digits, `-` and `_`"},
        Refusal{"KeywordName",
                "examples/ts-app",
                {"src/text", "--name", "type"},
                "invalid crate name `type`: `type` is a reserved Rust keyword"},
        Refusal{"DeviceName",
                "examples/ts-app",
                {"src/text", "--name", "LPT1"},
                "invalid crate name `LPT1`: `LPT1` is a reserved filename on Windows"},
        Refusal{"PathInName",
                "examples/ts-app",
                {"src/text", "--name", "../x"},
                "invalid crate name `../x`: must be non-empty, start with an ASCII letter or "
                "`_`, and use only ASCII letters, digits, `-` and `_`"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// A `rustfmt` on PATH that only notes its arguments, one run a line, in `log`; the home and
// configuration folders are the scratch folder's, so that no settings of the machine apply.
BinaryOptions with_noting_rustfmt(const ScratchDir& scratch, const fs::path& log) {
  const fs::path bin = scratch.path() / "bin";
  write_file(bin / "rustfmt", fmt::format("#!/bin/sh\necho \"$@\" >>'{}'\n", log.string()));
  fs::permissions(bin / "rustfmt", fs::perms::owner_all);
  BinaryOptions options;
  options.env["PATH"] = bin.string() + ":/usr/bin:/bin";
  options.env["HOME"] = (scratch.path() / "home").string();
  options.env["XDG_CONFIG_HOME"] = (scratch.path() / "config").string();
  return options;
}

// A TS unit the plan bridges with wasm-bindgen: where rustup says its target is missing, bridge
// says so and names `--kind napi`; where it is installed, nothing is added. rustup here is a
// stand-in on PATH that lists the installed targets.
TEST(BridgeCli, WasmUnitWithoutItsTargetNamesTheNapiKind) {
  constexpr std::string_view kNote =
      "- The plan bridges this unit with wasm-bindgen, and the wasm32-unknown-unknown target is "
      "not installed here, so `zelvane build` would fail: add it with `rustup target add "
      "wasm32-unknown-unknown`, or remove ";
  for (const bool installed : {false, true}) {
    SCOPED_TRACE(installed ? "target installed" : "target missing");
    ScratchDir scratch;
    const fs::path repo = scratch.path() / "tsw";
    write_file(repo / "package.json", R"({"name": "tsw", "version": "1.0.0", "type": "module"})");
    write_file(repo / "src/twice.ts",
               "export function twice(s: string): string {\n  return s + s;\n}\n");
    const fs::path bin = scratch.path() / "bin";
    write_file(bin / "rustup", fmt::format("#!/bin/sh\necho x86_64-unknown-linux-gnu\n{}",
                                           installed ? "echo wasm32-unknown-unknown\n" : ""));
    fs::permissions(bin / "rustup", fs::perms::owner_all, fs::perm_options::add);
    BinaryOptions options;
    options.env["PATH"] = bin.string() + ":" + std::getenv("PATH");
    const BinaryRun run = run_zelvane({"bridge", repo.string(), "src/twice.ts"}, options);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("(wasm-bindgen)"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find(kNote) != std::string::npos, !installed) << run.out;
  }
}

// The generated files that are already in rustfmt's layout are not handed to it (and rustfmt is
// not started when none is left); what rustfmt would change, or a layout the repository asks
// for in its own settings, still goes through it.
TEST(BridgeCli, HandsRustfmtOnlyTheFilesItWouldChange) {
  ScratchDir scratch;
  const fs::path log = scratch.path() / "rustfmt.log";
  fs::path repo = scratch.path() / "math";
  fs::copy(source_path("tests/fixtures/ts-math-intrinsics"), repo, fs::copy_options::recursive);
  BinaryRun run =
      run_zelvane({"bridge", repo.string(), "src/math.ts"}, with_noting_rustfmt(scratch, log));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_FALSE(fs::exists(log)) << read_file(log);
  const fs::path src = repo / "rust/math-rs/src";
  // The files left out are what rustfmt itself writes.
  if (run_shell("command -v rustfmt").exit_code == 0) {
    BinaryRun check = run_shell(fmt::format(
        "RUSTUP_HOME=\"${{RUSTUP_HOME:-$HOME/.rustup}}\" "
        "CARGO_HOME=\"${{CARGO_HOME:-$HOME/.cargo}}\" "
        "HOME='{0}/home' XDG_CONFIG_HOME='{0}/config' rustfmt --edition 2024 --check '{1}/lib.rs' "
        "'{1}/port.rs'",
        scratch.path().string(), src.string()));
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  }

  // Settings of the repository's own: every file goes to rustfmt.
  fs::path tabs = scratch.path() / "tabs";
  fs::copy(source_path("tests/fixtures/ts-math-intrinsics"), tabs, fs::copy_options::recursive);
  write_file(tabs / "rustfmt.toml", "hard_tabs = true\n");
  run = run_zelvane({"bridge", tabs.string(), "src/math.ts"}, with_noting_rustfmt(scratch, log));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(read_file(log),
            fmt::format("--edition 2024 {}\n", (tabs / "rust/math-rs/src/lib.rs").string()));
  fs::remove(log);

  // Shapes the check does not know (an object type, a default export) are formatted.
  fs::path parse = scratch.path() / "parse";
  fs::copy(source_path("tests/fixtures/ts-parse-ms"), parse, fs::copy_options::recursive);
  run = run_zelvane({"bridge", parse.string(), "index.ts"}, with_noting_rustfmt(scratch, log));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(read_file(log),
            fmt::format("--edition 2024 {}\n", (parse / "rust/index-rs/src/lib.rs").string()));
}

TEST(BridgeCli, RefusesASecondBridgeIntoTheSameFolder) {
  ScratchDir scratch;
  fs::path repo = copy_fixture(scratch, "examples/ts-app");
  ASSERT_EQ(run_zelvane({"bridge", repo.string(), "src/text"}, without_formatters()).exit_code, 0);
  std::string port_before = read_file(repo / "rust/text-rs/src/port.rs");
  BinaryRun again = run_zelvane({"bridge", repo.string(), "src/text"}, without_formatters());
  EXPECT_EQ(again.exit_code, 2);
  fs::path crate = repo / "rust/text-rs";
  EXPECT_EQ(
      again.err,
      fmt::format("error: {0} already exists and is not empty; zelvane never overwrites a "
                  "port in progress. Run `zelvane refresh {0}` to regenerate the bindings, "
                  "pass --out or --name for a new crate, or remove the folder to start over\n",
                  crate.string()));
  EXPECT_EQ(read_file(repo / "rust/text-rs/src/port.rs"), port_before);
}

TEST(BridgeCli, AcceptsAnEmptyFolderAndStoresTheEndState) {
  ScratchDir scratch;
  fs::path repo = copy_fixture(scratch, "examples/ts-app");
  fs::create_directories(repo / "rust/text-rs");
  BinaryRun run = run_zelvane({"bridge", repo.string(), "src/text/", "--end-state", "scaffold"},
                              without_formatters());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(read_file(repo / "rust/text-rs/zelvane.json").find("\"end_state\": \"scaffold\""),
            std::string::npos);
  EXPECT_NE(read_file(repo / "rust/text-rs/zelvane.json").find("\"root\": \"../..\""),
            std::string::npos);
}

TEST(BridgeCli, RefusesADefaultFolderThatALinkLeadsOutOfTheRepository) {
  ScratchDir scratch;
  fs::path repo = copy_fixture(scratch, "examples/ts-app");
  fs::create_directories(scratch.path() / "elsewhere");
  fs::create_directory_symlink(scratch.path() / "elsewhere", repo / "rust");
  BinaryRun run = run_zelvane({"bridge", repo.string(), "src/text"}, without_formatters());
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.err, fmt::format("error: {} leads outside the repository (a link?); pass --out to "
                                 "choose the crate folder\n",
                                 (repo / "rust/text-rs").string()));
  EXPECT_TRUE(fs::is_empty(scratch.path() / "elsewhere"));
}

TEST(BridgeCli, OutsideTheRepositoryTheManifestKeepsTheAbsoluteRoot) {
  ScratchDir scratch;
  fs::path repo = copy_fixture(scratch, "examples/ts-app");
  fs::path out = scratch.path() / "elsewhere" / "text-port";
  BinaryRun run = run_zelvane({"bridge", repo.string(), "src/text", "--out", out.string()},
                              without_formatters());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(read_file(out / "zelvane.json")
                .find(fmt::format("\"root\": \"{}\"", fs::canonical(repo).string())),
            std::string::npos);
}

TEST(BridgeCli, NamesTheBridgedClassesAfterTheFunctions) {
  ScratchDir scratch;
  fs::path repo = scratch.path() / "repo";
  write_file(repo / "package.json", "{\"name\": \"calc\", \"version\": \"1.0.0\"}\n");
  write_file(repo / "src/calc.ts",
             "export function add(a: number, b: number): number { return a + b }\n"
             "export function sub(a: number, b: number): number { return a - b }\n"
             "export class Parser {\n"
             "  constructor(private text: string) {}\n"
             "  count(): number { return this.text.length }\n"
             "}\n");
  BinaryRun run =
      run_zelvane({"bridge", repo.string(), "src/calc.ts", "--kind", "napi"}, without_formatters());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(run.out.starts_with(fmt::format("Created {} (napi-rs) for add, sub, class Parser\n",
                                              (repo / "rust/calc-rs").string())))
      << run.out;
}

// A published package whose code works with string offsets (`exec`) and with JS number
// semantics (`toFixed`, `Math.pow`): the bridge's UTF-16 note and the plan's risk guide name
// helpers of src/js.rs and src/utf16.rs, and each one they name is in the crate written.
TEST(BridgeCli, EveryHelperTheNotesNameIsInTheCrate) {
  ScratchDir scratch;
  const fs::path repo = copy_fixture(scratch, "tests/fixtures/bytes");
  const BinaryRun plan = run_zelvane({"analyze", repo.string()});
  ASSERT_EQ(plan.exit_code, 0) << plan.err;
  const BinaryRun bridge = run_zelvane({"bridge", repo.string(), "index.js"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/index-rs";

  const std::string notes = plan.out + bridge.out;
  std::set<std::string> named;
  for (const std::string_view module : {"js", "utf16"}) {
    const std::string prefix = std::string(module) + "::";
    for (std::size_t at = notes.find(prefix); at != std::string::npos;
         at = notes.find(prefix, at + 1)) {
      if (at > 0 && (std::isalnum(static_cast<unsigned char>(notes[at - 1])) ||
                     notes[at - 1] == '_' || notes[at - 1] == ':'))
        continue;
      std::size_t end = at + prefix.size();
      while (end < notes.size() &&
             (std::isalnum(static_cast<unsigned char>(notes[end])) || notes[end] == '_'))
        ++end;
      named.insert(notes.substr(at, end - at));
    }
  }
  for (const char* helper :
       {"js::math_round", "js::number_to_string", "js::utf16_string", "utf16::slice_units"}) {
    EXPECT_TRUE(named.contains(helper)) << helper << " is no longer named:\n" << notes;
  }
  const std::string lib = read_file(crate / "src/lib.rs");
  for (const std::string& helper : named) {
    const std::string module = helper.substr(0, helper.find("::"));
    const std::string function = helper.substr(helper.find("::") + 2);
    const fs::path source = crate / "src" / (module + ".rs");
    ASSERT_TRUE(fs::exists(source)) << helper << " is named, but the crate has no " << source;
    EXPECT_NE(read_file(source).find("pub fn " + function + "("), std::string::npos) << helper;
    EXPECT_NE(lib.find("pub mod " + module + ";"), std::string::npos) << helper;
  }
  // src/js.rs compiles against serde and serde_json.
  const std::string cargo = read_file(crate / "Cargo.toml");
  EXPECT_NE(cargo.find("\nserde = "), std::string::npos) << cargo;
  EXPECT_NE(cargo.find("\nserde_json = "), std::string::npos) << cargo;
}

// Ruby's own open3.rb names each method once with `module_function`, and some names start
// with others (popen2 and popen2e, capture2 and capture2e, pipeline_r and pipeline_run): each
// method is one export, not one defined twice. (Every one of them takes `*args` or yields, so
// the bridge then keeps them all in Ruby, naming each once.)
TEST(BridgeCli, RubyModuleFunctionNamesAreNoSecondDefinition) {
  ScratchDir scratch;
  const fs::path repo = copy_fixture(scratch, "tests/fixtures/ruby-open3");
  const BinaryRun bridge = run_zelvane({"bridge", repo.string(), "lib/open3.rb"});
  EXPECT_EQ(bridge.exit_code, 2);
  EXPECT_EQ(bridge.err,
            "error: every export of `lib/open3.rb` must stay in Ruby: popen3 (takes `*args`), "
            "popen2 (takes `*args`), popen2e (takes `*args`), popen_run (yields to a block), "
            "capture3 (takes `*args`), capture2 (takes `*args`), capture2e (takes `*args`), "
            "pipeline_rw (takes `*args`), pipeline_r (takes `*args`), pipeline_w (takes "
            "`*args`), pipeline_start (takes `*args`), pipeline (takes `*args`), pipeline_run "
            "(yields to a block)\n");
}

// A function whose result is a named tuple, an enum member or a dataclass, of its own module or
// imported from another (under another name too), stays in Python: the value would come back
// from Rust without its class. The others are bridged.
TEST(BridgeCli, PythonResultsThatWouldLoseTheirClassStayInPython) {
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  write_file(repo / "pyproject.toml", "[project]\nname = \"paint\"\nversion = \"0.1.0\"\n");
  write_file(repo / "src/paint/__init__.py", "");
  write_file(repo / "src/paint/_types.py",
             "import enum\nimport typing\n\n"
             "class Rgb(typing.NamedTuple):\n    red: int\n    green: int\n    blue: int\n\n"
             "class Mode(enum.Enum):\n    LIGHT = 1\n    DARK = 2\n");
  write_file(repo / "src/paint/colors.py",
             "from dataclasses import dataclass\n"
             "from ._types import Mode, Rgb as RGB\n\n"
             "@dataclass\nclass Swatch:\n    name: str\n\n"
             "def parse(text: str) -> RGB:\n    return RGB(*(int(text[i:i + 2], 16) for i in (1, "
             "3, 5)))\n\n"
             "def mode(name: str) -> Mode:\n    return Mode[name]\n\n"
             "def swatch(name: str) -> Swatch:\n    return Swatch(name)\n\n"
             "def shout(text: str) -> str:\n    return text.upper()\n");
  const BinaryRun bridge = run_zelvane({"bridge", repo.string(), "src/paint/colors.py"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  EXPECT_NE(bridge.out.find("(PyO3) for shout\n"), std::string::npos) << bridge.out;
  const std::string loses = ", whose class does not cross into Rust: the caller would get back ";
  for (const std::string& note : {"`parse` stays in Python: returns `RGB`, a named tuple" + loses +
                                      "a plain tuple without its field names.",
                                  "`mode` stays in Python: returns `Mode`, an enum" + loses +
                                      "the member's value instead of the member.",
                                  "`swatch` stays in Python: returns `Swatch`, a dataclass" +
                                      loses + "a dict of its fields."}) {
    EXPECT_NE(bridge.out.find(note), std::string::npos) << note << "\n" << bridge.out;
  }
}

// The unit's types come from modules its imports name: one listed after it, whose reading the
// analysis already made, and a test file, which only the bridge reads. Both aliases are
// expanded, so the functions cross with plain numbers.
TEST(BridgeCli, TsUnitSeesTheTypesOfTheModulesItImports) {
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "shop";
  write_file(repo / "package.json", R"({"name": "shop", "version": "1.0.0", "type": "module"})");
  write_file(repo / "src/app/prices.ts",
             "import type { Money } from '../types/money';\n"
             "import type { Rate } from '../../tests/rates';\n\n"
             "/** The price with its rate applied. */\n"
             "export function withRate(price: Money, rate: Rate): Money {\n"
             "  return price * (1 + rate);\n}\n\n"
             "/** The larger of two prices. */\n"
             "export function larger<T extends Money>(a: T, b: T): Money {\n"
             "  return a > b ? a : b;\n}\n");
  write_file(repo / "src/types/money.ts",
             "export type Money = number;\n"
             "export function cents(m: Money): Money {\n  return Math.round(m * 100);\n}\n");
  write_file(repo / "tests/rates.ts", "export type Rate = number;\n");

  BinaryRun run =
      run_zelvane({"bridge", repo.string(), "src/app/prices.ts", "--name", "shop-prices-rs"},
                  without_formatters());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("for withRate, larger\n"), std::string::npos) << run.out;
  const std::string lib = read_file(repo / "rust/shop-prices-rs/src/lib.rs");
  EXPECT_NE(lib.find("pub fn with_rate(price: f64, rate: f64) -> Result<f64, JsError>"),
            std::string::npos)
      << lib;
  EXPECT_NE(lib.find("pub fn larger(a: f64, b: f64) -> Result<f64, JsError>"), std::string::npos)
      << lib;
}

TEST(RefreshCli, WithoutAManifestSaysToBridgeFirst) {
  ScratchDir scratch;
  BinaryRun run = run_zelvane({"refresh", scratch.path().string()});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(run.err.starts_with(fmt::format("error: reading {} (run `zelvane bridge` first)",
                                              (scratch.path() / "zelvane.json").string())))
      << run.err;
}

// parse-ms with its declared types: an interface whose members carry JSDoc and line comments,
// and a default-exported function. The comments' words are no type names, so both functions are
// bridged with the interface as their result.
// A parameter typed from its default (`port=80`) that the user retypes in the port to take any
// value: `refresh` widens it in zelvane.json, so that `record` tries other kinds of values than
// integers; the parameter the port keeps typed stays as it was.
TEST(RefreshCli, AParameterRetypedToAnyValueIsWidenedInTheManifest) {
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  write_file(repo / "net.py",
             "def serve(host: str, port=80):\n"
             "    return host if port is False else f\"{host}:{port}\"\n");
  ASSERT_EQ(run_zelvane({"bridge", repo.string(), "net.py"}).exit_code, 0);
  const fs::path crate = repo / "rust/net-rs";
  const std::string manifest = read_file(crate / "zelvane.json");
  ASSERT_NE(manifest.find("\"ts_type\": \"int\""), std::string::npos) << manifest;
  std::string port = read_file(crate / "src/port.rs");
  ASSERT_NE(port.find("port: i64"), std::string::npos) << port;
  port.replace(port.find("port: i64"), 9, "port: serde_json::Value");
  write_file(crate / "src/port.rs", port);

  const BinaryRun refresh = run_zelvane({"refresh", crate.string()});
  ASSERT_EQ(refresh.exit_code, 0) << refresh.err;
  const std::string widened = read_file(crate / "zelvane.json");
  EXPECT_EQ(widened.find("\"ts_type\": \"int\""), std::string::npos) << widened;
  EXPECT_NE(widened.find("\"name\": \"port\",\n          \"ts_type\": \"unknown\""),
            std::string::npos)
      << widened;
  EXPECT_NE(widened.find("\"ts_type\": \"string\""), std::string::npos) << widened;
  // Refreshing again changes nothing.
  ASSERT_EQ(run_zelvane({"refresh", crate.string()}).exit_code, 0);
  EXPECT_EQ(read_file(crate / "zelvane.json"), widened);
}

TEST(BridgeCli, CommentsInsideADeclaredInterfaceAreNotReadAsTypes) {
  ScratchDir scratch;
  const fs::path repo = copy_fixture(scratch, "tests/fixtures/ts-parse-ms");
  const BinaryRun run =
      run_zelvane({"bridge", repo.string(), "index.ts", "--kind", "napi"}, without_formatters());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(
      run.out.starts_with(fmt::format("Created {} (napi-rs) for parseNumber, "
                                      "parseMilliseconds\n",
                                      (repo / "rust/index-rs").string())))
      << run.out;
  EXPECT_EQ(read_file(repo / "rust/index-rs/zelvane.json").find("blocker"), std::string::npos);
}

// The strings of a tagged template cross as a list of strings (the tag of ts-dedent's own tests).
TEST(BridgeCli, TemplateStringsArrayCrossesAsAListOfStrings) {
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  write_file(repo / "package.json", "{\"name\": \"tags\", \"version\": \"1.0.0\"}\n");
  write_file(repo / "src/tag.ts",
             "export function tag(strings: TemplateStringsArray, ...values: number[]): string {\n"
             "  let string = strings[0];\n"
             "  values.forEach((value, i) => {\n"
             "    string += 2 * value + strings[i + 1];\n"
             "  });\n"
             "  return string;\n"
             "}\n");
  const BinaryRun run =
      run_zelvane({"bridge", repo.string(), "src/tag.ts", "--kind", "napi"}, without_formatters());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string port = read_file(repo / "rust/tag-rs/src/port.rs");
  EXPECT_NE(port.find("pub fn tag(strings: Vec<String>, values: Option<Vec<f64>>) -> "
                      "Result<String, String>"),
            std::string::npos)
      << port;
}

}  // namespace
}  // namespace zelvane::testing

namespace zelvane::testing {
namespace {

// File names that `analyze` prints with escapes: a unit named by its id as printed is bridged
// from the file itself and recorded from it, and a name that is not UTF-8, which the crate's
// records cannot hold, is refused at bridge rather than left for record to miss.
TEST(BridgeFileNamesCli, AUnitNamedAsAnalyzePrintsItIsRecordedFromItsFile) {
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  write_file(repo / "we\nird.py", "def double(x: int) -> int:\n    return x * 2\n");
  write_file(repo / "caf\xe9.py", "def triple(x: int) -> int:\n    return x * 3\n");
  const BinaryRun analyze = run_zelvane({"analyze", repo.string()});
  ASSERT_EQ(analyze.exit_code, 0) << analyze.err;
  ASSERT_NE(analyze.out.find("`we\\nird.py`"), std::string::npos) << analyze.out;
  ASSERT_NE(analyze.out.find("`caf\\xe9.py`"), std::string::npos) << analyze.out;

  const BinaryRun bridge =
      run_zelvane({"bridge", repo.string(), "we\\nird.py", "--name", "weird-rs"});
  ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
  const fs::path crate = repo / "rust/weird-rs";
  const BinaryRun record = run_zelvane({"record", crate.string(), "--count", "3"});
  EXPECT_EQ(record.exit_code, 0) << record.err;
  EXPECT_NE(read_file(crate / "cases.jsonl").find("\"fn\": \"double\""), std::string::npos);

  const BinaryRun refused =
      run_zelvane({"bridge", repo.string(), "caf\\xe9.py", "--name", "cafe-rs"});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_EQ(refused.err,
            "error: `caf\\xe9.py` is not a UTF-8 file name, and the crate's records hold file "
            "names as UTF-8 text, so record could not find it; rename the file to bridge it\n");
  EXPECT_FALSE(fs::exists(repo / "rust/cafe-rs"));
}

}  // namespace
}  // namespace zelvane::testing
