/*
 * Checks the wire and lift entries against scratch repositories, both as built in memory and as
 * read back from the log. Each test resolves the scratch folder first, so that expected and
 * recorded paths agree even when the temporary folder is reached through a link.
 */
#include "ledgers/app_audit.h"

#include <gtest/gtest.h>

#include "bridge/unit_fixture_test.h"
#include "support/run_binary.h"

namespace zelvane::ledgers {
namespace {

namespace fs = std::filesystem;
using ::zelvane::testing::ScratchDir;

TEST(AppAudit, WireEntryNamesWhatWasSwitched) {
  ScratchDir dir;
  const fs::path root = fs::canonical(dir.path()) / "repo";
  bridge::testing::save_test_unit(root / "rust/users-rs", root, Language::Python,
                                  model::BindingKind::Pyo3, "users-rs", {{"f", "src/users.py"}});
  // The reported name "users" differs from the manifest's "src/users.py" on purpose, so the unit
  // check can tell which of the two was kept.
  WiredFacts cli{"users", root / "rust/users-rs", {"list", "add"}, {}, false, Count{3, 4}};
  const Entry entry = wire_entry(root, cli, true);
  EXPECT_EQ(entry.command, "app wire");
  EXPECT_EQ(entry.change, "wire");
  EXPECT_EQ(entry.unit.value_or(""), "src/users.py") << "the manifest's unit wins";
  EXPECT_EQ(entry.crate.value_or(""), "users-rs");
  EXPECT_EQ(entry.crate_dir.value_or(""), "rust/users-rs");
  EXPECT_EQ(entry.routes, (std::vector<std::string>{"list", "add"}));
  EXPECT_TRUE(entry.skipped_gate);
  ASSERT_TRUE(entry.cases);
  EXPECT_EQ(entry.cases->matched, 3u);

  // The commands stay set while a route is added, so this tests precedence: the route displaces
  // `list` and `add`, and the shadow flag below displaces the route in turn.
  WiredFacts server = cli;
  server.routes = {"GET /users"};
  EXPECT_EQ(wire_entry(root, server, false).routes, (std::vector<std::string>{"GET /users"}));
  WiredFacts library = server;
  library.shadow = true;
  EXPECT_EQ(wire_entry(root, library, false).routes, (std::vector<std::string>{"the public API"}));

  // A crate without a readable manifest still gets an entry, from the outcome alone.
  fs::create_directories(root / "rust/bare-rs");
  WiredFacts bare{"bare", root / "rust/bare-rs", {"x"}, {}, false, std::nullopt};
  const Entry bare_entry = wire_entry(root, bare, false);
  EXPECT_EQ(bare_entry.unit.value_or(""), "bare");
  EXPECT_FALSE(bare_entry.crate);
  EXPECT_EQ(bare_entry.crate_dir.value_or(""), "rust/bare-rs");
  EXPECT_FALSE(bare_entry.cases);

  // Reading the log back runs the written line through the strict parser, so one entry here also
  // means that the line carries the members the reader requires.
  audit_wire_entry(root, cli, false);
  const Log log = read_audit_log(root);
  ASSERT_EQ(log.entries.size(), 1u);
  EXPECT_EQ(log.entries[0].command, "app wire");
}

TEST(AppAudit, LiftEntryOnlyWhenLifted) {
  ScratchDir dir;
  const fs::path root = fs::canonical(dir.path());
  fs::create_directories(root / "rust");
  // The call with `lifted` false has to come first: the later call creates the file, after which
  // its absence could no longer show that nothing was written.
  EXPECT_FALSE(audit_lift_entry(root, false, {"users"}, std::nullopt));
  EXPECT_FALSE(fs::exists(root / kAuditFile));
  EXPECT_TRUE(audit_lift_entry(root, true, {"users", "orders"}, Count{2, 2}));
  const Log log = read_audit_log(root);
  ASSERT_EQ(log.entries.size(), 1u);
  EXPECT_EQ(log.entries[0].command, "app lift");
  EXPECT_EQ(log.entries[0].change, "lift");
  EXPECT_EQ(log.entries[0].units, (std::vector<std::string>{"users", "orders"}));
  // A lift lists its units by name and is tied to no single crate folder.
  EXPECT_FALSE(log.entries[0].crate_dir);
  ASSERT_TRUE(log.entries[0].cases);
  EXPECT_EQ(log.entries[0].cases->total, 2u);
}

}  // namespace
}  // namespace zelvane::ledgers
