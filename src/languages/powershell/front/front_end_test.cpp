/*
 * Pins the PowerShell front end's behaviour, mostly through tables of short inputs and expected
 * results. The scan, type, path, export and import tests work on text in memory, while the project
 * test writes a small tree to a scratch folder and compares the whole listing. Failures in the
 * table tests print the input, which identifies the row.
 */
#include "languages/powershell/front/front_end.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>

#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::front_end {
namespace {

// Goes through the overload that takes source text, so parsing is covered along with the listing.
std::vector<std::string> exported_names(std::string_view path, std::string_view source) {
  std::vector<std::string> names;
  for (const model::ExportedFn& f : powershell_list_functions(path, source))
    names.push_back(f.name);
  return names;
}

TEST(PowerShell, EmptyFile) {
  model::FileRisks empty = powershell_scan_file("");
  EXPECT_EQ(empty.loc, 0u);
  EXPECT_TRUE(empty.imports.empty());
  EXPECT_TRUE(empty.risk_lines.empty());
  EXPECT_EQ(empty.loops, 0u);
  EXPECT_EQ(empty.parse_errors, 0u);
  EXPECT_TRUE(powershell_list_functions("e.ps1", "").empty());
}

// Counts lines that hold something besides blanks and comments. A `<#` inside a string, a
// here-string or a line comment opens nothing, and `<#>` opens a comment without closing it. Code
// sharing a line with a comment's start or end still counts. The four-line here-string case gives
// 4, because its opening, body and closing lines are all code.
TEST(PowerShell, LinesOfCodeFollowBlockComments) {
  struct Case {
    const char* text;
    std::uint64_t want;
  } cases[] = {
      {"<#\n.SYNOPSIS\nSays hello.\n#>\n$x = 1\n", 1},
      {"<# help\ntext #>\n$x = 1\n", 1},
      {"<# one line #>\n$x = 1\n", 1},
      {"<# one #> $x = 1\n", 1},
      {"<# a #> <# b\nstill comment\n#> $y = 2\n", 1},
      {"$x = 1 <# opens here\nmore text #>\n$y = 2\n", 2},
      {"$x = 1 <# closed #> + 2\nnext\n", 2},
      {"<#>\nstill comment #>\n", 0},
      {"<# never closed\n$x = 1\n", 0},
      {"# line comment #>\n$x = 1\n", 1},
      {"$s = '<#'\n$t = 2\n", 2},
      {"$s = \"a <# b\"\n$t = 2\n", 2},
      {"$x = 1 # see <# here\n$t = 2\n", 2},
      {"$h = @'\n<# not a comment\n'@\n$t = 2\n", 4},
      {"$h = @\"\n#> text\n\"@\n", 3},
      {"\r\n<#\r\n x\r\n#>\r\n$x\r\n", 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(powershell_scan_file(c.text).loc, c.want) << c.text;
}

// `$PSScriptRoot`, with or without braces and in either case, becomes "." and backslashes become
// slashes. Another variable or a `$(...)` is known only at run time, so it gives none, as do a
// drive path and a bare module name.
TEST(PowerShell, ScriptPaths) {
  struct Case {
    const char* target;
    std::optional<std::string> want;
  } cases[] = {
      {".\\lib\\util.ps1", "./lib/util.ps1"},
      {"$PSScriptRoot\\lib\\util.ps1", "./lib/util.ps1"},
      {"${PSScriptRoot}/lib/util.ps1", "./lib/util.ps1"},
      {"'$psscriptroot/x.psm1'", "./x.psm1"},
      {"..\\shared\\x.psm1", "../shared/x.psm1"},
      {"$PSScriptRoot\\$name.ps1", std::nullopt},
      {"./$(Get-Name).ps1", std::nullopt},
      {"C:\\tools\\x.ps1", std::nullopt},
      {"Pester", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(powershell_script_path(c.target), c.want) << c.target;
}

// A leading `System.` and outer blanks do not matter, and each `[]` carries over to the result.
// The element type of `hashtable[]` is put in parentheses before its suffix. `PSObject` maps to
// "unknown", which is a result of its own and differs from having no mapping.
TEST(PowerShell, TypeTexts) {
  struct Case {
    const char* name;
    std::optional<std::string> want;
  } cases[] = {
      {"int", "int"},
      {" System.Int32 ", "int"},
      {"string[]", "string[]"},
      {"int[][]", "int[][]"},
      {"hashtable[]", "(Record<string, unknown>)[]"},
      {"System.Collections.Hashtable", "Record<string, unknown>"},
      {"switch", "boolean"},
      {"PSObject", "unknown"},
      {"System.Collections.ArrayList", "unknown[]"},
      {"decimal", "number"},
      {"System.Collections.Generic.List[int]", std::nullopt},
      {"[]", std::nullopt},
      {"", std::nullopt},
      {"T", std::nullopt},
      {"system.", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(powershell_type_text(c.name), c.want) << c.name;
}

// The extension decides whether a file is listed at all, ignoring case, so a ".psd1" manifest
// gives nothing even when it holds functions.
TEST(PowerShell, WhichFilesAndFunctionsAreListed) {
  std::string three = "function A { }\nfunction B { }\nfunction C { }\n";
  EXPECT_EQ(exported_names("x.ps1", three), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(exported_names("X.PS1", three), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_TRUE(exported_names("x.psd1", three).empty());
  EXPECT_TRUE(exported_names("x.txt", three).empty());
  EXPECT_EQ(powershell_list_functions("x.ps1", "function First { }")[0].line, 1u);

  // The one-letter name `x` lets the `?` pattern match exactly one function, while the other two
  // share the `*-?` shape.
  std::string two = "function Get-A { }\nfunction Set-B { }\nfunction x { }\n";
  struct Case {
    const char* call;
    std::vector<std::string> want;
  } cases[] = {
      {"Export-ModuleMember -Function Get-A", {"Get-A"}},
      {"Export-ModuleMember -Function get-*", {"Get-A"}},
      {"Export-ModuleMember -Variable Count", {}},
      {"Export-ModuleMember Get-A,Set-B", {"Get-A", "Set-B"}},
      {"Export-ModuleMember -Function 'Get-A', 'Set-B'", {"Get-A", "Set-B"}},
      {"Export-ModuleMember -Function @('Get-A', \"Set-B\")", {"Get-A", "Set-B"}},
      {"Export-ModuleMember -F Get-A", {"Get-A"}},
      {"Export-ModuleMember -Function Get-A -Alias *", {"Get-A"}},
      {"Export-ModuleMember -Function ?", {"x"}},
      {"Export-ModuleMember -Function *-?", {"Get-A", "Set-B"}},
      {"export-modulemember -function S*", {"Set-B"}},
  };
  // Each call is tried in a module and in a script: the module is limited by it, the script still
  // lists all three. In `-Function Get-A -Alias *` the star belongs to `-Alias`; read as a
  // function pattern it would export everything.
  for (const Case& c : cases) {
    EXPECT_EQ(exported_names("m.psm1", two + c.call + "\n"), c.want) << c.call;
    EXPECT_EQ(exported_names("m.ps1", two + c.call + "\n").size(), 3u) << c.call;
  }
}

// The pinned grammar does not parse a bare word followed by a comma in a command's arguments
// ("-Function Get-A, Set-B"): the rest of the script becomes an error node, so its functions are
// not listed. Quoted names and lists without blanks parse.
TEST(PowerShell, GrammarStopsAtBareWordLists) {
  model::FileRisks r = powershell_scan_file("Export-ModuleMember -Function Get-A, Set-B\n");
  EXPECT_EQ(r.parse_errors, 1u);
  EXPECT_EQ(exported_names("m.psm1", "function A { }\nExport-ModuleMember A, B\nfunction B { }\n"),
            std::vector<std::string>{"A"});
}

TEST(PowerShell, WildcardMatch) {
  EXPECT_TRUE(powershell_wildcard_match("*", ""));
  EXPECT_TRUE(powershell_wildcard_match("a*b*c", "aXbYbZc"));
  EXPECT_FALSE(powershell_wildcard_match("a*b*c", "aXbYbZ"));
  // "é" is two bytes but one character, so one `?` matches it and two do not.
  EXPECT_TRUE(powershell_wildcard_match("?", "é"));
  EXPECT_FALSE(powershell_wildcard_match("??", "é"));
  EXPECT_TRUE(powershell_wildcard_match("GET-*", "get-thing"));
  // Bracket sets are not supported: `[ab]` is compared as four literal characters.
  EXPECT_FALSE(powershell_wildcard_match("[ab]", "a"));
  // Many stars over a long name stays fast: the matcher backtracks only to the last star.
  EXPECT_FALSE(powershell_wildcard_match(std::string(50, '*') + "b", std::string(5000, 'a')));
}

// The block starts at column 4, so that many blanks at most are removed from each later line:
// `$One` keeps four of its eight, `$Two` has only two to lose, and the closing parenthesis reaches
// the margin. The `if` in front shows that a preceding statement does not hide the function.
TEST(PowerShell, PrototypeIndentation) {
  std::string source =
      "if ($x) {}\n"
      "function Get-A {\n"
      "    param(\n"
      "        $One,\n"
      "  $Two\n"
      "    )\n"
      "}\n";
  std::vector<model::ExportedFn> functions = powershell_list_functions("a.ps1", source);
  ASSERT_EQ(functions.size(), 1u);
  EXPECT_EQ(functions[0].prototype, "param(\n    $One,\n$Two\n)");
}

// The offset lands on the start of the line after the last function: two 15-byte lines give 30,
// just before the call to `A`. With CRLF endings it falls after both characters, 14 + 3 = 17. A
// function inside an `if` is not top-level, so it gives none.
TEST(PowerShell, InsertOffset) {
  struct Case {
    std::string text;
    std::optional<std::size_t> want;
  } cases[] = {
      {"function A { }\nfunction B { }\nA\n", 30},
      {"function A { } # done\nA\n", 22},
      {"function A { }", 14},
      {"function A {\r\n}\r\nA\r\n", 17},
      {"if ($x) { function A { } }\n", std::nullopt},
      {"Get-Thing\n", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(powershell_block_insert_offset(c.text), c.want) << c.text;
}

// The number in each ImportInternal is the index of the matching entry in `paths`, so reordering
// that list changes the expected values.
TEST(PowerShell, ImportClassification) {
  std::vector<std::string> paths = {"scripts/lib/util.psm1",
                                    "scripts/lib/util.ps1",
                                    "scripts/lib/mod/mod.psm1",
                                    "Common.psm1",
                                    "x.ps1",
                                    "a/x/y/z.ps1",
                                    "Lib/Tools.PSM1"};
  model::FileTable files;
  for (std::size_t i = 0; i < paths.size(); ++i)
    files[paths[i]] = i;
  auto kind = [&](std::string_view importer, std::string_view import) {
    return powershell_import_kind(importer, import, files);
  };
  using model::ImportExternal;
  using model::ImportInternal;
  using model::ImportKind;
  using model::ImportStandard;
  using model::ImportUnknown;
  // Both util.psm1 and util.ps1 exist, and without an extension the module wins. A folder name
  // leads to the module of the same name inside it, and a ".psd1" target to the ".psm1" beside it.
  EXPECT_EQ(kind("scripts/run.ps1", "./lib/util"), ImportKind(ImportInternal{0}));
  EXPECT_EQ(kind("scripts/run.ps1", "././lib/util.ps1"), ImportKind(ImportInternal{1}));
  EXPECT_EQ(kind("scripts/run.ps1", "./lib/mod"), ImportKind(ImportInternal{2}));
  EXPECT_EQ(kind("scripts/run.ps1", "../Common.psd1"), ImportKind(ImportInternal{3}));
  EXPECT_EQ(kind("run.ps1", "./x.ps1"), ImportKind(ImportInternal{4}));
  // Two steps up from `a/` leave the project, so the target is unknown even though x.ps1 exists at
  // the root.
  EXPECT_EQ(kind("a/b.ps1", "../../x"), ImportKind(ImportUnknown{}));
  EXPECT_EQ(kind("a/b.ps1", "./x//y/./z"), ImportKind(ImportInternal{5}));
  // File lookup respects case: Lib/Tools.PSM1 is in the table, but its upper-case extension is not
  // tried.
  EXPECT_EQ(kind("run.ps1", "./Lib/Tools"), ImportKind(ImportUnknown{}));
  EXPECT_EQ(kind("run.ps1", "./missing"), ImportKind(ImportUnknown{}));
  for (std::string_view name :
       {"Microsoft.PowerShell.Utility", "MICROSOFT.POWERSHELL.MANAGEMENT", "Microsoft.PowerShell.",
        "PSReadLine", "PackageManagement", "ThreadJob", "CimCmdlets", "PowerShellGet"}) {
    EXPECT_EQ(kind("x.ps1", name), ImportKind(ImportStandard{})) << name;
  }
  EXPECT_EQ(kind("x.ps1", "Pester"), ImportKind(ImportExternal{"Pester"}));
  EXPECT_EQ(kind("x.ps1", "Az.Accounts"), ImportKind(ImportExternal{"Az.Accounts"}));
  // The standard prefix includes its final dot, so the name without it counts as an outside
  // module.
  EXPECT_EQ(kind("x.ps1", "Microsoft.PowerShell"),
            ImportKind(ImportExternal{"Microsoft.PowerShell"}));
  EXPECT_EQ(kind("x.ps1", ""), ImportKind(ImportExternal{""}));
  // Only targets starting with "./" or "../" are treated as paths here. Everything else is a
  // module name, even ".." and a path with backslashes, which powershell_script_path would have
  // turned into slashes.
  EXPECT_EQ(kind("x.ps1", ".."), ImportKind(ImportExternal{".."}));
  EXPECT_EQ(kind("x.ps1", ".\\x.ps1"), ImportKind(ImportExternal{".\\x.ps1"}));
}

// A table entry contributes its ModuleName but not its version or GUID. Quoted text in a comment
// is skipped, so 'C' is missing, and reading stops at the next key, so 'E' is too. Only
// neighbouring repeats are dropped: A, A, B, A gives A, B, A.
TEST(PowerShell, RequiredModules) {
  struct Case {
    const char* manifest;
    std::vector<std::string> want;
  } cases[] = {
      {"RequiredModules = @('PSReadLine', @{ ModuleName = 'Pester'; ModuleVersion = '5.0' })",
       {"PSReadLine", "Pester"}},
      {"RequiredModules = 'Az.Accounts', 'Az.Storage'\nOther = 'x'", {"Az.Accounts", "Az.Storage"}},
      {"RequiredModules = @(\n  'A' # first\n  'B' # 'C'\n) 'D'\nX = 'E'", {"A", "B", "D"}},
      {"RequiredModules = @(@{ ModuleName = 'X'; GUID = 'abc'; RequiredVersion = '2.0' })", {"X"}},
      {"# RequiredModules = @()\nRequiredModules = @('A')", {}},
      {"RequiredModules = @('A', 'A', 'B', 'A')", {"A", "B", "A"}},
      {"ModuleVersion = '1.0'", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(powershell_required_modules(c.manifest), c.want) << c.manifest;
}

// The tree mixes files to list with ones to pass over: the `bin` and `Output` folders, the
// ".ps1xml" file and the manifests themselves. Data.psd1 gives no package, so only the project
// folder and Tools remain.
TEST(PowerShell, ProjectSources) {
  testing::ScratchDir scratch;
  std::filesystem::path root = scratch.path() / "proj";
  for (const auto& [path, content] : std::initializer_list<std::pair<const char*, const char*>>{
           {"Tools/Tools.psd1",
            "@{ ModuleVersion = '1.0.0'\nRequiredModules = @('PSReadLine', @{ ModuleName = "
            "'Pester'; "
            "ModuleVersion = '5.0' }) }\n"},
           {"Tools/Tools.psm1", "function Get-Tool { }\n"},
           {"Tools/Tests/Tools.Tests.ps1", "Describe 'x' { }\n"},
           {"data/Data.psd1", "@{ Values = 1 }\n"},
           {"Build.PS1", ""},
           {"Module.PSM1", ""},
           {"x.test.ps1", ""},
           {"X.Tests.ps1", ""},
           {"TESTS/y.ps1", ""},
           {"x.ps1xml", ""},
           {"bin/skip.ps1", ""},
           {"Output/skip.ps1", ""}}) {
    testing::write_file(root / path, content);
  }
  model::ProjectSources sources = powershell_list_sources(root);
  ASSERT_EQ(sources.packages.size(), 2u);
  EXPECT_EQ(sources.packages[0].name, "proj");
  EXPECT_EQ(sources.packages[0].dir, "");
  EXPECT_EQ(sources.packages[1].name, "Tools");
  EXPECT_EQ(sources.packages[1].src_dir, "Tools");
  EXPECT_EQ(sources.packages[1].dependencies, (std::vector<std::string>{"PSReadLine", "Pester"}));
  // Each line holds the path, the index of its package and its kind. Paths sort by byte, so
  // upper-case names come before lower-case ones. A file is a test because of its folder or its
  // name, in either case: TESTS/y.ps1 and X.Tests.ps1 both count.
  std::string listing;
  for (const model::SourceFile& f : sources.files) {
    listing += fmt::format("{} {} {}\n", f.path, f.package,
                           f.kind == model::FileKind::Test ? "test" : "source");
  }
  EXPECT_EQ(listing,
            "Build.PS1 0 source\nModule.PSM1 0 source\nTESTS/y.ps1 0 test\n"
            "Tools/Tests/Tools.Tests.ps1 1 test\nTools/Tools.psm1 1 source\nX.Tests.ps1 0 test\n"
            "x.test.ps1 0 test\n");
}

}  // namespace
}  // namespace zelvane::front_end
