/*
 * Checks the rows and advice that hot_rows produces from hand-built tables. Small builders make an
 * analysis with one unit, its exports and the statistics of a function, and single_row feeds them
 * through hot_rows for a table of one entry. Most tests use a root that does not exist; the
 * batching test writes a real source file, because finding a loop depends on the caller's source.
 * Advice is mostly compared as full text, so a change of wording in the code must be repeated
 * here.
 */
#include "profile/verdicts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::profile {
namespace {

namespace fs = std::filesystem;

// A root no file of the tests lives in: callers' sources are never found, so no loop is.
const fs::path kRoot = "/nonexistent/repo";

// One unit that owns two files. Its id equals the path of the first, which is the file the default
// key uses, so the unit is found through its file list.
model::Report analysis_with(model::UnitStatus status) {
  model::Report report;
  model::UnitReport unit;
  unit.id = "lib/text.py";
  unit.files = {"lib/text.py", "lib/helpers.py"};
  unit.status = status;
  report.units.push_back(unit);
  return report;
}

ExportsMap exports_of(const std::string& name, std::optional<std::string> note = std::nullopt) {
  model::ExportedFn function;
  function.name = name;
  function.line = 10;
  function.params = {model::Param{.name = "text"}, model::Param{.name = "sep"}};
  return {{"lib/text.py", {ExportedWithNote{function, note}}}};
}

FunctionKey key(std::string name, std::string path = "lib/text.py", uint32_t line = 10) {
  return FunctionKey{std::move(path), std::move(name), line};
}

std::vector<Hot> rows_of(const FunctionTable& table, double total,
                         const std::optional<model::Report>& analysis, const ExportsMap& exports,
                         Language language = Language::Python) {
  return hot_rows(table, total, kRoot, analysis, exports, language);
}

// The defaults describe an exported function in a ready unit and a 1000 ms run, so a test passes
// only what it varies.
Hot single_row(const FunctionStats& stats, const std::string& name = "slug",
               std::optional<model::Report> analysis = analysis_with(model::UnitStatus::Ready),
               const ExportsMap& exports = exports_of("slug"), double total = 1000,
               uint32_t line = 10) {
  FunctionTable table{{key(name, "lib/text.py", line), stats}};
  std::vector<Hot> rows = rows_of(table, total, analysis, exports);
  // Not fatal, since a fatal assertion cannot be used in a function that returns a value; the
  // empty row below avoids reading the front of an empty vector.
  EXPECT_EQ(rows.size(), 1u);
  return rows.empty() ? Hot{} : rows.front();
}

// Self time equals the total, so the check for work handed to a pool does not hold unless a test
// lowers it.
FunctionStats stats_of(double total_ms, std::optional<uint64_t> calls = std::nullopt) {
  FunctionStats stats;
  stats.total_ms = total_ms;
  stats.self_ms = total_ms;
  stats.calls = calls;
  return stats;
}

TEST(HotRows, SelectsRepositoryEntriesOfAtLeastOnePercent) {
  // In a run of 1000 ms the limit is 10 ms: 9.99 falls short, 10 is just enough, and the 500 ms
  // entry is dropped for its absolute path despite its large share.
  FunctionTable table{{key("under"), stats_of(9.99)},
                      {key("at", "lib/text.py", 11), stats_of(10)},
                      {key("outside", "/usr/lib/python3/json.py"), stats_of(500)}};
  std::vector<Hot> rows = rows_of(table, 1000, std::nullopt, {});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "at");
  EXPECT_DOUBLE_EQ(rows[0].total_pct, 1);
  EXPECT_FALSE(rows[0].unit.has_value());
  EXPECT_EQ(rows[0].advice, "Hot, outside the analyzed units.");
  // A run of zero length must give no rows instead of dividing by zero.
  EXPECT_TRUE(rows_of(table, 0, std::nullopt, {}).empty());
}

TEST(HotRows, FillsNumbersUnitExportAndTopFiveCallers) {
  FunctionStats stats = stats_of(400, 2000);
  // Callers c1 to c7 get 10 to 70 ms, so the five kept run from c7 down to c3, and c1 and c2 are
  // cut.
  for (int i = 1; i <= 7; ++i) {
    stats.callers[key("c" + std::to_string(i), "bench.py", i)] =
        CallerStats{static_cast<double>(i * 10), static_cast<uint64_t>(i)};
  }
  Hot row = single_row(stats);
  EXPECT_EQ(row.unit, "lib/text.py");
  EXPECT_TRUE(row.portable);
  EXPECT_TRUE(row.exported);
  EXPECT_EQ(row.params, (std::vector<std::string>{"text", "sep"}));
  EXPECT_EQ(row.calls, 2000u);
  // 400 ms are 400,000,000 ns, divided by 2000 calls.
  EXPECT_DOUBLE_EQ(*row.ns_per_call, 200000);
  ASSERT_EQ(row.callers.size(), 5u);
  EXPECT_EQ(row.callers[0].name, "c7");
  EXPECT_EQ(row.callers[4].name, "c3");
  EXPECT_EQ(row.callers[0].calls, 7u);
  EXPECT_EQ(row.callers[0].file, "bench.py");

  // A known count of zero stays in the row, but there is no time per call to derive from it.
  Hot no_calls = single_row(stats_of(400, 0));
  EXPECT_EQ(no_calls.calls, 0u);
  EXPECT_FALSE(no_calls.ns_per_call.has_value());
}

TEST(HotRows, ExportMatchPrefersNameAndLineThenName) {
  model::ExportedFn first{.name = "slug", .line = 3};
  model::ExportedFn second{.name = "slug", .line = 10};
  second.params = {model::Param{.name = "exact"}};
  first.params = {model::Param{.name = "first"}};
  ExportsMap exports{{"lib/text.py", {{first, std::nullopt}, {second, "why"}}}};
  Hot exact = single_row(stats_of(400), "slug", analysis_with(model::UnitStatus::Ready), exports);
  EXPECT_EQ(exact.params, std::vector<std::string>{"exact"});
  EXPECT_EQ(exact.js_only, "why");
  Hot by_name =
      single_row(stats_of(400), "slug", analysis_with(model::UnitStatus::Ready), exports, 1000, 40);
  EXPECT_EQ(by_name.params, std::vector<std::string>{"first"});
  EXPECT_FALSE(by_name.js_only.has_value());
}

// The defaults match those of single_row, so a case spells out only the fields that steer it to
// another verdict. An absent child_pct means the row must not have one either.
struct VerdictCase {
  const char* what;
  FunctionStats stats;
  std::string want;  // the advice
  std::optional<double> child_pct = std::nullopt;
  model::UnitStatus status = model::UnitStatus::Ready;
  bool exported = true;
  std::optional<std::string> note = std::nullopt;
  std::string name = "slug";
  uint32_t line = 10;
  double total = 1000;
};

// Takes the statistics by value and returns the changed copy, which lets a case adjust fields
// inside its initializer.
FunctionStats with(FunctionStats stats, auto&& change) {
  change(stats);
  return stats;
}

// The caller gets the same call count as the function, as if it made all the calls, while its time
// is given separately so that its share can be varied.
FunctionStats called_by(FunctionStats stats, const FunctionKey& caller, double ms) {
  stats.callers[caller] = CallerStats{ms, stats.calls};
  return stats;
}

const std::string kHotExported =
    "Hot and exported by `lib/text.py`: port it (`zelvane bridge /nonexistent/repo "
    "lib/text.py`), then check `zelvane bench`.";

// Several cases satisfy more than one condition on purpose, to fix which of them wins: a blocked
// unit with a bridge note, for instance, must report the unit. Others sit at a limit, such as a
// top caller with exactly 50 of 100 ms, where the sampled rule begins to hold.
TEST(HotRows, GivesTheFirstVerdictThatHolds) {
  // An ordinary function and a file's top level as callers; with the same cheap calls, the first
  // leads to porting both together and the second to the plain export advice.
  const FunctionKey bench = key("run_all", "bench.py", 5);
  const FunctionKey module = key("<module>", "bench.py", 1);
  const VerdictCase cases[] = {
      {"waiting beats child processes",
       with(stats_of(100), [](auto& s) { s.wait_ms = 60, s.child_all_ms = 40; }),
       "Hot, but 60% of its time is spent waiting (a sleep, a blocked read, a lock, a queue or a "
       "thread): porting will not shorten a wait. Look at what it waits for.",
       100},
      {"child processes and waits add up",
       with(stats_of(100), [](auto& s) { s.wait_ms = 30, s.child_all_ms = 25; }),
       "Hot, but 55% of its time waits on child processes. Porting code will not speed this up: "
       "keep one long-lived process open, batch the commands, or call the API directly.",
       55},
      {"a waiting share under 1 % is left out",
       with(stats_of(1000), [](auto& s) { s.child_all_ms = 5, s.wait_ms = 4; }), kHotExported},
      {"handing work to a pool",
       with(stats_of(100), [](auto& s) { s.parallel = true, s.self_ms = 49; }),
       "Hot, but most of its time is spent handing work to threads or a pool, and what runs "
       "there is not in this profile: profile the workers (a run of the function they call), or "
       "port what they call."},
      {"Python's module top level", stats_of(100),
       "The file's top level: nothing calls it and there is nothing to port. See the functions it "
       "calls.",
       std::nullopt, model::UnitStatus::Ready, true, std::nullopt, "<module>", 0},
      {"Node's module function at line 1", stats_of(100),
       "The file's top level: nothing calls it and there is nothing to port. See the functions it "
       "calls.",
       std::nullopt, model::UnitStatus::Ready, true, std::nullopt, "(anonymous) x", 1},
      {"an anonymous function below line 1 is not the top level", stats_of(100),
       "Hot inside `lib/text.py`: port the exported function that calls it, with it.", std::nullopt,
       model::UnitStatus::Ready, false, std::nullopt, "(anonymous)", 7},
      {"blocked unit wins over the bridge's note", stats_of(100),
       "Hot, but `lib/text.py` must stay in the source language (see `zelvane analyze`).",
       std::nullopt, model::UnitStatus::Blocked, true, "returns nothing"},
      {"the bridge keeps it", stats_of(100),
       "Hot, but `bridge` keeps `slug` in Python: returns nothing.", std::nullopt,
       model::UnitStatus::Caution, true, "returns nothing"},
      {"expensive calls", called_by(stats_of(10, 10), bench, 10),
       "Too little to call hot: 1% of a 1000 ms run. Profile a longer workload (loop it, or give "
       "it a bigger input) before porting `slug`; if it still stands out, `zelvane bridge "
       "/nonexistent/repo lib/text.py`."},
      {"zero calls", called_by(stats_of(100, 0), bench, 100), kHotExported},
      {"a run of 80 ms is too short whatever the share", called_by(stats_of(8, 1), bench, 8),
       "Too little to call hot: 10% of a 80 ms run. Profile a longer workload (loop it, or give "
       "it a bigger input) before porting `slug`; if it still stands out, `zelvane bridge "
       "/nonexistent/repo lib/text.py`.",
       std::nullopt, model::UnitStatus::Ready, true, std::nullopt, "slug", 10, 80},
      {"cheap calls from a function", called_by(stats_of(10, 1000), bench, 10),
       "Mostly called by `run_all` (bench.py:5, 1000 calls): port `run_all` together with `slug`, "
       "so one call into Rust does the whole loop.",
       std::nullopt, model::UnitStatus::Ready, true, std::nullopt, "slug", 10, 100},
      {"cheap calls from a file's top level", called_by(stats_of(10, 1000), module, 10),
       kHotExported, std::nullopt, model::UnitStatus::Ready, true, std::nullopt, "slug", 10, 100},
      {"sampled, top caller under half", called_by(stats_of(100), bench, 40), kHotExported},
      {"sampled, top caller at half", called_by(stats_of(100), bench, 50),
       "Mostly called by `run_all` (bench.py:5): port `run_all` together with `slug`, so one call "
       "into Rust does the whole loop."},
  };
  for (const VerdictCase& c : cases) {
    SCOPED_TRACE(c.what);
    ExportsMap exports = c.exported ? exports_of(c.name, c.note) : ExportsMap{};
    // Moves the export to the line of the case, so that it still matches by name and line rather
    // than by name alone.
    if (c.exported) exports["lib/text.py"][0].function.line = c.line;
    Hot row = single_row(c.stats, c.name, analysis_with(c.status), exports, c.total, c.line);
    EXPECT_EQ(row.advice, c.want);
    // Fatal, because the comparison below dereferences both values.
    ASSERT_EQ(row.child_pct.has_value(), c.child_pct.has_value());
    if (c.child_pct) {
      // The percentage comes from floating-point sums and divisions, so a tiny difference is
      // allowed.
      EXPECT_NEAR(*row.child_pct, *c.child_pct, 1e-9);
    }
    EXPECT_FALSE(row.batch.has_value());
  }
}

// Covers the batch advice, which needs a caller whose source shows the loop. At 10 ms over 1000
// calls the function costs 10,000 ns per call, under the limit for cheap calls.
TEST(HotRows, CheapCallsInACallersLoopAreBatched) {
  testing::ScratchDir scratch;
  // The space in the directory name forces the shell quoting that the expected command shows in
  // single quotes.
  const fs::path root = scratch.path() / "my repo";
  testing::write_file(root / "bench.py",
                      "def run_all(titles):\n    for title in titles:\n        slug(title, \"-\")\n"
                      "for t in [1, 2]:\n    slug(t, \"-\")\n");
  model::Report analysis = analysis_with(model::UnitStatus::Ready);
  // Builds the same row each time and varies only the caller, so differences in the advice come
  // from where the loop is. at(0) throws if the row was dropped, which fails the test.
  auto row_called_from = [&](const FunctionKey& caller) {
    FunctionStats stats = called_by(stats_of(10, 1000), caller, 10);
    FunctionTable table{{key("slug"), stats}};
    std::vector<Hot> rows =
        hot_rows(table, 100, root, analysis, exports_of("slug"), Language::Python);
    return rows.at(0);
  };
  Hot from_function = row_called_from(key("run_all", "bench.py", 1));
  // The name before the colon is the function, the one after it the parameter that receives the
  // loop's item, here the first argument.
  EXPECT_EQ(from_function.batch, "slug:text");
  EXPECT_EQ(
      from_function.advice,
      "Called in a loop by `run_all` (bench.py:1, 1000 calls): a call per item would cost "
      "more than the work. Batch it, keeping the items in Rust and using all cores: "
      "`zelvane bridge '" +
          root.string() +
          "' lib/text.py --batch slug:text`, then prepare "
          "the items once in a `SlugIndex` in port.rs. Better still, port `run_all` with it.");
  // The top level cannot be ported, so the advice has to end after the index sentence, without the
  // suggestion to port the caller too.
  Hot from_top = row_called_from(key("<module>", "bench.py", 4));
  EXPECT_EQ(from_top.batch, "slug:text");
  EXPECT_TRUE(from_top.advice.ends_with("in a `SlugIndex` in port.rs.")) << from_top.advice;
}

TEST(HotRows, CallsSuffixAndTopLevel) {
  EXPECT_EQ(calls_suffix(std::nullopt), "");
  EXPECT_EQ(calls_suffix(0), ", 0 calls");
  EXPECT_EQ(calls_suffix(12), ", 12 calls");
  EXPECT_TRUE(is_top_level("<module>", 40));
  EXPECT_TRUE(is_top_level("(anonymous)", 1));
  EXPECT_FALSE(is_top_level("(anonymous)", 7));
  EXPECT_FALSE(is_top_level("main", 1));
}

// An empty path is accepted as part of the repository. The drive path is refused on POSIX too,
// where it would be relative, because no such file exists under the root.
TEST(HotRows, RepositoryPaths) {
  EXPECT_TRUE(is_repository_path(kRoot, ""));
  EXPECT_TRUE(is_repository_path(kRoot, "lib/a.py"));
  EXPECT_FALSE(is_repository_path(kRoot, "/usr/lib/python3.11/json/decoder.py"));
  EXPECT_FALSE(is_repository_path(kRoot, "C:/repo/a.py"));
}

}  // namespace
}  // namespace zelvane::profile
