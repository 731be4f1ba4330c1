/*
 * Pins down the lift's checklist helpers: the gaps found in a configuration and a cases folder,
 * the wording and mark of the "replay in CI" row, the failing rows, the port comparison and the
 * search for files that name a unit crate. Inputs are configurations built in code and small file
 * trees in a scratch folder. Expected texts and lists are compared whole and in order, so a
 * reworded phrase or a new order fails here and must be changed on both sides.
 */
#include "lift/lift_checklist.h"

#include <gtest/gtest.h>

#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::front_door {
namespace {

namespace fs = std::filesystem;
using app_record::FrontDoorKind;
using ::zelvane::testing::ScratchDir;
using ::zelvane::testing::write_file;

// Shared by the rows that tell the reader to replay. The rows ending in "also run `zelvane app
// replay` in CI" word it differently and spell it out themselves.
const std::string kReplay = "run `zelvane app replay <repo> --build <the binary>` in CI";

// Grows one configuration and one folder step by step, so each expectation depends on the settings
// and files added above it.
TEST(LiftChecklist, GapsComeFromTheConfigurationAndTheCasesFolder) {
  ScratchDir dir;
  model::Config config = model::Config::new_app("tool");
  EXPECT_TRUE(trycmd_gaps(dir.path(), &config).empty());
  config.normalize = {"key-order"};
  EXPECT_TRUE(trycmd_gaps(dir.path(), &config).empty()) << "key-order alone is no gap";

  // One gap from the configuration and two from file endings in the folder: `.effects` and
  // `.removed`. Both files are empty, so their presence alone has to count.
  config.float_files = {{"out.bin", "f64le"}};
  write_file(dir.path() / "a.effects", "");
  write_file(dir.path() / "b.removed", "");
  // The configuration has no effects yet, so that phrase can only come from a.effects and stands
  // last.
  EXPECT_EQ(trycmd_gaps(dir.path(), &config),
            (std::vector<std::string>{"the float tolerance", "the files a case removes",
                                      "the effects (HTTP calls, mail, database)"}));
  // Now the configuration and a.effects both ask for the effects phrase. It must appear once, and
  // it moves to the front because the configuration's gaps come before the folder's.
  config.effects = model::EffectsConfig{};
  config.normalizers = {{"id", "[0-9]+"}};
  EXPECT_EQ(trycmd_gaps(dir.path(), &config),
            (std::vector<std::string>{
                "the effects (HTTP calls, mail, database)", "the float tolerance",
                "the normalizers (timestamps, ids, patterns)", "the files a case removes"}));
  // Without a configuration only the two files in the folder speak, so the float tolerance and the
  // normalizers drop out.
  EXPECT_EQ(trycmd_gaps(dir.path(), nullptr),
            (std::vector<std::string>{"the files a case removes",
                                      "the effects (HTTP calls, mail, database)"}));
  // A cases folder that does not exist yields no gaps instead of an error.
  EXPECT_TRUE(trycmd_gaps(dir.path() / "none", nullptr).empty());
}

// Table test: each case gives the facts, the mark and the full text of the row. Fields left out of
// the facts keep their defaults, which are no skipped cases and no gaps.
TEST(LiftChecklist, ReplayInCiRowSaysWhatCargoTestLeavesOut) {
  model::Config plain = model::Config::new_app("tool");
  model::Config db = plain;
  db.effects = model::EffectsConfig{};
  db.effects->db_reset = "make reset";
  model::Config unordered = plain;
  unordered.unordered = {{"a", {"stdout"}}};
  model::Config key_order = plain;
  key_order.normalize = {"key-order"};
  // An empty map still counts as a recording that kept which cases were rewritten across lines.
  // `plain` leaves the field unset, and only then does the row add the hint to record again.
  model::Config across = plain;
  across.across_lines = std::map<std::string, std::vector<std::string>>{};

  struct Case {
    ReplayInCiFacts facts;
    Mark mark;
    std::string detail;
  };
  const std::string cases_test =
      "rust/app/tests/app_cases.rs runs the cases with trycmd on "
      "`cargo test`, which ";
  // The facts are filled by position: kind, config, skipped, gaps, across_lines, rechecked. So
  // `{Cli, &plain, 2, {}, 0, 2}` means 2 skipped cases, all 2 of them rechecked. Reordering the
  // fields of ReplayInCiFacts would change the meaning of these rows. The Http case carries a
  // reset command too, and still gets the HTTP text rather than the one about --db-reset.
  const Case cases[] = {
      {{FrontDoorKind::Cli, &plain},
       Mark::Pass,
       "rust/app/tests/app_cases.rs runs the recorded cases with trycmd on `cargo test`"},
      {{FrontDoorKind::Cli, nullptr},
       Mark::Pass,
       "rust/app/tests/app_cases.rs runs the recorded cases with trycmd on `cargo test`"},
      {{FrontDoorKind::Cli,
        &plain,
        0,
        {"the float tolerance",
         "the effects (HTTP calls, mail, "
         "database)"}},
       Mark::Warn,
       cases_test +
           "does not check the float tolerance, the effects (HTTP calls, mail, "
           "database): " +
           kReplay + " for those"},
      {{FrontDoorKind::Cli, &plain, 3, {"the normalizers (timestamps, ids, patterns)"}, 3},
       Mark::Warn,
       cases_test +
           "does not check the normalizers (timestamps, ids, patterns), and skips the 3 "
           "cases a normalizer that spans lines rewrote (this recording did not keep "
           "which cases those are, so it skips every case with a `[..]`: record again "
           "to skip only them): " +
           kReplay + " for those"},
      {{FrontDoorKind::Cli, &across, 1, {"the normalizers (timestamps, ids, patterns)"}, 1},
       Mark::Warn,
       cases_test +
           "does not check the normalizers (timestamps, ids, patterns), and skips the 1 "
           "cases a normalizer that spans lines rewrote: " +
           kReplay + " for those"},
      {{FrontDoorKind::Http, &db},
       Mark::Warn,
       "trycmd runs command lines only: " + kReplay + " for the HTTP cases"},
      {{FrontDoorKind::Library, nullptr},
       Mark::Warn,
       "the recorded cases ran through the units' bindings, which the lift removes: `cargo test` "
       "on the crates is what CI keeps; turn the cases that matter into Rust tests"},
      {{FrontDoorKind::Cli, &db},
       Mark::Warn,
       "the recording resets state with a --db-reset command before each case, which trycmd "
       "cannot run: rust/app/tests/app_cases.rs is ignored on `cargo test`, so " +
           kReplay},
      {{FrontDoorKind::Cli, &unordered, 1},
       Mark::Warn,
       cases_test + "compares line order exactly, so it skips the cases whose order the "
                    "original's own runs disagreed on: also run `zelvane app replay` in CI for "
                    "them"},
      {{FrontDoorKind::Cli, &plain, 2, {}, 0, 2},
       Mark::Warn,
       cases_test + "compares written files by their exact names, so it skips the cases that "
                    "wrote a file named by a normalized value (a time, an id): also run `zelvane "
                    "app replay` in CI for them"},
      {{FrontDoorKind::Cli, &key_order},
       Mark::Warn,
       cases_test + "compares JSON as text: also run `zelvane app replay` in CI for the "
                    "key-order normalizer"},
  };
  for (const Case& c : cases) {
    const Item item = replay_in_ci_item(c.facts);
    EXPECT_EQ(item.name, "replay in CI");
    // The expected text is printed with a wrong mark, since the loop gives no other hint of which
    // case failed.
    EXPECT_EQ(item.mark, c.mark) << c.detail;
    EXPECT_EQ(item.detail, c.detail);
  }
}

// Covers three small helpers in turn: building rows, picking out the failing ones and comparing
// ports.
TEST(LiftChecklist, RowsFailingItemsAndUnchangedPorts) {
  const std::vector<Item> items = {
      gate_check_item("unit-rs", {"clippy", false, "2 warnings", "fix them"}),
      gate_check_item("rust/app", {"fmt", true, "formatted", std::nullopt}),
      {"replay", Mark::Warn, "nothing hidden"}};
  EXPECT_EQ(items[0].name, "unit-rs: clippy");
  EXPECT_EQ(items[1].mark, Mark::Pass);
  // Only the failed clippy row is listed. The warning on "replay" is not a failure and stays out.
  EXPECT_EQ(failing_items(items), std::vector<std::string>{"unit-rs: clippy: 2 warnings"});

  ScratchDir dir;
  const fs::path repo = dir.path() / "repo";
  const fs::path stage = dir.path() / "stage";
  // Neither "none" folder has a src/port.rs, which is the pair of unreadable files that counts as
  // the same.
  fs::create_directories(repo / "none");
  fs::create_directories(stage / "none");
  write_file(repo / "a/src/port.rs", "fn a() {}\n");
  write_file(stage / "a/src/port.rs", "fn a() {}\n");
  EXPECT_TRUE(ports_unchanged({{repo / "a", stage / "a"}, {repo / "none", stage / "none"}}));
  // An empty port on one side and no port on the other is a difference, so a missing file must not
  // be read as empty text.
  write_file(stage / "none/src/port.rs", "");
  EXPECT_FALSE(ports_unchanged({{repo / "a", stage / "a"}, {repo / "none", stage / "none"}}));
  // A single added space is enough: the comparison looks at the text, not at what the Rust code
  // means.
  write_file(stage / "a/src/port.rs", "fn a() { }\n");
  EXPECT_FALSE(ports_unchanged({{repo / "a", stage / "a"}}));
}

// Two files are real users, one writing `semver-rs` and one `semver_rs`. The others that name the
// crate each have one reason to be left out.
TEST(LiftChecklist, BindingUsersAreTheOriginalsFilesThatNameAUnitCrate) {
  ScratchDir dir;
  const fs::path root = dir.path();
  write_file(root / "src/index.ts", "import { cmp } from './semver-rs/index.cjs';\n");
  write_file(root / "src/load.py", "import semver_rs\n");
  write_file(root / "src/plain.ts", "export const x = 1;\n");
  // The first line is 13 bytes, so the file has 1,048,589 bytes, just above the limit of 1 MiB,
  // though it names the crate at its very start.
  write_file(root / "lib/big.js", "// semver-rs\n" + std::string(1024 * 1024, ' '));
  // The bytes 0xff 0xfe are not valid UTF-8, so this file does not count as text.
  write_file(root / "lib/blob.bin", "semver-rs\xff\xfe");
  // Names the crate with an underscore, but lies under rust/, which the walk leaves out.
  write_file(root / "rust/app/src/lib.rs", "pub use semver_rs::port as internal;\n");
  // Installed packages are not the repository's own files, so this match must not be reported
  // either.
  write_file(root / "node_modules/x/index.js", "require('semver-rs')\n");
  // A unit crate in the original's tree is the binding itself, not a user of it.
  write_file(root / "semver-rs/zelvane.json", "{}\n");
  write_file(root / "semver-rs/index.cjs", "module.exports = require('./semver-rs.node');\n");
  app_record::WiredUnit unit;
  unit.crate = "semver-rs";
  EXPECT_EQ(find_binding_users(root, {unit}),
            (std::vector<std::string>{"src/index.ts", "src/load.py"}));
  // With no wired units there is no name to look for, so even this tree gives an empty list.
  EXPECT_TRUE(find_binding_users(root, {}).empty());
}

}  // namespace
}  // namespace zelvane::front_door
