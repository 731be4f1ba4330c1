/*
 * Pins texts that end up in a gate report, and checks what is left on disk when the gate throws.
 * The description and the lifted row are compared as whole strings, so rewording either message
 * means changing these expectations too. The file cases build a small tree in a scratch folder and
 * pass its path to the code as the root or the crate.
 */
#include "gate/gate_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/error.h"
#include "base/scratch.h"
#include "json/read.h"

namespace zelvane::gate {
namespace {

namespace fs = std::filesystem;

// A "when" wins over "args" when an entry has both. The last entry has neither, so its "case" is
// written as JSON, which is why c1 keeps its quotes.
TEST(StaleKnownDiff, DescribedByWhenOrArguments) {
  EXPECT_EQ(describe_stale_known_diff(json::parse(R"({"fn":"f","when":"x < 0","args":[1]})")),
            "f when x < 0");
  EXPECT_EQ(describe_stale_known_diff(json::parse(R"({"fn":"f","args":[1,"a"]})")), "f([1,\"a\"])");
  EXPECT_EQ(describe_stale_known_diff(json::parse(R"({"fn":3,"case":"c1"})")), "?(\"c1\")");
}

TEST(LiftedRow, NamesWhatStillReachesTheOriginal) {
  ScratchDir scratch("lifted-row");
  const fs::path root = scratch.path();
  const std::vector<std::string> ran = {"fmt", "ported"};
  Check row = check_lifted(root, "app", ran);
  EXPECT_TRUE(row.passed);
  EXPECT_EQ(row.detail,
            "lifted into rust/app (app): its bindings are gone, so `build`, `api` and `behavior` "
            "did not run here. Ran: fmt, ported. What it does is checked by `zelvane app replay` "
            "on the app's recorded cases, which gate does not run");

  // The empty original.rs shows that its existence alone fails the row. Of the two units only b.rs
  // is named, because a.rs holds no `original::`.
  fs::create_directories(root / "rust/app/src/units");
  std::ofstream(root / "rust/app/src/original.rs") << "";
  std::ofstream(root / "rust/app/src/units/b.rs") << "original::call()";
  std::ofstream(root / "rust/app/src/units/a.rs") << "fn clean() {}";
  row = check_lifted(root, "app", ran);
  EXPECT_FALSE(row.passed);
  EXPECT_EQ(row.detail,
            "rust/app/src/original.rs still exists, so the app can still run the original: it is "
            "not lifted\n"
            "rust/app/src/units/b.rs still hands cases to the original (`original::`): it is not "
            "lifted");
  EXPECT_FALSE(row.fix);
}

// The manifest is malformed JSON, so the error has to leave run_gate before anything is saved.
TEST(GateCommand, ErrorsEndTheGateWithoutWritingAReport) {
  ScratchDir scratch("gate-errors");
  const fs::path crate = scratch.path() / "unit-rs";
  fs::create_directories(crate);
  std::ofstream(crate / "zelvane.json") << "{not json";
  EXPECT_THROW(run_gate(crate, {}, {}), Error);
  EXPECT_FALSE(fs::exists(crate / ".zelvane/last-gate.json"));
}

}  // namespace
}  // namespace zelvane::gate
