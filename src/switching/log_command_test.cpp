/*
 * Compares the wording of the log output with exact strings, on entries built in memory. One test
 * runs `describe_entry_change` over a table of entries, the other renders whole logs, first
 * without entries and then with four. Both start from the `entry` helper, whose fixed time and
 * version keep the expected text constant.
 */
#include "switching/log_command.h"

#include <gtest/gtest.h>

namespace zelvane::switching {
namespace {

// Sets just the fields a caller needs for a bare entry. Files, gate result, count, units and the
// rest keep their defaults, so each test adds what its wording depends on.
ledgers::Entry entry(std::string command, std::string change) {
  ledgers::Entry e;
  e.time = "2026-01-31T09:05:00Z";
  e.command = std::move(command);
  e.change = std::move(change);
  e.version = "5.1.1";
  return e;
}

TEST(LogCommand, DescribesEachKindOfChange) {
  struct Case {
    ledgers::Entry e;
    const char* want;
  };
  ledgers::Entry on = entry("enable", "on");
  on.files = {"src/a.py"};
  // Copied from `on` to keep its file list; without files the summary would be the "already on"
  // one, whatever else is set.
  ledgers::Entry only = on;
  only.selection = "only";
  only.cases = ledgers::Count{12, 12};
  ledgers::Entry forced = on;
  forced.forced = true;
  ledgers::Entry forced_diffed = forced;
  forced_diffed.cases = ledgers::Count{3, 5};
  // Built afresh so that its file list is empty. The 1/1 count is set to show that it does not
  // reach the summary.
  ledgers::Entry already = entry("enable", "on");
  already.cases = ledgers::Count{1, 1};
  ledgers::Entry off = entry("disable", "off");
  off.files = {"a"};
  ledgers::Entry passed = entry("gate", "gate");
  passed.gate = ledgers::GateResult{true, 21, 21, {}, {}};
  passed.cases = ledgers::Count{12, 12};
  ledgers::Entry failed = entry("gate", "gate");
  failed.gate = ledgers::GateResult{false, 19, 21, {"fmt", "size"}, {}};
  // 20 of 21 passed and the missing one was skipped, so the gate still reads as passed, with the
  // skipped check named after the count.
  ledgers::Entry skipped = entry("gate", "gate");
  skipped.gate = ledgers::GateResult{true, 20, 21, {}, {"advisories"}};
  ledgers::Entry wire = entry("app wire", "wire");
  wire.routes = {"/a", "/b"};
  wire.skipped_gate = true;
  wire.cases = ledgers::Count{4, 5};
  ledgers::Entry lift = entry("app lift", "lift");
  lift.units = {"a"};
  // Without units the size is 0, which takes the plural wording, as any size but 1 does.
  ledgers::Entry lift_none = entry("app lift", "lift");
  const Case cases[] = {
      {on, "switched on"},
      {only, "switched on (--only), 12/12 cases match"},
      {forced, "switched on, FORCED, never diffed"},
      {forced_diffed, "switched on, FORCED, last diff 3/5"},
      {already, "switched on (it was already on)"},
      {off, "switched off"},
      {entry("disable", "off"), "switched off (it was not on)"},
      {entry("gate", "gate"), "gate"},
      {passed, "gate passed, 21/21 checks, 12/12 cases"},
      {failed, "gate FAILED (fmt, size), 19/21 checks"},
      {skipped, "gate passed, 20/21 checks (1 skipped: advisories)"},
      {wire, "wired to /a, /b, gate SKIPPED, replay 4/5"},
      {lift, "lifted to pure Rust (1 unit)"},
      {lift_none, "lifted to pure Rust (0 units)"},
      {entry("x", "renamed"), "renamed"},
  };
  // `EXPECT_EQ` lets the loop go on after a mismatch, so one run shows every row that fails.
  for (const Case& c : cases) {
    EXPECT_EQ(describe_entry_change(c.e), c.want);
  }
}

TEST(LogCommand, RendersEntriesAndTheUnreadableSentence) {
  ledgers::Log log;
  log.file = "/repo/rust/audit.jsonl";
  EXPECT_EQ(render_audit_log(log), "No changes logged yet in /repo/rust/audit.jsonl.\n");
  // Still no entries: both sentences must appear, the second with "line" and "was" for a count of
  // one.
  log.unreadable = 1;
  EXPECT_EQ(render_audit_log(log),
            "No changes logged yet in /repo/rust/audit.jsonl.\n"
            "1 line in /repo/rust/audit.jsonl could not be read and was skipped.\n");

  ledgers::Entry gate = entry("gate", "gate");
  gate.crate_dir = "rust/util";
  gate.gate = ledgers::GateResult{true, 21, 21, {}, {}};
  gate.cases = ledgers::Count{12, 12};
  ledgers::Entry on = entry("enable", "on");
  // Later than the `off` entry that follows it in the list. The expected text keeps the list's
  // order, which shows that rendering does not sort by time.
  on.time = "2026-01-31T09:07:12Z";
  on.crate_dir = "rust/util";
  on.files = {"src/util.py"};
  on.functions = {"parse", "format"};
  on.selection = "only";
  on.cases = ledgers::Count{12, 12};
  on.notes = {"forced: x"};
  // Forty digits, of which the output keeps the first twelve: 0123456789ab.
  on.commit = "0123456789abcdef0123456789abcdef01234567";
  ledgers::Entry off = entry("disable", "off");
  off.crate_dir = "rust/util";
  off.files = {"src/util.py"};
  off.functions = {"parse"};
  // Its `crate_dir` stays unset, so the expected line falls back to rust/app.
  ledgers::Entry lift = entry("app lift", "lift");
  lift.units = {"a", "b"};
  log.entries = {gate, on, off, lift};
  log.unreadable = 3;
  EXPECT_EQ(render_audit_log(log),
            "2026-01-31T09:05:00Z  gate  rust/util  gate passed, 21/21 checks, 12/12 cases\n"
            "    zelvane 5.1.1\n"
            "2026-01-31T09:07:12Z  enable  rust/util  switched on (--only), 12/12 cases match\n"
            "    in Rust: parse, format\n"
            "    note: forced: x\n"
            "    zelvane 5.1.1, commit 0123456789ab\n"
            "2026-01-31T09:05:00Z  disable  rust/util  switched off\n"
            "    back in the original: parse\n"
            "    zelvane 5.1.1\n"
            "2026-01-31T09:05:00Z  app lift  rust/app  lifted to pure Rust (2 units)\n"
            "    units: a, b\n"
            "    zelvane 5.1.1\n"
            "3 lines in /repo/rust/audit.jsonl could not be read and were skipped.\n");
}

}  // namespace
}  // namespace zelvane::switching
