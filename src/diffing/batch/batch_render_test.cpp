/*
 * Checks the generated batch test in two ways: by searching its text for telling pieces, and by
 * compiling it with cargo and running it against a small port. The scale inputs and spec are
 * shared, so the counts seen in the text must agree with those in the report of the real run. The
 * cargo test first expects a clean pass, then breaks the port and expects exactly one mismatch.
 */
#include "diffing/batch/batch_render.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "diffing/batch/batch_helpers.h"
#include "json/read.h"
#include "json/write.h"
#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::diffing {
namespace {

namespace fs = std::filesystem;
using testing::BinaryRun;
using testing::cargo_for_tests;
using testing::CargoForTests;
using testing::read_file;
using testing::run_shell;
using testing::ScratchDir;
using testing::write_file;

// Parses each text into one record, in the order given; the position in the list is what a known
// difference is later reported by.
std::vector<json::Value> lines(std::initializer_list<const char*> texts) {
  std::vector<json::Value> out;
  for (const char* text : texts)
    out.push_back(json::parse(text));
  return out;
}

// scale(x, factor) -> x * factor, batched over x; fails on a negative x.
BatchCheckInputs scale_inputs() {
  BatchCheckInputs inputs;
  inputs.crate_lib = "batch_render_scale_rs";
  inputs.language = Language::Python;
  // Five of the eight are rendered. The first, second and fifth share factor 2, the third has
  // factor 10, and the fourth fails and runs alone. The sixth names another function, the seventh
  // has a string for an f64, and the last lacks its factor.
  inputs.cases = lines({
      R"({"fn":"scale","args":[1, 2],"ok":2.0})",
      R"({"fn":"scale","args":[3],"kwargs":{"factor":2.0},"ok":6.0})",
      R"({"fn":"scale","args":[1.5, 10],"ok":15.0})",
      R"({"fn":"scale","args":[-1, 2],"error":"ValueError: negative"})",
      R"({"fn":"scale","args":[4, 2],"ok":8.5})",
      R"({"fn":"other","args":[1, 2],"ok":2.0})",
      R"({"fn":"scale","args":["x", 2],"ok":2.0})",
      R"({"fn":"scale","args":[5],"ok":2.0})",
  });
  // The original's 8.5 for (4, 2) is a known difference: the port's 8.0 is accepted.
  inputs.known_diffs = lines({R"({"fn":"scale","args":[4, 2],"actual":{"ok":8.0}})"});
  return inputs;
}

BatchTestSpec scale_spec() {
  BatchTestSpec spec;
  spec.function = "scale";
  spec.index = "ScaleIndex";
  spec.item_type = "f64";
  spec.item_position = 0;
  spec.params = {{"x", "f64"}, {"factor", "f64"}};
  spec.result_type = "f64";
  spec.index_has_rank = true;
  // Lets the second record find its factor among the keywords. The names equal the Rust names
  // here, so the fallback would find it too.
  spec.recorded_params = std::vector<std::string>{"x", "factor"};
  return spec;
}

TEST(BatchRender, GroupsCasesByTheirOtherArgumentsAndSetsTheFlags) {
  RenderedBatchTest test = render_batch_cases(scale_inputs(), scale_spec(), "0_scale.json");
  EXPECT_EQ(test.name, "scale_batch_index");
  // Plain f64 arguments and results need no JSON helpers, while the one failing case is enough to
  // need the error helpers.
  EXPECT_FALSE(test.needs_json_helpers);
  EXPECT_TRUE(test.needs_rank_helpers);
  EXPECT_TRUE(test.needs_error_helpers);
  // factor 2 (recorded as 2 and 2.0: one key) and factor 10 make two groups; the failing case
  // runs alone. Cases of another function, of an unfitting value or a missing argument are out.
  EXPECT_NE(test.text.find("(\"groups\", 3.to_string())"), std::string::npos);
  // The total is 3 + 1 grouped cases plus 1 single.
  EXPECT_NE(test.text.find("let cases: usize = 5 - skipped;"), std::string::npos);
  EXPECT_NE(test.text.find("error_matches_typed(\"python\", &err, \"ValueError\")"),
            std::string::npos);
  // The 0 is the position of the only known difference; the generated code records it when 8.0 is
  // what matched.
  EXPECT_NE(test.text.find("used_known.push(0);"), std::string::npos);
  // Shows that the record with the string argument left no trace, and that the parameter name is
  // not quoted anywhere either.
  EXPECT_EQ(test.text.find("\"x\""), std::string::npos);
}

TEST(BatchRender, WithoutRankOrOtherArguments) {
  BatchCheckInputs inputs;
  inputs.crate_lib = "c";
  inputs.language = Language::Ts;
  inputs.cases = lines({R"({"fn":"neg","args":[1],"ok":-1})"});
  BatchTestSpec spec;
  spec.function = "neg";
  spec.index = "NegIndex";
  spec.item_type = "i64";
  // The item is the only parameter, so the tuple of other arguments is empty and `run` and `rank`
  // get none. That is why the checks below look for `Ok(())` and `index.rank(min)`.
  spec.params = {{"x", "i64"}};
  spec.result_type = "i64";
  spec.index_has_rank = true;  // i64 results: rank is checked
  std::string text = render_batch_cases(inputs, spec, "r.json").text;
  EXPECT_NE(text.find("Ok(()) => {"), std::string::npos);
  EXPECT_NE(text.find("index.run()"), std::string::npos);
  EXPECT_NE(text.find("index.rank(min)"), std::string::npos);

  // Only the result type changes; `index_has_rank` stays true, so the missing rank code is due to
  // the type alone.
  spec.result_type = "String";
  const RenderedBatchTest plain = render_batch_cases(inputs, spec, "r.json");
  text = plain.text;
  EXPECT_FALSE(plain.needs_rank_helpers);
  EXPECT_EQ(text.find("rank_mins"), std::string::npos);
  // The counter is still declared, but without `mut`, as nothing updates it when rank is off.
  EXPECT_NE(text.find("let rank_checks: usize = 0;"), std::string::npos);
}

// The rendered test built against a port: it passes on a right index and reports the cases a
// wrong one gets wrong.
TEST(BatchRenderCargo, RunsAgainstAPortAndReportsMismatches) {
  ScratchDir scratch;
  const CargoForTests cargo = cargo_for_tests(scratch.path());
  // Skips with the stated reason where cargo cannot be used, instead of failing.
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  const RenderedBatchTest test = render_batch_cases(scale_inputs(), scale_spec(), "0_scale.json");
  const fs::path crate = scratch.path() / "crate";
  write_file(crate / "Cargo.toml",
             "[package]\nname = \"batch-render-scale-rs\"\nversion = \"0.1.0\"\n"
             "edition = \"2024\"\nrust-version = \"1.97\"\n\n[dependencies]\n"
             "serde = { version = \"1\", features = [\"derive\"] }\n"
             "serde_json = { version = \"1\", features = [\"preserve_order\"] }\n");
  write_file(crate / "src/lib.rs", "//! A tiny port with a batch index.\npub mod port;\n");
  // The helper blocks are chosen from the flags of the rendered test. A flag that was not raised
  // would show up here as a compile error.
  write_file(crate / "tests/zelvane_batch.rs",
             batch_test_helpers(
                 {.errors = test.needs_error_helpers,
                  .rank = test.needs_rank_helpers,
                  .json = test.needs_json_helpers ? JsonHelpers::Plain : JsonHelpers::None}) +
                 "\n" + test.text);
  const std::string port =
      read_file(fs::path(ZELVANE_SOURCE_DIR) / "src/diffing/testdata/batch_port/port.rs");
  testing::BinaryOptions options = cargo.options;
  options.cwd = crate;
  // The folder the generated test writes its report to; the file name was fixed at rendering.
  options.env["ZELVANE_BATCH_OUT_DIR"] = scratch.path().string();

  write_file(crate / "src/port.rs", port);
  // Clippy runs first with warnings as errors, and `&&` lets the tests start only if the generated
  // code passes it.
  BinaryRun run =
      run_shell("cargo clippy -q --all-targets -- -D warnings && cargo test -q", options);
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  json::Value report = json::parse(read_file(scratch.path() / "0_scale.json"));
  // Five cases in three index runs, with known difference 0 used because the port gives 8.0 for
  // (4, 2).
  EXPECT_EQ(json::to_string(report),
            R"({"function":"scale","index":"ScaleIndex","groups":3,"cases":5,"passed":5,)"
            R"("failed":0,"rank_checks":6,"rank_passed":6,"rank_failed":0,"mismatches":[],)"
            R"("used_known_diffs":[0]})");

  // A batch path that adds one to every result of factor 10.
  std::string wrong = port;
  // "x * factor" is 10 characters long, hence the count. The text must occur in the port file:
  // otherwise `find` returns `npos` and `replace` throws.
  wrong.replace(wrong.find("x * factor"), 10,
                "x * factor + if factor == 10.0 { 1.0 } else { 0.0 }");
  write_file(crate / "src/port.rs", wrong);
  run = run_shell("cargo test -q", options);
  // Only 1.5 with factor 10 is hit: 15.0 becomes 16.0, so 4 of 5 cases match. Factor 10 is group
  // 1, the second in key order.
  EXPECT_NE(run.exit_code, 0);
  EXPECT_NE(run.out.find("ScaleIndex batch index mismatch: 4/5 cases matched (1 failed)"),
            std::string::npos)
      << run.out;
  report = json::parse(read_file(scratch.path() / "0_scale.json"));
  EXPECT_EQ(json::to_string(*report.find("mismatches")),
            R"([{"fn":"scale","index":"ScaleIndex","group":1,"item":"1.5","other_args":"10",)"
            R"("expected":"15.0","actual":"16.0"}])");
}

}  // namespace
}  // namespace zelvane::diffing
