// Swift, C# and PowerShell units seen from outside on a machine without their toolchains:
// `bridge` writes their wrappers, and `record` ends with the process layer's message that the
// compiler or shell is missing, with the command that installs it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// Runs `bridge` and then `record` on a tiny source tree for each language, one table row per
// toolchain. A row holds the tree, the unit to bridge, the wrapper that must appear, one input
// line and the start of the expected error. `tool` serves both as the label in failure messages
// and as the program whose presence on PATH rules the row out.
struct Unit {
  std::string tool;
  std::vector<std::pair<std::string, std::string>> files;
  std::string unit_file;
  std::string wrapper;
  std::string inputs;
  std::string error;
};

TEST(NoToolchainRecordCli, RecordEndsWithTheMissingToolchainError) {
  // Each `error` stops right before the install command, which is left unchecked because the
  // comparison is by prefix.
  const std::vector<Unit> units{
      {"swiftc",
       {{"Package.swift", "// swift-tools-version:5.9\n"},
        {"Sources/Kit/Slug.swift",
         "public func slug(_ text: String) -> String {\n    return text.lowercased()\n}\n"}},
       "Sources/Kit/Slug.swift",
       "swift/Kit.swift",
       R"({"fn": "slug", "args": ["A B"]})",
       "error: swiftc (driver with the original): `swiftc` not found on PATH; install it with "},
      {"dotnet",
       {{"src/Kit.csproj",
         "<Project Sdk=\"Microsoft.NET.Sdk\">\n  "
         "<PropertyGroup><TargetFramework>net8.0</TargetFramework></PropertyGroup>\n</Project>\n"},
        {"src/Slug.cs",
         "namespace Acme.Text;\n\npublic static class Slug\n{\n    public static string "
         "Make(string text) => text.ToLowerInvariant();\n}\n"}},
       "src/Slug.cs",
       "cs/Kit.cs",
       R"({"fn": "Make", "args": ["A B"]})",
       "error: `dotnet --version` did not answer: the .NET SDK is needed to record and diff C#: "
       "`dotnet` not found on PATH; install it with "},
      {"pwsh",
       {{"Text.ps1",
         "function Get-Slug {\n    param([string]$Text)\n    return $Text.ToLower()\n}\n"}},
       "Text.ps1",
       "ps/kit.ps1",
       R"({"fn": "Get-Slug", "args": ["A B"]})",
       "error: `pwsh` not found on PATH; install it with "},
  };
  for (const Unit& unit : units) {
    SCOPED_TRACE(unit.tool);
    if (find_program(unit.tool)) {
      GTEST_LOG_(INFO) << unit.tool
                       << " is installed here: its missing-toolchain error cannot show";
      // Moves on to the next row; GTEST_SKIP would return from the test and drop the rows still to
      // come.
      continue;
    }
    // A new folder for each row, since every crate is named `kit` and would land in the same
    // place.
    ScratchDir scratch;
    const fs::path repo = scratch.path() / "repo";
    for (const auto& [path, text] : unit.files)
      write_file(repo / path, text);
    BinaryRun bridge = run_zelvane({"bridge", repo.string(), unit.unit_file, "--name", "kit"});
    ASSERT_EQ(bridge.exit_code, 0) << bridge.err;
    const fs::path crate = repo / "rust/kit";
    EXPECT_TRUE(fs::exists(crate / unit.wrapper)) << bridge.out;
    // The input fits the unit's function, so the missing tool is what stops the recording.
    write_file(scratch.path() / "in.jsonl", unit.inputs + "\n");
    BinaryRun record = run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                                    (scratch.path() / "in.jsonl").string()});
    EXPECT_EQ(record.exit_code, 2) << record.out;
    EXPECT_TRUE(record.err.starts_with(unit.error)) << record.err;
    // A recording that failed must not leave a cases file that looks like a finished one.
    EXPECT_FALSE(fs::exists(crate / "cases.jsonl"));
  }
}

}  // namespace
}  // namespace zelvane::testing
