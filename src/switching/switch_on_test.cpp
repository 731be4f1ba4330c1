/*
 * Exercises switching on at two levels. The first tests feed short texts to the declaration check
 * and to the choice of the block's place. The others save a unit into a scratch repository, run
 * the real enable and disable on it, and compare the refusals and the resulting source files. The
 * Python and TypeScript runs write a small module by hand where the built one would be, and skip
 * themselves when python3 or node is not installed. Sources are read back after refusals to show
 * that nothing was written.
 */
#include "switching/switch_on.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "bridge/unit_fixture_test.h"
#include "support/file_tree.h"
#include "support/run_binary.h"
#include "switching/disable_command.h"
#include "switching/marker_blocks.h"
#include "switching/switch_row.h"

namespace zelvane::switching {
namespace {

using ::zelvane::testing::read_file;
using ::zelvane::testing::ScratchDir;
using ::zelvane::testing::write_file;

// Success gives "(no error)", which matches none of the expected refusals, so an operation that
// wrongly succeeds shows up as a plain text mismatch. Only the project's own Error is caught;
// another exception fails the test by itself.
std::string error_of(const std::function<void()>& op) {
  try {
    op();
  } catch (const Error& e) {
    return e.render();
  }
  return "(no error)";
}

TEST(SwitchOn, PlainDeclarationsAreTheOnesABlockCanRebind) {
  struct Case {
    Language language;
    const char* text;
    bool want;
  };
  // The near misses matter most: parseAll and Parser begin with the wanted name but are other
  // functions, and the arrow function is a const, which cannot be assigned again. Leading spaces
  // are accepted for TypeScript and PowerShell but not for Python, where they mean a nested
  // function or a method. PowerShell ignores case, so Parse answers to parse.
  const Case cases[] = {
      {Language::Ts, "export default async function* parse<T>(x) {}", true},
      {Language::Ts, "  function parse (x) {}", true},
      {Language::Ts, "const parse = () => 1", false},
      {Language::Ts, "function parseAll(x) {}", false},
      {Language::Python, "async def parse(x):", true},
      {Language::Python, "def parse (x):", true},
      {Language::Python, "    def parse(x):", false},  // a method
      {Language::PowerShell, "FUNCTION Parse {", true},
      {Language::PowerShell, "function Parser {", false},
      {Language::PowerShell, "  function parse{", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(has_plain_declaration(c.text, "parse", c.language), c.want) << c.text;
  }
  // A dot left unescaped in the pattern would match both texts, so the two must not both succeed.
  EXPECT_FALSE(has_plain_declaration("def a.b(x):", "a.b", Language::Python) &&
               has_plain_declaration("def axb(x):", "a.b", Language::Python));
}

TEST(SwitchOn, BlocksGoAfterHeadersAndBeforeTheMainGuard) {
  const auto offset_in = [](Language language, std::string_view text) {
    // The same .js path is passed for every language; in these cases it is the text that varies.
    return switch_row(language).insertion_offset("src/m.js", text);
  };
  struct TsCase {
    std::string text;
    // Empty stands for the end of the text.
    std::string_view block_before;  // the text the block must be put in front of
  };
  const TsCase ts_cases[] = {
      {"#!/usr/bin/env node\n'use strict';\nconst a = 1\n", "const a"},
      {"// comment\nconst a = 1\n", "// comment"},
      {"\"use strict\"\n", ""},
      // Directives after a licence comment, blank lines and doc comments stay directives.
      {"/*!\n * pkg\n * MIT Licensed\n */\n\n'use strict';\n\n/** doc */\nvar a = 1\n",
       "\n/** doc"},
      {"#!/usr/bin/env node\n// licence\n\"use strict\" // strict\nf()\n", "f()"},
      {"'use client'\n'use strict';\nexport function f() {}\n", "export"},
      {"\xEF\xBB\xBF'use strict'\nf()\n", "f()"},
      // A comment that opens on the directive's line is kept whole above the block.
      {"'use strict'; /* one\ntwo */\nf()\n", "f()"},
      // Not a directive: the string is part of an expression.
      {"// x\n'use strict'.length\nf()\n", "// x"},
      {"'use strict'", ""},
      // A function exported in place on the exports object: the block follows the assignments.
      {"'use strict'\nexports.f = function (a) { return a }\nmodule.exports.g = 1\n", ""},
      {"'use strict'\nmodule.exports = { f() { return 1 } }\n", ""},
      {"'use strict'\nfunction f() {}\nexports.f = f\n", "function"},
  };
  for (const TsCase& c : ts_cases) {
    const size_t want = c.block_before.empty() ? c.text.size() : c.text.find(c.block_before);
    EXPECT_EQ(offset_in(Language::Ts, c.text), want) << c.text;
  }
  // Python's docstring and `from __future__` lines always stay first: the block goes before the
  // main guard or at the end.
  const std::string future =
      "\"\"\"Doc.\"\"\"\nfrom __future__ import annotations\ndef f(): pass\n";
  // The text has no main guard, so the end is the only place left.
  EXPECT_EQ(offset_in(Language::Python, future), future.size());
  const std::string py =
      "def f():\n    if __name__ == '__main__':\n        pass\n"
      "if __name__ == \"__main__\":\n    f()\n";
  // The guard inside the function uses single quotes and the outer one double quotes, so this
  // search can only find the outer one. An indented guard must not attract the block, which would
  // then land in the function's body.
  EXPECT_EQ(offset_in(Language::Python, py), py.find("if __name__ == \"__main__\""));
  // The last line has no line break: 9 bytes for the first line and 8 for the second put the end
  // at 17.
  EXPECT_EQ(offset_in(Language::Python, "def f():\n    pass"), 17u);
  const std::string ps = "function A {\n  1\n}\n$x = 1\nfunction B { 2 }\n$y = 2\n";
  // The block waits for the last function, B, although a statement already stands between A and B.
  // Placed any earlier, it would be undone when B's own definition runs after it.
  EXPECT_EQ(offset_in(Language::PowerShell, ps), ps.find("$y"));
  // Without a function the block goes at the end.
  EXPECT_EQ(offset_in(Language::PowerShell, "$x = 1\n"), 7u);
}

// The members depend on their order, since root is built from dir and crate from root. The crate
// lies two folders below the root, which is why blocks in src refer to it as ../rust/util-rs.
struct Repo {
  ScratchDir dir;
  std::filesystem::path root = dir.path() / "repo";
  std::filesystem::path crate = root / "rust/util-rs";
};

TEST(SwitchOn, RefusesWhatItCannotSwitchAndChangesNothing) {
  Repo repo;
  // The two exports differ on purpose: parse is bound by destructuring and has no plain
  // declaration, while format has one. One file thus serves both the skipped case and the case
  // that gets as far as the probe.
  const std::string original =
      "export const [parse] = [() => 1]\nexport function format(x) { return x }\n";
  write_file(repo.root / "src/util.ts", original);
  const auto save = [&](Language language, model::BindingKind kind) {
    bridge::testing::save_test_unit(repo.crate, repo.root, language, kind, "util-rs",
                                    {{"parse", "src/util.ts"}, {"format", "src/util.ts"}});
  };
  // Each refusal names what the language has instead of `enable`.
  const std::string in_place = "`enable` switches TS/JS, Python and PowerShell ports in place; ";
  struct Refusal {
    Language language;
    model::BindingKind kind;
    std::string text;
  };
  const Refusal refusals[] = {
      {Language::Go, model::BindingKind::Ffi,
       "for Go use the shadow module (`zelvane shadow`), imported where the app imported the "
       "original, and ZELVANE_MODE=old|shadow|new"},
      {Language::Java, model::BindingKind::Ffi,
       "for Java use the shadow classes (`zelvane shadow`), called in place of the originals, and "
       "-Dzelvane.mode=old|shadow|new"},
      {Language::C, model::BindingKind::CAbi,
       "for C use the shadow module (`zelvane shadow`): compile the original with the -D flags "
       "in shadow/flags.txt, build the crate with --features shadow, and link all three"},
      {Language::Php, model::BindingKind::Ffi,
       "PHP cannot redefine a function once the original is loaded, so there is no shadow module "
       "for PHP yet; once `diff` passes, require <crate>/php/util_rs.php in place of the original "
       "files"},
  };
  for (const Refusal& r : refusals) {
    save(r.language, r.kind);
    std::string want = in_place + r.text;
    const size_t at = want.find("<crate>");
    // The crate path is put in resolved, as enable_unit resolves it before any refusal is written;
    // a scratch folder reached through a link would otherwise give a different text.
    if (at != std::string::npos)
      want.replace(at, 7, std::filesystem::canonical(repo.crate).string());
    EXPECT_EQ(error_of([&] { enable_all_functions(repo.crate); }), want);
  }
  save(Language::Ts, model::BindingKind::CAbi);
  // The binding kind alone rules this unit out. Only the language's display name is checked, as
  // the rest of the sentence is the one compared for C above.
  EXPECT_NE(error_of([&] { enable_all_functions(repo.crate); }).find("TypeScript/JavaScript"),
            std::string::npos);

  save(Language::Ts, model::BindingKind::Napi);
  EXPECT_EQ(error_of([&] {
              enable_unit(repo.crate, std::vector<std::string>{"nope", "x"}, {});
            }),
            "unknown exports in util-rs: nope, x (exports: parse, format)");
  // The unselected export comes first because the selection is settled before any file is read;
  // parse is added when its file is looked at. With no function left, this refusal comes before
  // the probe.
  EXPECT_EQ(error_of([&] { enable_unit(repo.crate, std::vector<std::string>{"parse"}, {}); }),
            "nothing to switch on in util-rs: format: not selected (--only), kept in the "
            "original; parse: not a plain function declaration in src/util.ts, so callers keep "
            "the original");
  // format is plain, but the crate was never built: the probe refuses with node's reason.
  const std::string probe = error_of([&] { enable_all_functions(repo.crate); });
  EXPECT_TRUE(
      probe.starts_with("the Rust module does not load, so every caller would keep "
                        "running the original while this said it was on: cannot load "))
      << probe;
  // Only the start and the end are compared, because the reason between them is node's own text.
  EXPECT_TRUE(probe.ends_with("Build it first: `zelvane build " +
                              std::filesystem::canonical(repo.crate).string() + "`"))
      << probe;
  // By now format's block had been worked out in memory, so an unchanged file shows that the probe
  // comes before the write.
  EXPECT_EQ(read_file(repo.root / "src/util.ts"), original);

  bridge::testing::save_test_unit(repo.crate, repo.root, Language::PowerShell,
                                  model::BindingKind::Ffi, "util-rs",
                                  {{"parse", "src/util.ps1"}, {"format", "src/util.ps1"}});
  // This test writes no src/util.ps1, yet the refusal is about the selection: it is raised before
  // any source is opened.
  EXPECT_EQ(error_of([&] { enable_unit(repo.crate, std::vector<std::string>{"parse"}, {}); }),
            "partial enable (--only / --partial) is not supported for PowerShell units: "
            "dot-sourcing the wrapper rebinds every function in the file");
}

TEST(SwitchOn, APowerShellUnitGetsItsWrapperDotSourcedAfterTheLastFunction) {
  Repo repo;
  bridge::testing::save_test_unit(repo.crate, repo.root, Language::PowerShell,
                                  model::BindingKind::Ffi, "util-rs",
                                  {{"Get-A", "src/util.ps1"}, {"Get-B", "src/util.ps1"}});
  // The file ends without a line break, but the block goes in front of the closing call rather
  // than at the end, so no line break is added and the begin line carries no mark.
  write_file(repo.root / "src/util.ps1", "function Get-A { 1 }\nfunction Get-B { 2 }\nGet-A");
  // The selection is in reverse order with a repeat. It still covers both exports, so it is not
  // partial, and the report follows the manifest's order.
  const Switched on =
      enable_unit(repo.crate, std::vector<std::string>{"Get-B", "Get-A", "Get-A"}, {});
  EXPECT_EQ(on.functions, (std::vector<std::string>{"Get-A", "Get-B"}));
  // The call to Get-A has to stay below the block, or it would run before the wrapper is loaded.
  // If loading fails, the error is passed on only in mode "new"; otherwise the script goes on with
  // the functions defined above.
  EXPECT_EQ(read_file(repo.root / "src/util.ps1"),
            "function Get-A { 1 }\nfunction Get-B { 2 }\n"
            "# >>> zelvane: util-rs is on. `zelvane disable ../rust/util-rs` removes this block.\n"
            "if ($env:ZELVANE_MODE -ne 'old' -and $env:ZELVANE_UNIT_UTIL -ne 'original') {\n"
            "    try {\n"
            "        . (Join-Path $PSScriptRoot '../rust/util-rs/ps/util_rs.ps1')\n"
            "    } catch {\n"
            "        if ($env:ZELVANE_MODE -eq 'new') { throw }\n"
            "    }\n"
            "}\n"
            "# <<< zelvane: util-rs\n"
            "Get-A");
}

TEST(SwitchOn, PythonBlocksAroundMainGuardsAndMissingNewlinesComeOffByteForByte) {
  if (::zelvane::testing::run_shell("python3 --version").exit_code != 0) {
    GTEST_SKIP() << "python3 is not installed";
  }
  Repo repo;
  bridge::testing::save_test_unit(
      repo.crate, repo.root, Language::Python, model::BindingKind::Pyo3, "util-rs",
      {{"parse", "src/a.py"}, {"lower", "src/b.py"}, {"upper", "src/b.py"}});
  // A stand-in for the built module, so the load probe passes without cargo.
  write_file(repo.crate / "python/util_rs/__init__.py",
             "def parse(x):\n    return 'rust'\ndef lower(x):\n    return 'rust'\n"
             "def upper(x):\n    return 'rust'\n");
  // The two sources cover the two places for a block: a.py has a main guard to stay ahead of, and
  // b.py has neither a guard nor a final line break.
  const std::string a = "def parse(x):\n    return x\n\nif __name__ == '__main__':\n    parse(1)\n";
  const std::string b = "def lower(x):\n    return x\n\ndef upper(x):\n    return x";
  write_file(repo.root / "src/a.py", a);
  write_file(repo.root / "src/b.py", b);

  const Switched on = enable_all_functions(repo.crate);
  EXPECT_EQ(on.functions, (std::vector<std::string>{"parse", "lower", "upper"}));
  const std::string a_on = read_file(repo.root / "src/a.py");
  const std::string b_on = read_file(repo.root / "src/b.py");
  // The guard must follow the block, so that parse(1) calls the switched function when the file is
  // run as a script.
  EXPECT_TRUE(a_on.ends_with("# <<< zelvane: util-rs\nif __name__ == '__main__':\n    parse(1)\n"))
      << a_on;
  EXPECT_NE(b_on.find("    return x\n# >>> zelvane: util-rs is on. `zelvane disable "
                      "../rust/util-rs` removes this block. (newline added)\n"),
            std::string::npos)
      << b_on;
  // Both functions of b.py share one block.
  EXPECT_NE(b_on.find("for name in [\"lower\", \"upper\"]"), std::string::npos) << b_on;
  EXPECT_TRUE(unit_is_switched_on(repo.crate));
  // The loaded module is the stand-in, and the kill switch keeps the original.
  const auto run = [&](const std::string& env) {
    // Running from src lets "import b" find the file, and -B keeps Python from leaving bytecode
    // files beside the sources.
    return ::zelvane::testing::run_shell("cd '" + (repo.root / "src").string() + "' && " + env +
                                         " python3 -B -c 'import b; print(b.lower(1))'")
        .out;
  };
  EXPECT_EQ(run(""), "rust\n");
  // With the unit's own switch set to original, lower returns its argument, so the output is 1 and
  // not "rust".
  EXPECT_EQ(run("ZELVANE_UNIT_UTIL=original"), "1\n");
  // Running it again finds every file in the right state already.
  EXPECT_TRUE(enable_all_functions(repo.crate).files.empty());

  // An enable cut off after its first file: disable still restores every file.
  write_file(repo.root / "src/b.py", b);
  // Only a.py still carries a block here, so parse is the one function reported, and b.py must
  // come through as it is.
  const Switched off = disable_unit(repo.crate, false);
  EXPECT_EQ(off.functions, std::vector<std::string>{"parse"});
  EXPECT_EQ(read_file(repo.root / "src/a.py"), a);
  EXPECT_EQ(read_file(repo.root / "src/b.py"), b);
  EXPECT_FALSE(unit_is_switched_on(repo.crate));
  // Now only b.py carries a block. Taking it off must also remove the line break that enable
  // added, as the byte comparison shows.
  write_file(repo.root / "src/b.py", b_on);
  disable_unit(repo.crate, false);
  EXPECT_EQ(read_file(repo.root / "src/b.py"), b);
}

TEST(SwitchOn, TsBlocksFindTheirFolderAsTheFileIsLoaded) {
  if (::zelvane::testing::run_shell("node --version").exit_code != 0) {
    GTEST_SKIP() << "node is not installed";
  }
  Repo repo;
  bridge::testing::save_test_unit(repo.crate, repo.root, Language::Ts, model::BindingKind::Napi,
                                  "util-rs",
                                  {{"a", "src/a.cjs"}, {"b", "src/b.js"}, {"c", "src/c.ts"}});
  // The probe needs all three names from this module before enable will write a block.
  write_file(repo.crate / "index.cjs", "module.exports = { a() {}, b() {}, c() {} }\n");
  // The import line makes this file look like an ES module, but node loads a .cjs file as
  // CommonJS, so its block must use __dirname.
  write_file(repo.root / "src/a.cjs",
             "#!/usr/bin/env node\n'use strict';\nimport x from 'y'\nfunction a() {}\n");
  // The export statement makes this an ES module, where __dirname does not exist; its block has to
  // use import.meta.dirname.
  write_file(repo.root / "src/b.js", "// b\nexport function b() {}\n");
  write_file(repo.root / "src/c.ts", "function c() {}\nmodule.exports = { c }\n");
  enable_all_functions(repo.crate);
  const std::string a = read_file(repo.root / "src/a.cjs");
  EXPECT_TRUE(a.starts_with("#!/usr/bin/env node\n'use strict';\n// >>> zelvane: util-rs is on."))
      << a;
  EXPECT_NE(a.find("join(__dirname, \"../rust/util-rs/index.cjs\")"), std::string::npos) << a;
  // tsc's CommonJS output has set `exports.a` from the function before the block runs.
  EXPECT_NE(a.find("if (__zelvane_util_rs) { if (typeof exports === 'object' && exports !== null "
                   "&& Object.getOwnPropertyDescriptor(exports, 'a')?.writable && exports.a === "
                   "a) exports.a = __zelvane_util_rs.a; a = __zelvane_util_rs.a }"),
            std::string::npos)
      << a;
  const std::string b = read_file(repo.root / "src/b.js");
  // An ordinary leading comment is no header to stay behind, so the block goes in front of it, at
  // the very start.
  EXPECT_TRUE(b.starts_with("// >>> zelvane: util-rs is on.")) << b;
  EXPECT_NE(b.find("join(import.meta.dirname, "), std::string::npos) << b;
  EXPECT_NE(read_file(repo.root / "src/c.ts").find("join(__dirname, "), std::string::npos);

  // A module that lacks a switched function is refused by the probe, and nothing changes.
  disable_unit(repo.crate, false);
  // The module still loads but provides only a, so the refusal must name b and c rather than
  // report a failed load.
  write_file(repo.crate / "index.cjs", "module.exports = { a() {} }\n");
  EXPECT_NE(error_of([&] {
              enable_all_functions(repo.crate);
            }).find("while this said it was on: the module does not provide b, c. Build it"),
            std::string::npos);
  EXPECT_EQ(read_file(repo.root / "src/b.js"), "// b\nexport function b() {}\n");
}

TEST(SwitchOn, NeverEditsASourceThroughALinkLeavingTheRepository) {
  Repo repo;
  bridge::testing::save_test_unit(repo.crate, repo.root, Language::Python, model::BindingKind::Pyo3,
                                  "util-rs", {{"parse", "src/a.py"}});
  const std::filesystem::path outside = repo.dir.path() / "outside.py";
  write_file(outside, "def parse(x):\n    return x\n");
  std::filesystem::create_directories(repo.root / "src");
  std::filesystem::create_symlink(outside, repo.root / "src/a.py");
  const std::string refused = error_of([&] { enable_all_functions(repo.crate); });
  // Only the start is compared, up to the path of the link inside the repository; the reason after
  // it is left open.
  EXPECT_TRUE(refused.starts_with("reading " + (repo.root / "src/a.py").string() + ": "))
      << refused;
  EXPECT_EQ(read_file(outside), "def parse(x):\n    return x\n");
  std::filesystem::remove(repo.root / "src/a.py");
  // With the link gone the file is simply absent, and the same "reading" prefix is followed by the
  // system's own words.
  EXPECT_EQ(
      error_of([&] { enable_all_functions(repo.crate); }),
      "reading " + (repo.root / "src/a.py").string() + ": No such file or directory (os error 2)");
}

}  // namespace
}  // namespace zelvane::switching
