#include "switching/disable_command.h"

#include <gtest/gtest.h>

#include "bridge/unit_fixture_test.h"
#include "ledgers/audit_log.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::switching {
namespace {

using ::zelvane::testing::read_file;
using ::zelvane::testing::ScratchDir;
using ::zelvane::testing::write_file;

TEST(Disable, RemovesTheBlocksAndReportsWhatTheySwitched) {
  ScratchDir dir;
  const std::filesystem::path root = dir.path() / "repo";
  const std::filesystem::path crate = root / "rust/util-rs";
  // parse and slug are exports now; the block also names format, which no longer is one.
  bridge::testing::save_test_unit(crate, root, Language::Python, model::BindingKind::Pyo3,
                                  "util-rs", {{"parse", "src/util.py"}, {"slug", "src/util.py"}});
  const std::string original = "def parse(x):\n    return x\n\ndef slug(x):\n    return x";
  const std::string block =
      "# >>> zelvane: util-rs is on. `zelvane disable ../rust/util-rs` removes this block. "
      "(newline added)\n"
      "globals().update({name: getattr(native, name) for name in [\"parse\", \"format\"]})\n"
      "# <<< zelvane: util-rs\n";
  write_file(root / "src/util.py", original + "\n" + block);

  // The block is cut down to the line that names its functions: forced past the check of its text.
  const Switched off = disable_unit(crate, true);
  EXPECT_EQ(off.schema, "zelvane/disable@1");
  EXPECT_FALSE(off.on);
  EXPECT_EQ(off.functions, std::vector<std::string>{"parse"});
  ASSERT_EQ(off.files.size(), 1u);
  EXPECT_EQ(off.switch_variable, "ZELVANE_UNIT_UTIL");
  EXPECT_EQ(read_file(root / "src/util.py"), original);  // the added newline goes too

  // A second run finds nothing to do.
  const Switched again = disable_unit(crate, false);
  EXPECT_TRUE(again.files.empty());
  EXPECT_TRUE(again.functions.empty());
}

TEST(Disable, CommandReportsAUnitThatWasNotOnAndLogsIt) {
  ScratchDir dir;
  const std::filesystem::path root = dir.path() / "repo";
  const std::filesystem::path crate = root / "rust/util-rs";
  bridge::testing::save_test_unit(crate, root, Language::Python, model::BindingKind::Pyo3,
                                  "util-rs", {{"parse", "src/gone.py"}});
  const auto run = ::zelvane::testing::run_zelvane({"disable", crate.string()});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "util-rs was not on; nothing changed\n");
  const ledgers::Log log = ledgers::read_audit_log(root);
  ASSERT_EQ(log.entries.size(), 1u);
  EXPECT_EQ(log.entries[0].command, "disable");
  EXPECT_EQ(log.entries[0].change, "off");
  EXPECT_EQ(log.entries[0].crate_dir.value_or(""), "rust/util-rs");
  EXPECT_TRUE(log.entries[0].files.empty());
  EXPECT_TRUE(log.entries[0].functions.empty());
}

}  // namespace
}  // namespace zelvane::switching
