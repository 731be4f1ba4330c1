/*
 * Checks the parts of the bench that need no driver: reading progress lines, the arithmetic of the
 * shown count, building rows from per-side timings or from a row file, and marking failing rows.
 * Inputs are written inline as JSON or text, and only the row file test touches the disk, in a
 * scratch directory. Errors are compared by their rendered text, so rewording a message in the
 * code means changing it here too.
 */
#include "harness/bench.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "json/read.h"
#include "json/write.h"
#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

// The order total, tax, round is what the row order is checked against. The root is just stored,
// so it need not exist.
model::Manifest ts_manifest(const fs::path& root) {
  model::Manifest manifest;
  manifest.root = root;
  manifest.crate_name = "cart-rs";
  manifest.exports = {{.name = "total", .file = "src/a/total.ts"},
                      {.name = "tax", .file = "src/b/tax.ts", .is_async = true},
                      {.name = "round", .file = "lib.ts"}};
  manifest.classes = {{.name = "Cart", .file = "src/a/cart.ts"}};
  return manifest;
}

// Folds names and case counts into one string such as "total=0;tax=0;", so that a single
// comparison covers order, presence and counts.
std::string row_names(const std::vector<BenchRow>& rows) {
  std::string out;
  for (const BenchRow& row : rows)
    out += row.fn + "=" + std::to_string(row.cases) + ";";
  return out;
}

TEST(BenchCount, ReadsOnlyAWholeLastLineOfTheDriversCount) {
  struct Case {
    std::string_view text;
    std::optional<std::pair<std::size_t, std::size_t>> seen;
  };
  const std::vector<Case> cases = {
      {"", std::nullopt},
      {"0/6\n", std::pair<std::size_t, std::size_t>{0, 6}},
      {"0/6\n4/6\n", std::pair<std::size_t, std::size_t>{4, 6}},
      // A line the driver is still writing is not read; the one before it is not either.
      {"0/6\n4/", std::nullopt},
      {"0/6\n4/6x\n", std::nullopt},
      {"garbage\n", std::nullopt},
  };
  // The input text is added to the message, since a failure would not otherwise tell which entry
  // of the table it came from.
  for (const Case& c : cases)
    EXPECT_EQ(last_bench_progress(c.text), c.seen) << c.text;
}

TEST(BenchCount, ASideRunCountsHalfOfEveryCase) {
  // One run that times both sides shows the driver's own count.
  EXPECT_EQ(BenchCount::shown_done(1, 0, 4, 6), 4u);
  // The original's side, half-way, then done; the port's side, half-way, then done.
  EXPECT_EQ(BenchCount::shown_done(2, 0, 3, 6), 1u);
  // (0 * 6 + 6) / 2 = 3: a finished first side is half of the whole.
  EXPECT_EQ(BenchCount::shown_done(2, 0, 6, 6), 3u);
  // (1 * 6 + 3) / 2 is 4 and not 4.5, as the division drops the remainder.
  EXPECT_EQ(BenchCount::shown_done(2, 1, 3, 6), 4u);
  EXPECT_EQ(BenchCount::shown_done(2, 1, 6, 6), 6u);
  // A driver that counts past its total never shows more than all of it.
  EXPECT_EQ(BenchCount::shown_done(2, 1, 9, 6), 6u);
  // A further run after both are finished, as when a driver is run again, gives (12 + 6) / 2 = 9,
  // which is capped at the total of 6.
  EXPECT_EQ(BenchCount::shown_done(2, 2, 6, 6), 6u);
}

TEST(BenchRowsFromSides, KeepsManifestOrderAndOnlyFunctionsBothSidesTimed) {
  const model::Manifest manifest = ts_manifest("/r");
  // Lists the names in another order than the manifest, so rows in JSON order would fail the
  // comparison.
  const json::Value original = json::parse(
      R"({"round": {"cases": 4, "ns": 10}, "tax": {"cases": -2, "ns": 8.0},
          "total": {"cases": 2.5, "ns": 30}, "Cart": {"cases": 1, "ns": 5}})");
  const json::Value rust = json::parse(
      R"({"total": {"ns": 15}, "tax": {"ns": 4}, "round": {"ns": "fast"}, "Cart": {"ns": 1}})");
  const std::vector<BenchRow> rows = bench_rows_from_sides(manifest, original, rust);
  // round's Rust figure is not a number and classes never get a row here; negative and
  // fractional counts become 0.
  EXPECT_EQ(row_names(rows), "total=0;tax=0;");
  // 30 / 15: the original's time over the port's.
  EXPECT_EQ(rows[0].speedup, 2.0);
  // Rows from the two sides start unmarked; failures are added separately by mark_failing_rows.
  EXPECT_FALSE(rows[0].failing);
  EXPECT_EQ(rows[1].original_ns, 8.0);
}

TEST(BenchRowsFromJson, ReadsRowsAndNamesWhatIsMissing) {
  // The first row has an unknown key and no `failing`, the second a class name and fractional
  // times, so leniency and defaults are covered together.
  const std::vector<BenchRow> rows = bench_rows_from_json(json::parse(
      R"([{"fn":"a","cases":2,"original_ns":10,"rust_ns":5,"speedup":2.0,"extra":1},
          {"fn":"class Cart","cases":1,"original_ns":1.5,"rust_ns":3,"speedup":0.5,
           "failing":true}])"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].fn, "a");
  EXPECT_FALSE(rows[0].failing);
  EXPECT_TRUE(rows[1].failing);
  EXPECT_EQ(rows[1].original_ns, 1.5);

  try {
    // Everything but `speedup` is present, so the error can name no other field.
    bench_rows_from_json(json::parse(R"([{"fn":"a","cases":2,"original_ns":1,"rust_ns":1}])"));
    FAIL() << "a row without speedup was read";
  } catch (const Error& e) {
    EXPECT_EQ(e.render(), "missing field `speedup`");
  }
}

TEST(BenchRows, AreReadFromTheDriverFileAndRefuseARepeatedKey) {
  ScratchDir scratch;
  write_file(scratch.path() / "bench.json",
             R"([{"fn":"a","cases":1,"original_ns":1,"rust_ns":1,"speedup":1,"fn":"b"}])");
  // FAIL() returns from the test, so reaching it means that nothing was thrown; the catch then
  // checks which error it was.
  try {
    read_bench_rows(scratch.path() / "bench.json");
    FAIL() << "a repeated key was read";
  } catch (const Error& e) {
    EXPECT_TRUE(e.render().starts_with("duplicate field `fn`")) << e.render();
  }
  try {
    read_bench_rows(scratch.path() / "none.json");
    FAIL() << "a missing file was read";
  } catch (const Error& e) {
    // Only the start is compared, because the text that follows comes from the operating system.
    EXPECT_TRUE(e.render().starts_with("reading " + (scratch.path() / "none.json").string()))
        << e.render();
  }
}

TEST(MarkFailingRows, MarksMissingAndShortFunctionsAndClasses) {
  // "unknown" appears in neither the counts nor the missing names and has to stay unmarked.
  std::vector<BenchRow> rows = {
      {.fn = "ok"}, {.fn = "short"}, {.fn = "gone"}, {.fn = "class Cart"}, {.fn = "unknown"}};
  // Each pair is passed, then total: 1 of 3 marks "short". The class is keyed "Cart", without the
  // prefix its row carries.
  const std::map<std::string, FunctionCount> counts = {
      {"ok", {3, 3}}, {"short", {1, 3}}, {"Cart", {0, 1}}};
  const std::vector<std::string> missing = {"gone"};
  mark_failing_rows(rows, counts, missing);
  std::string failing;
  for (const BenchRow& row : rows)
    if (row.failing) failing += row.fn + ";";
  EXPECT_EQ(failing, "short;gone;class Cart;");
}

}  // namespace
}  // namespace zelvane::harness
