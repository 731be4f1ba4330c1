// Runs the MCP conformance tests of tests/mcp-sdk (node's test runner with the official MCP
// client) against the built binary.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/cargo_shim.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

TEST(McpSdk, TheOfficialClientAgreesWithTheServer) {
  const std::optional<fs::path> node = find_program("node");
  if (!node) GTEST_SKIP() << "node is not installed";
  const fs::path folder = fs::path(ZELVANE_SOURCE_DIR) / "tests/mcp-sdk";
  for (const char* package : {"@modelcontextprotocol/sdk", "ajv"}) {
    if (!fs::exists(folder / "node_modules" / package / "package.json")) {
      GTEST_SKIP() << "the packages of tests/mcp-sdk are not installed (" << package
                   << " is missing): run scripts/install-deps";
    }
  }
  BinaryOptions options;
  options.cwd = folder;
  options.env["ZELVANE_BIN"] = ZELVANE_BINARY;
  const BinaryRun run = run_program(
      node->string(), {"--test", "--test-reporter=spec", "calls.test.mjs", "protocol.test.mjs"},
      options);
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
}

}  // namespace
}  // namespace zelvane::testing
