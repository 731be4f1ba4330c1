/*
 * Walks the target rows through a repository without a decisions file, one whose file names no
 * triple, and one that names the host and an uninstalled target. The last part needs rustc and is
 * skipped without it.
 */
#include "lift/lift_targets.h"

#include <gtest/gtest.h>

#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::front_door {
namespace {

namespace fs = std::filesystem;
using ::zelvane::testing::ScratchDir;
using ::zelvane::testing::write_file;

TEST(LiftTargets, RowsForTheTriplesTheDecisionsName) {
  ScratchDir dir;
  const fs::path repo = dir.path();
  auto rows = [&] { return target_checklist(repo, repo / "rust/app", repo / "target"); };
  std::vector<Item> items = rows();
  ASSERT_EQ(items.size(), 1U);
  EXPECT_EQ(items[0].name, "targets");
  EXPECT_EQ(items[0].mark, Mark::Skip);
  EXPECT_EQ(items[0].detail, "no rust/DECISIONS.md: only the host target was built");

  // An architecture alone is not a triple, and `arm64` is not among the architectures looked for,
  // so neither word gives a row.
  write_file(repo / "rust/DECISIONS.md", "# Decisions\nShip for x86_64 and arm64 laptops.\n");
  items = rows();
  ASSERT_EQ(items.size(), 1U);
  EXPECT_EQ(items[0].detail,
            "rust/DECISIONS.md names no target triple: only the host target was built");

  const std::optional<std::string> version = command_stdout("rustc", {"-vV"});
  if (!version) GTEST_SKIP() << "rustc is not installed";
  const size_t at = version->find("\nhost: ");
  ASSERT_NE(at, std::string::npos) << *version;
  // The marker `\nhost: ` is 7 characters long, so the triple starts at `at + 7` and runs to the
  // next line feed.
  const std::string host = version->substr(at + 7, version->find('\n', at + 7) - at - 7);
  // A made-up triple no toolchain has is never installed; the host is listed once.
  write_file(repo / "rust/DECISIONS.md",
             "Targets: " + host + ", loongarch64-zelvane-none (tier 3), and " + host + " again.\n");
  items = rows();
  ASSERT_EQ(items.size(), 2U);
  // Rows come sorted by triple, so the host's place depends on the machine: `aarch64-...` sorts
  // before `loongarch64-...`, `x86_64-...` after it.
  const bool host_first = host < std::string("loongarch64-zelvane-none");
  const Item& host_row = items[host_first ? 0 : 1];
  const Item& other_row = items[host_first ? 1 : 0];
  EXPECT_EQ(host_row.name, "target " + host);
  EXPECT_EQ(host_row.mark, Mark::Pass);
  EXPECT_EQ(host_row.detail, "the host: built and tested above");
  EXPECT_EQ(other_row.name, "target loongarch64-zelvane-none");
  EXPECT_EQ(other_row.mark, Mark::Skip);
  EXPECT_EQ(other_row.detail,
            "not installed here: `rustup target add loongarch64-zelvane-none` to check it");

  EXPECT_FALSE(command_stdout("/no/such/program", {}));
  // The program starts here but exits with a failure, which must give nothing just as a missing
  // program does.
  EXPECT_FALSE(command_stdout("rustc", {"--no-such-flag"}));
}

}  // namespace
}  // namespace zelvane::front_door
