/*
 * Covers the thread runner and the two report forms with hand-made rows and probes, so no real
 * tool is run. The rows are written as positional initializers: name, status, required, detail,
 * fix. Reordering the fields of `DoctorCheck` would therefore break them.
 */
#include "setup/doctor_command.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "json/write.h"

namespace zelvane::setup {
namespace {

// A probe that throws is this program's fault, and the failure names that probe: the first one
// in order, whichever thread failed first, and only after every other probe has ended.
TEST(DoctorProbes, AThrowingProbeEndsTheRunNamingIt) {
  // Atomic because the probes add to it from several threads at once.
  std::atomic<int> finished = 0;
  const auto row = [&finished](std::string name) {
    return [&finished, name] {
      ++finished;
      return DoctorCheck{name, DoctorStatus::Ok, false, "found", std::nullopt};
    };
  };
  const auto fails = []() -> DoctorCheck { throw std::logic_error("index out of range"); };
  std::vector<DoctorProbe> probes = {{row("wasm32-unknown-unknown"), "the wasm probe panicked"},
                                     {row("Android NDK"), "the NDK probe panicked"},
                                     {row("Android adb"), "the adb probe panicked"}};
  std::vector<DoctorCheck> rows = run_probe_threads(probes);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].name, "wasm32-unknown-unknown");
  EXPECT_EQ(rows[2].name, "Android adb");

  // Probes 1 and 2 now both throw. Whichever thread fails first, the error must carry probe 1's
  // fault, not the "index out of range" text thrown inside.
  finished = 0;
  probes[1].check = fails;
  probes[2].check = fails;
  try {
    run_probe_threads(probes);
    ADD_FAILURE() << "a throwing probe gave rows";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "the NDK probe panicked");
  }
  // Just the first probe still counts, and its thread was joined before the exception came out, so
  // the value is settled at 1.
  EXPECT_EQ(finished, 1);
}

TEST(DoctorSummary, ColumnsOptionalRowsFixLinesAndTheVerdict) {
  // The first fix has a Windows line ending and a final line break, which must leave neither a
  // stray character nor an extra line. The second has three lines, to check the indent of each
  // continuation.
  std::vector<DoctorCheck> rows = {
      {"cargo", DoctorStatus::Ok, true, "cargo 1.97.0", std::nullopt},
      {"go", DoctorStatus::Missing, false, "`go` not found or did not run",
       "install Go\r\nthen reopen the shell\n"},
      {"Claude Code skill", DoctorStatus::Foreign, false, "x is not zelvane's skill",
       "move x aside\nrun setup\nthen restart"},
      {"node", DoctorStatus::Ok, false, "v24.1.0", std::nullopt},
  };
  // Status column, space, longest name ("Claude Code skill", 17 characters) and two spaces: 29 in
  // all.
  const std::string pad(9 + 1 + 17 + 2, ' ');
  EXPECT_EQ(print_doctor_summary(rows),
            "ok        cargo              cargo 1.97.0\n"
            "missing   go                 `go` not found or did not run (optional)\n" +
                pad + "fix: install Go\n" + pad + "     then reopen the shell\n" +
                "foreign   Claude Code skill  x is not zelvane's skill (optional)\n" + pad +
                "fix: move x aside\n" + pad + "     run setup\n" + pad + "     then restart\n" +
                "ok        node               v24.1.0\n"
                "\nEverything required is in place. Language runtimes and wasm are optional: "
                "each matters only for the languages you port.\n");
  EXPECT_TRUE(no_item_failed(rows));

  // Making the foreign row required flips the verdict, although its status has not changed.
  rows[2].required = true;
  EXPECT_FALSE(no_item_failed(rows));
  EXPECT_TRUE(print_doctor_summary(rows).ends_with(
      "\nSomething required is missing: Claude Code skill (foreign). Run the fix commands "
      "above.\n"));
  // A missing item is listed by name alone, while other failures carry their status word; the list
  // keeps row order.
  rows[1].required = true;
  EXPECT_TRUE(print_doctor_summary(rows).ends_with(
      "\nSomething required is missing: go, Claude Code skill (foreign). Run the fix commands "
      "above.\n"));
  // With no rows there is nothing that can fail.
  EXPECT_TRUE(no_item_failed({}));
}

TEST(DoctorSummary, JsonRowsCarryEveryStatusWordAndNullFixes) {
  const std::vector<DoctorCheck> rows = {
      {"a", DoctorStatus::Ok, true, "fine", std::nullopt},
      {"b", DoctorStatus::Missing, false, "gone", "get it"},
      {"c", DoctorStatus::Outdated, true, "old", "update"},
      {"d", DoctorStatus::Foreign, true, "odd", "move"},
  };
  // Compares the exact text, so the order of the keys is checked too, and an absent fix must
  // appear as null instead of being left out.
  EXPECT_EQ(json::to_string(doctor_report_json(rows)),
            R"({"checks":[{"name":"a","status":"ok","required":true,"detail":"fine","fix":null},)"
            R"({"name":"b","status":"missing","required":false,"detail":"gone","fix":"get it"},)"
            R"({"name":"c","status":"outdated","required":true,"detail":"old","fix":"update"},)"
            R"({"name":"d","status":"foreign","required":true,"detail":"odd","fix":"move"}]})");
}

}  // namespace
}  // namespace zelvane::setup
