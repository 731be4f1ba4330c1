// `zelvane report` seen from outside, on npm's camelcase ported through napi. The card of a
// partly right port, and the refusal of a recording that cannot be trusted, are in the colorsys
// loop (colorsys_loop_cli_test.cpp), which already builds and gates that port.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "base/text.h"
#include "json/read.h"
#include "support/camelcase_port.h"
#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// npm's camelcase is one function assigned to `module.exports`: its recorded cases are timed and
// reported as those of the module's `default` export.
TEST(ReportCli, BenchAndReportTimeACommonJsModuleThatIsOneFunction) {
  if (!find_program("node")) GTEST_SKIP() << "node is not installed";
  ScratchDir scratch;
  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  const fs::path repo = scratch.path() / "camelcase";
  fs::copy(source_path("tests/fixtures/camelcase"), repo, fs::copy_options::recursive);
  ASSERT_EQ(
      run_zelvane({"bridge", repo.string(), "index.js", "--kind", "napi", "--name", "camelcase-rs"})
          .exit_code,
      0);
  const fs::path crate = repo / "rust/camelcase-rs";
  write_file(scratch.path() / "in.jsonl", kCamelcaseInputs);
  const BinaryRun record = run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                                        (scratch.path() / "in.jsonl").string()});
  ASSERT_EQ(record.exit_code, 0) << record.err;
  // The port notes, once in each process that loads it, that process's last argument in the
  // file CAMELCASE_DRIVERS names: how many driver runs the report makes.
  std::string port(kCamelcasePort);
  const std::string_view signature =
      "pub fn default(input: serde_json::Value, options: serde_json::Value) -> Result<String, "
      "String> {\n";
  ASSERT_NE(port.find(signature), std::string::npos);
  port.insert(port.find(signature) + signature.size(), "    note_driver();\n");
  port += R"(
fn note_driver() {
    static NOTED: std::sync::Once = std::sync::Once::new();
    NOTED.call_once(|| {
        use std::io::Write;
        let Some(path) = std::env::var_os("CAMELCASE_DRIVERS") else {
            return;
        };
        let last = std::env::args().last().unwrap_or_default();
        if let Ok(mut file) = std::fs::OpenOptions::new().create(true).append(true).open(path) {
            let _ = writeln!(file, "{last}");
        }
    });
}
)";
  write_file(crate / "src/port.rs", port);
  ASSERT_EQ(run_zelvane({"refresh", crate.string()}).exit_code, 0);
  const BinaryRun build = run_zelvane({"build", crate.string()}, cargo.options);
  ASSERT_EQ(build.exit_code, 0) << build.err;

  const BinaryRun bench =
      run_zelvane({"bench", crate.string(), "--min-ms", "2", "--json"}, cargo.options);
  ASSERT_EQ(bench.exit_code, 0) << bench.err;
  EXPECT_EQ(bench.out.find("Nothing to compare"), std::string::npos) << bench.out;
  const json::Value rows = json::parse(bench.out);
  ASSERT_EQ(rows.as_array().size(), 1u) << bench.out;
  EXPECT_EQ(rows.as_array()[0].as_object().at("fn"), json::Value("default"));
  EXPECT_EQ(rows.as_array()[0].as_object().at("cases"), json::Value(5));

  BinaryOptions noting = cargo.options;
  const fs::path drivers = scratch.path() / "drivers.txt";
  noting.env["CAMELCASE_DRIVERS"] = drivers.string();
  const BinaryRun report = run_zelvane({"report", crate.string(), "--min-ms", "2"}, noting);
  ASSERT_EQ(report.exit_code, 0) << report.err;
  EXPECT_EQ(report.out.find("record cases that do not throw first"), std::string::npos)
      << report.out;
  // One replay, whose mismatches also mark the functions the bench leaves out, and one timing
  // run: the recorded cases are not replayed a second time for the bench.
  const std::string runs = read_file(drivers);
  EXPECT_EQ(std::count(runs.begin(), runs.end(), '\n'), 2) << runs;
  const json::Value card = json::parse(read_file(crate / "report/report.json"));
  ASSERT_EQ(card.as_object().at("bench").as_array().size(), 1u) << report.out;
}

}  // namespace
}  // namespace zelvane::testing
