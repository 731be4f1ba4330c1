/*
 * Runs one fixed set of fallback records through classify_fallbacks three times, changing only
 * whether refusals count and which obligation ids are open. The registry is built from a small
 * ledger of two flags, so the differences between the runs come from those two arguments alone.
 */
#include "obligations/standing/fallbacks/classify.h"

#include <gtest/gtest.h>

#include "obligations/evidence/fallback_lines.h"
#include "obligations/ledger.h"

namespace zelvane::obligations::standing {
namespace {

// A ledger that declares the flags --out and --dry and no command; no recorded case.
Ledger flags_ledger() {
  Ledger ledger;
  ledger.language = Language::Python;
  ledger.families = {{Family::Command, Completeness::NoneFound, 0, {}, {}},
                     {Family::Flag, Completeness::Enumerated, 2, {}, {}}};
  // Each id here is what the open ids and the expected covers must spell exactly.
  ledger.obligations = {{"flag:t.py#--dry", Family::Flag, "--dry", "t.py:3", {}, {}},
                        {"flag:t.py#--out", Family::Flag, "--out", "t.py:2", {}, {}}};
  return ledger;
}

TEST(ClassifyFallbacks, VerdictsInOrderAndCoversOnlyForOpenIds) {
  const Ledger ledger = flags_ledger();
  const evidence::RecordedCaseSources sources;
  const evidence::FallbackRegistry registry = evidence::fallback_registry("/", ledger, sources);
  // In order: a success using both flags, a success using neither, a failure with status 1 that
  // uses a declared flag, and a skipped entry without a status. Later checks refer to them by
  // index.
  const std::vector<FallbackRecord> records = {
      {CliEntry{{"--out", "x", "--dry"}, false, {}}, 0},
      {CliEntry{{"plain"}, false, {}}, 0},
      {CliEntry{{"--out", "y"}, false, {}}, 1},
      {SkippedEntry{9, "0123456789abcdef"}, {}},
  };

  // The empty braces are the open ids, so no covers are worked out.
  const std::vector<ClassifiedFallback> judged =
      classify_fallbacks(registry, sources, ledger, {}, records, true);
  // Stops the test before the indexing below could run past the end.
  ASSERT_EQ(judged.size(), records.size());
  EXPECT_EQ(judged[0].id, evidence::fallback_entry_id(records[0].entry));
  const auto* explained = std::get_if<FallbackExplained>(&judged[0].verdict);
  ASSERT_NE(explained, nullptr);
  EXPECT_TRUE(explained->covers.empty());
  EXPECT_TRUE(std::holds_alternative<FallbackOutside>(judged[1].verdict));
  EXPECT_TRUE(std::holds_alternative<FallbackRefused>(judged[2].verdict));
  // A skipped entry has no status to refuse and no line to explain, so it ends up outside even
  // with refusals counted.
  EXPECT_TRUE(std::holds_alternative<FallbackOutside>(judged[3].verdict));

  // Refusals not counted: the failed line is judged by its invocation alone.
  const std::vector<ClassifiedFallback> standing_view =
      classify_fallbacks(registry, sources, ledger, {}, records, false);
  EXPECT_TRUE(std::holds_alternative<FallbackExplained>(standing_view[2].verdict));

  // With open ids, the explained lines cover those they exercise, sorted, once each.
  const std::vector<ClassifiedFallback> open = classify_fallbacks(
      registry, sources, ledger, {"flag:t.py#--out", "flag:t.py#--dry"}, records, true);
  // The line gives --out before --dry, yet the ids come back sorted, with --dry first.
  EXPECT_EQ(std::get<FallbackExplained>(open[0].verdict).covers,
            (std::vector<std::string>{"flag:t.py#--dry", "flag:t.py#--out"}));
  // `--out y` uses an open flag, but its failure is judged first, and a refused verdict has no
  // covers to fill.
  EXPECT_TRUE(std::holds_alternative<FallbackRefused>(open[2].verdict));
}

}  // namespace
}  // namespace zelvane::obligations::standing
