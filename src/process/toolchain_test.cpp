/*
 * Fixes the table's order and checks the lookups built on it. Most tests read only the constant
 * rows; the last one creates files and changes this process's PATH, because
 * `find_executable_on_path` reads the environment itself.
 */
#include "process/toolchain.h"

#include <gtest/gtest.h>

#include "support/processes.h"
#include "support/run_binary.h"

namespace zelvane::process {
namespace {

// The whole list of names is compared, so adding, removing or moving a row means changing this
// test, including the positions used further down.
TEST(Toolchain, TableHoldsEveryToolInItsOrder) {
  std::vector<std::string_view> names;
  for (const auto& entry : toolchain_table())
    names.push_back(entry.name);
  EXPECT_EQ(names, (std::vector<std::string_view>{"cargo", "node", "python3", "cc", "go", "ruby",
                                                  "java", "javac", "kotlinc", "php", "dotnet",
                                                  "pwsh", "swiftc", "wasm-bindgen"}));
  const ToolchainEntry& cargo = toolchain_table().front();
  EXPECT_TRUE(cargo.required);
  EXPECT_EQ(cargo.minimum, (ToolVersion{1, 97, 0}));
  // Skips cargo, the first row, as the one required tool.
  for (const auto& entry : toolchain_table().subspan(1))
    EXPECT_FALSE(entry.required);
  // Positions count from 0: 6 and 7 are java and javac, and 11 below is pwsh with its three
  // arguments.
  EXPECT_TRUE(toolchain_table()[6].java_style && toolchain_table()[7].java_style);
  EXPECT_EQ(toolchain_table()[11].version_args.size(), 3u);
}

TEST(Toolchain, InstallCommandsAreFoundByProgramOrToolName) {
  struct Case {
    std::string program;
    std::optional<std::string> want;
  };
  // `Python` shows that case matters, and `gofmt` that a name beginning with `go` is not enough to
  // match.
  const Case cases[] = {
      {"node", "fnm install 24 && fnm default 24"},
      {"python", "sudo apt install python3"},
      {"python3", "sudo apt install python3"},
      {"Python", std::nullopt},
      {"cargo", "install rustup from https://rustup.rs"},
      {"go", "install Go 1.22+ from https://go.dev/dl/"},
      {"javac", "sudo apt install openjdk-21-jdk"},
      {"wasm-bindgen",
       "cargo install wasm-bindgen-cli --version <the crate's wasm-bindgen version> --locked"},
      {"gofmt", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(install_command_for(c.program), c.want) << c.program;
}

TEST(Toolchain, FixHintsNeedTheExactToolName) {
  EXPECT_EQ(install_hint_for_tool("python3"), "sudo apt install python3");
  EXPECT_EQ(install_hint_for_tool("python"), std::nullopt);
  // Differs from the install text checked below, since updating needs a rustup that is already
  // there.
  EXPECT_EQ(install_hint_for_tool("cargo"), "rustup update stable");
  const ToolchainEntry& cargo = toolchain_table().front();
  EXPECT_EQ(install_hint_text(cargo, HintPurpose::None), std::nullopt);
  EXPECT_EQ(install_hint_text(cargo, HintPurpose::Install),
            "install rustup from https://rustup.rs");
}

TEST(Toolchain, FindsExecutablesOnPath) {
  const testing::ScratchDir first;
  const testing::ScratchDir second;
  // Placed in the second folder, so the search has to go on after the first one fails.
  testing::write_script(second.path() / "zelvane-tool", "#!/bin/sh\n");
  testing::write_script(first.path() / "plain-file", "");
  // The file is on PATH but cannot be executed, so a search for mere existence would wrongly find
  // it.
  std::filesystem::permissions(first.path() / "plain-file", std::filesystem::perms::owner_read);
  {
    // Lives only to the end of this block, so it is gone before PATH is unset below.
    const testing::ScopedEnv path("PATH", first.path().native() + ":" + second.path().native());
    EXPECT_TRUE(find_executable_on_path("zelvane-tool"));
    EXPECT_FALSE(find_executable_on_path("plain-file"));
    EXPECT_FALSE(find_executable_on_path("missing-tool"));
  }
  const testing::ScopedEnv unset("PATH", std::nullopt);
  // The tool's file still exists at this point; only the missing PATH makes the answer false.
  EXPECT_FALSE(find_executable_on_path("zelvane-tool"));
}

}  // namespace
}  // namespace zelvane::process
