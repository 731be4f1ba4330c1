#include "switching/switch_on.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "support/file_tree.h"
#include "support/run_binary.h"
#include "switching/unit_fixture_test.h"

namespace zelvane::switching {
namespace {

using ::zelvane::testing::read_file;
using ::zelvane::testing::ScratchDir;
using ::zelvane::testing::write_file;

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
  EXPECT_FALSE(has_plain_declaration("def a.b(x):", "a.b", Language::Python) &&
               has_plain_declaration("def axb(x):", "a.b", Language::Python));
}

TEST(SwitchOn, BlocksGoAfterHeadersAndBeforeTheMainGuard) {
  EXPECT_EQ(ts_insertion_offset("#!/usr/bin/env node\n'use strict';\nconst a = 1\n"), 34u);
  EXPECT_EQ(ts_insertion_offset("// comment\nconst a = 1\n"), 0u);
  EXPECT_EQ(ts_insertion_offset("\"use strict\"\n"), 13u);
  const std::string py =
      "def f():\n    if __name__ == '__main__':\n        pass\n"
      "if __name__ == \"__main__\":\n    f()\n";
  EXPECT_EQ(python_main_guard_offset(py), py.find("if __name__ == \"__main__\""));
  EXPECT_EQ(python_main_guard_offset("def f():\n    pass"), 17u);
  const std::string ps = "function A {\n  1\n}\n$x = 1\nfunction B { 2 }\n$y = 2\n";
  EXPECT_EQ(powershell_insertion_offset(ps), ps.find("$y"));
  EXPECT_EQ(powershell_insertion_offset("$x = 1\n"), std::nullopt);
}

struct Repo {
  ScratchDir dir;
  std::filesystem::path root = dir.path() / "repo";
  std::filesystem::path crate = root / "rust/util-rs";
};

TEST(SwitchOn, RefusesWhatItCannotSwitchAndChangesNothing) {
  Repo repo;
  const std::string original = "const parse = () => 1\nexport function format(x) { return x }\n";
  write_file(repo.root / "src/util.ts", original);
  const auto save = [&](Language language, model::BindingKind kind) {
    testing::save_test_unit(repo.crate, repo.root, language, kind, "util-rs",
                            {{"parse", "src/util.ts"}, {"format", "src/util.ts"}});
  };
  save(Language::Go, model::BindingKind::CAbi);
  EXPECT_EQ(error_of([&] { enable_all_functions(repo.crate); }),
            "`enable` switches TS/JS, Python and PowerShell ports in place; for Go use the shadow "
            "module (`zelvane shadow`), imported where the app imported the original, and "
            "ZELVANE_MODE=old|shadow|new");
  save(Language::Ts, model::BindingKind::CAbi);
  EXPECT_NE(error_of([&] { enable_all_functions(repo.crate); }).find("TypeScript/JavaScript"),
            std::string::npos);

  save(Language::Ts, model::BindingKind::Napi);
  EXPECT_EQ(error_of([&] {
              enable_unit(repo.crate, std::vector<std::string>{"nope", "x"}, {});
            }),
            "unknown exports in util-rs: nope, x (exports: parse, format)");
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
  EXPECT_TRUE(probe.ends_with("Build it first: `zelvane build " +
                              std::filesystem::canonical(repo.crate).string() + "`"))
      << probe;
  EXPECT_EQ(read_file(repo.root / "src/util.ts"), original);

  testing::save_test_unit(repo.crate, repo.root, Language::PowerShell, model::BindingKind::Ffi,
                          "util-rs", {{"parse", "src/util.ps1"}, {"format", "src/util.ps1"}});
  EXPECT_EQ(error_of([&] { enable_unit(repo.crate, std::vector<std::string>{"parse"}, {}); }),
            "partial enable (--only / --partial) is not supported for PowerShell units: "
            "dot-sourcing the wrapper rebinds every function in the file");
}

TEST(SwitchOn, APowerShellUnitGetsItsWrapperDotSourcedAfterTheLastFunction) {
  Repo repo;
  testing::save_test_unit(repo.crate, repo.root, Language::PowerShell, model::BindingKind::Ffi,
                          "util-rs", {{"Get-A", "src/util.ps1"}, {"Get-B", "src/util.ps1"}});
  write_file(repo.root / "src/util.ps1", "function Get-A { 1 }\nfunction Get-B { 2 }\nGet-A");
  const Switched on =
      enable_unit(repo.crate, std::vector<std::string>{"Get-B", "Get-A", "Get-A"}, {});
  EXPECT_EQ(on.functions, (std::vector<std::string>{"Get-A", "Get-B"}));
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

}  // namespace
}  // namespace zelvane::switching
