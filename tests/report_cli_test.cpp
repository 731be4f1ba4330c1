// `zelvane report` seen from outside, on Python's colorsys module ported through pyo3: the
// measured card, REPORT.md and report.json, and the refusal of a recording that cannot be trusted.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "base/text.h"
#include "json/read.h"
#include "support/camelcase_port.h"
#include "support/cargo_shim.h"
#include "support/colorsys_port.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

TEST(ReportCli, WritesTheMeasuredCardOfAPartlyRightPort) {
  ScratchDir scratch;
  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  const fs::path repo = scratch.path() / "py";
  if (const std::optional<std::string> skip = copy_colorsys_module(repo)) GTEST_SKIP() << *skip;
  ASSERT_EQ(
      run_zelvane({"bridge", repo.string(), "colorsys.py", "--name", "colorsys-report"}).exit_code,
      0);
  const fs::path crate = repo / "rust/colorsys-report";
  write_file(scratch.path() / "in.jsonl", kColorsysInputs);

  ASSERT_EQ(run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                         (scratch.path() / "in.jsonl").string()})
                .exit_code,
            0);
  const std::string cases = read_file(crate / "cases.jsonl");
  write_file(crate / "cases.jsonl", cases.substr(cases.find('\n') + 1));
  const BinaryRun edited = run_zelvane({"report", crate.string()}, cargo.options);
  EXPECT_EQ(edited.exit_code, 2);
  EXPECT_NE(edited.err.find("no report for a recording that cannot be trusted:\n"),
            std::string::npos)
      << edited.err;
  EXPECT_FALSE(fs::exists(crate / "report"));
  write_file(crate / "cases.jsonl", cases);
  write_file(crate / "src/port.rs", kColorsysPort);
  const BinaryRun zero = run_zelvane({"report", crate.string(), "--min-ms", "0"});
  EXPECT_EQ(zero.err, "error: `--min-ms` must be at least 1\n");

  // The gate this port fails is in the report, beside the cases it matches.
  const BinaryRun gate =
      run_zelvane({"gate", crate.string(), "--held-out-cases", "0"}, cargo.options);
  EXPECT_EQ(gate.exit_code, 1) << gate.out << gate.err;

  const BinaryRun report = run_zelvane({"report", crate.string(), "--min-ms", "5"}, cargo.options);
  ASSERT_EQ(report.exit_code, 0) << report.err;
  const std::size_t gate_line = report.out.find("| Last gate | failed: ");
  ASSERT_NE(gate_line, std::string::npos) << report.out;
  const std::string gate_cell =
      report.out.substr(gate_line, report.out.find('\n', gate_line) - gate_line);
  EXPECT_NE(gate_cell.find("behavior"), std::string::npos) << gate_cell;
  EXPECT_EQ(gate_cell.find("earlier version"), std::string::npos) << gate_cell;
  const fs::path out = crate / "report";
  EXPECT_TRUE(report.out.starts_with(read_file(out / "REPORT.md"))) << report.out;
  EXPECT_TRUE(report.out.ends_with("\nWrote " + (out / "REPORT.md").string() + " and " +
                                   (out / "card.svg").string() + "\n"));
  EXPECT_NE(report.out.find("| Unit | `colorsys.py` (Python) |\n| Comparison | exact |\n"
                            "| Recorded cases matched | 2 / 3 |\n"),
            std::string::npos)
      << report.out;
  EXPECT_NE(report.out.find("| Switched on | off |\n"), std::string::npos);
  EXPECT_NE(report.out.find("| `yiq_to_rgb` | 1 | "), std::string::npos);
  EXPECT_NE(report.out.find("| left out: cases do not match |\n"), std::string::npos);
  EXPECT_NE(report.out.find("### Remaining differences\n"), std::string::npos);

  const json::Value card = json::parse(read_file(out / "report.json"));
  const json::Object& fields = card.as_object();
  EXPECT_EQ(fields.at("schema"), json::Value("zelvane/report@1"));
  EXPECT_EQ(fields.at("language_id"), json::Value("python"));
  EXPECT_EQ(fields.at("cases"), json::Value(3));
  EXPECT_EQ(fields.at("matched"), json::Value(2));
  EXPECT_EQ(fields.at("enabled"), json::Value(false));
  EXPECT_EQ(fields.at("bench").as_array().size(), 2u);
  EXPECT_EQ(fields.at("differences").as_array().size(), 1u);
  const std::string svg = read_file(out / "card.svg");
  EXPECT_TRUE(svg.starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1200\""));
  EXPECT_NE(svg.find("colorsys-report: 2 of 3 recorded cases match, "), std::string::npos);
  const BinaryRun well_formed = run_program("/usr/bin/env", {"python3", "-c",
                                                             "import sys, xml.dom.minidom; "
                                                             "xml.dom.minidom.parse(sys.argv[1])",
                                                             (out / "card.svg").string()});
  EXPECT_EQ(well_formed.exit_code, 0) << well_formed.err;

  const BinaryRun as_json = run_zelvane({"report", crate.string(), "--min-ms", "1", "--json",
                                         "--out", (scratch.path() / "elsewhere").string()},
                                        cargo.options);
  ASSERT_EQ(as_json.exit_code, 0) << as_json.err;
  EXPECT_EQ(json::parse(as_json.out).as_object().at("markdown"),
            json::Value((scratch.path() / "elsewhere" / "REPORT.md").string()));
  EXPECT_TRUE(fs::exists(scratch.path() / "elsewhere" / "card.svg"));
}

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
