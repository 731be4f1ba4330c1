// The end of the loop on code no one here wrote: CPython's colorsys module, half ported through
// pyo3. The gate refuses the half port on the rows that name what is missing; `report` writes
// the measured card beside that gate, and refuses a recording that cannot be trusted;
// `enable --partial` switches on the one function whose recorded cases match, so the module's
// callers get it from Rust; the shadow module reports the function that differs; `disable`
// gives the module back byte for byte; and the audit log lists the gate and both switches.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "base/text.h"
#include "json/read.h"
#include "json/write.h"
#include "support/cargo_shim.h"
#include "support/colorsys_port.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// Drives the command-line binary as child processes over a scratch copy of a Python module and
// checks exit codes, printed text and the files left on disk. Each test has its own scratch repo
// and goes through bridge, record, writing the port and build in that order, since each step works
// on what the one before left in the crate folder. The first test then checks the report between
// the failed gate and the switch-on, because the report must show that gate and still say the port
// is off. The second compares the coverage figure in recorded-from.json before the switch-on,
// during it and after it.
bool lists(const json::Value& list, std::string_view name) {
  const json::Array& items = list.as_array();
  return std::any_of(items.begin(), items.end(),
                     [&](const json::Value& item) { return item.as_string() == name; });
}

// The measured card of the half port, after the gate it fails: the gate is in the report
// beside the cases the port matches, in REPORT.md, card.svg and report.json.
void expect_card_of_the_half_port(const fs::path& scratch, const fs::path& crate,
                                  const CargoForTests& cargo) {
  const BinaryRun report = run_zelvane({"report", crate.string(), "--min-ms", "5"}, cargo.options);
  // A failed ASSERT returns from this helper only; the calling test goes on with its next step.
  ASSERT_EQ(report.exit_code, 0) << report.err;
  // The needle includes "failed: ", so a gate row that says anything else counts as missing.
  const std::size_t gate_line = report.out.find("| Last gate | failed: ");
  ASSERT_NE(gate_line, std::string::npos) << report.out;
  // Cuts out the one table row, from its start up to the newline, so the next two checks cannot be
  // met or broken by text elsewhere in the report.
  const std::string gate_cell =
      report.out.substr(gate_line, report.out.find('\n', gate_line) - gate_line);
  EXPECT_NE(gate_cell.find("behavior"), std::string::npos) << gate_cell;
  EXPECT_EQ(gate_cell.find("earlier version"), std::string::npos) << gate_cell;
  const fs::path out = crate / "report";
  // Standard output is the text of REPORT.md followed by one closing line that names the two
  // files, so its start and its end are checked separately.
  EXPECT_TRUE(report.out.starts_with(read_file(out / "REPORT.md"))) << report.out;
  EXPECT_TRUE(report.out.ends_with("\nWrote " + (out / "REPORT.md").string() + " and " +
                                   (out / "card.svg").string() + "\n"));
  // The three rows form a single needle, which also fixes their order and that nothing stands
  // between them.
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
  // The caller runs `enable` only after this helper, so the switch must still read as off here.
  EXPECT_EQ(fields.at("enabled"), json::Value(false));
  EXPECT_EQ(fields.at("bench").as_array().size(), 2u);
  // Three cases with two matched leave 3 - 2 = 1 difference.
  EXPECT_EQ(fields.at("differences").as_array().size(), 1u);
  const std::string svg = read_file(out / "card.svg");
  EXPECT_TRUE(svg.starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1200\""));
  EXPECT_NE(svg.find("colorsys-loop: 2 of 3 recorded cases match, "), std::string::npos);
  // minidom raises on malformed XML, and the uncaught exception gives a nonzero exit code with the
  // parser's message in `err`.
  const BinaryRun well_formed = run_program("/usr/bin/env", {"python3", "-c",
                                                             "import sys, xml.dom.minidom; "
                                                             "xml.dom.minidom.parse(sys.argv[1])",
                                                             (out / "card.svg").string()});
  EXPECT_EQ(well_formed.exit_code, 0) << well_formed.err;

  // With `--json` the whole of standard output must parse as one document, and `--out` moves the
  // files out of the crate's own report folder.
  const BinaryRun as_json = run_zelvane({"report", crate.string(), "--min-ms", "1", "--json",
                                         "--out", (scratch / "elsewhere").string()},
                                        cargo.options);
  ASSERT_EQ(as_json.exit_code, 0) << as_json.err;
  EXPECT_EQ(json::parse(as_json.out).as_object().at("markdown"),
            json::Value((scratch / "elsewhere" / "REPORT.md").string()));
  EXPECT_TRUE(fs::exists(scratch / "elsewhere" / "card.svg"));
}

// The steps share one crate and their order matters: the report needs the gate before it, the byte
// comparison needs `disable` after `enable`, and the log is read last so that it holds all three
// entries.
TEST(ColorsysLoopCli, GateReportEnableShadowDisableAndLogOnAHalfPort) {
  ScratchDir scratch;
  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  const fs::path repo = scratch.path() / "colors";
  if (const std::optional<std::string> skip = copy_colorsys_module(repo)) GTEST_SKIP() << *skip;
  // Read before any command touches the module; the text is compared again after `disable`.
  const std::string original = read_file(repo / "colorsys.py");
  ASSERT_EQ(
      run_zelvane({"bridge", repo.string(), "colorsys.py", "--name", "colorsys-loop"}).exit_code,
      0);
  const fs::path crate = repo / "rust/colorsys-loop";
  write_file(scratch.path() / "in.jsonl", kColorsysInputs);
  // `--count 0` leaves the cases to the fixed inputs, so the later totals of 2 out of 3 do not
  // hang on generated ones.
  ASSERT_EQ(run_zelvane({"record", crate.string(), "--count", "0", "--inputs",
                         (scratch.path() / "in.jsonl").string()})
                .exit_code,
            0);
  // A recording with a case taken out is refused before anything is built or written.
  const std::string cases = read_file(crate / "cases.jsonl");
  // Drops the first line, the one up to and including the first newline.
  write_file(crate / "cases.jsonl", cases.substr(cases.find('\n') + 1));
  const BinaryRun edited = run_zelvane({"report", crate.string()}, cargo.options);
  // A refusal exits with 2, apart from the 1 that a failed gate gives below.
  EXPECT_EQ(edited.exit_code, 2);
  EXPECT_NE(edited.err.find("no report for a recording that cannot be trusted:\n"),
            std::string::npos)
      << edited.err;
  // Has to be checked here, since the later successful report creates this folder.
  EXPECT_FALSE(fs::exists(crate / "report"));
  // Puts the exact recording back; the following commands would otherwise work on the shortened
  // one.
  write_file(crate / "cases.jsonl", cases);
  write_file(crate / "src/port.rs", kColorsysPort);
  const BinaryRun zero = run_zelvane({"report", crate.string(), "--min-ms", "0"});
  EXPECT_EQ(zero.err, "error: `--min-ms` must be at least 1\n");
  const BinaryRun build = run_zelvane({"build", crate.string()}, cargo.options);
  ASSERT_EQ(build.exit_code, 0) << build.err;

  const BinaryRun gate =
      run_zelvane({"gate", crate.string(), "--json", "--held-out-cases", "0"}, cargo.options);
  // A failed gate still prints its full JSON, so the report can be parsed despite the exit code.
  EXPECT_EQ(gate.exit_code, 1) << gate.err;
  const json::Value report = json::parse(gate.out);
  EXPECT_EQ(report.as_object().at("passed"), json::Value(false));
  EXPECT_TRUE(lists(report.as_object().at("failed"), "ported")) << gate.out;
  EXPECT_TRUE(lists(report.as_object().at("failed"), "behavior")) << gate.out;

  expect_card_of_the_half_port(scratch.path(), crate, cargo);

  const BinaryRun enable = run_zelvane({"enable", crate.string(), "--partial"}, cargo.options);
  ASSERT_EQ(enable.exit_code, 0) << enable.err;
  BinaryOptions in_repo;
  // With `-c`, Python searches the current folder first, so `import colorsys` finds the repo's
  // copy rather than the standard library's.
  in_repo.cwd = repo;
  // `inspect.isbuiltin` is true for a natively compiled function and false for one written in
  // Python, so the two flags show which side answers for each function.
  const std::vector<std::string> caller = {
      "python3", "-c",
      "import colorsys, inspect\n"
      "print(colorsys.rgb_to_yiq(0.2, 0.4, 0.6), inspect.isbuiltin(colorsys.rgb_to_yiq),\n"
      "      inspect.isbuiltin(colorsys.yiq_to_rgb))"};
  const BinaryRun callers = run_program("/usr/bin/env", caller, in_repo);
  BinaryOptions old = in_repo;
  // The module file stays switched on; only this variable differs between the two runs, and it
  // sends the call back to the Python code.
  old.env["ZELVANE_MODE"] = "old";
  const BinaryRun originals = run_program("/usr/bin/env", caller, old);
  EXPECT_TRUE(callers.out.ends_with(" True False\n")) << callers.out << callers.err;
  EXPECT_TRUE(originals.out.ends_with(" False False\n")) << originals.out << originals.err;
  // Compares the output up to the first closing parenthesis, which is the result tuple without the
  // flags that differ. Python prints floats so that they read back exactly, so equal text means
  // equal numbers.
  EXPECT_EQ(callers.out.substr(0, callers.out.find(')')),
            originals.out.substr(0, originals.out.find(')')));

  const BinaryRun disable = run_zelvane({"disable", crate.string()});
  ASSERT_EQ(disable.exit_code, 0) << disable.err;
  EXPECT_EQ(read_file(repo / "colorsys.py"), original);

  const fs::path module = scratch.path() / "app" / "colorsys_shadow.py";
  const BinaryRun shadow = run_zelvane({"shadow", crate.string(), "--out", module.string()});
  ASSERT_EQ(shadow.exit_code, 0) << shadow.err;
  BinaryOptions in_app;
  in_app.cwd = module.parent_path();
  // Python evaluates arguments from left to right, so the call is already counted when `stats` is
  // read. The one call goes to the function that differs, which gives 1 call and 1 mismatch.
  const BinaryRun shadowed =
      run_program("/usr/bin/env",
                  {"python3", "-c",
                   "import colorsys_shadow as colorsys\n"
                   "print(colorsys.yiq_to_rgb(0.9, 0.6, 0.6), colorsys.stats)"},
                  in_app);
  // A mismatch is only reported on standard error; the call still returns and the process ends
  // normally.
  EXPECT_EQ(shadowed.exit_code, 0) << shadowed.err;
  EXPECT_TRUE(shadowed.out.ends_with("{'calls': 1, 'mismatches': 1}\n")) << shadowed.out;
  EXPECT_TRUE(shadowed.err.starts_with("[zelvane] mismatch in yiq_to_rgb ")) << shadowed.err;

  const BinaryRun log = run_zelvane({"log", repo.string(), "--json"});
  ASSERT_EQ(log.exit_code, 0) << log.err;
  const json::Value entries = json::parse(log.out);
  std::vector<std::string> commands;
  for (const json::Value& entry : entries.as_object().at("entries").as_array())
    commands.push_back(entry.as_object().at("command").as_string());
  // The exact list also shows that the record, build, report and shadow runs left no entry.
  EXPECT_EQ(commands, (std::vector<std::string>{"gate", "enable", "disable"})) << log.out;
}

// The block `enable` writes into colorsys.py is not colorsys's code: recording the switched-on
// module measures the same lines as before, and the figure stays right after `disable`.
TEST(ColorsysLoopCli, SwitchedOnModuleRecordsTheSameCoverage) {
  ScratchDir scratch;
  CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  const fs::path repo = scratch.path() / "colors";
  if (const std::optional<std::string> skip = copy_colorsys_module(repo)) GTEST_SKIP() << *skip;
  ASSERT_EQ(
      run_zelvane({"bridge", repo.string(), "colorsys.py", "--name", "colorsys-cover"}).exit_code,
      0);
  const fs::path crate = repo / "rust/colorsys-cover";
  write_file(scratch.path() / "in.jsonl", kColorsysInputs);
  // Kept as one list so that both recordings run with identical arguments and only the module's
  // state differs.
  const std::vector<std::string> record = {
      "record", crate.string(), "--count", "0", "--inputs", (scratch.path() / "in.jsonl").string()};
  const BinaryRun before = run_zelvane(record);
  ASSERT_EQ(before.exit_code, 0) << before.err;
  // Reads the file anew on each call, and returns by value, so the result does not point into the
  // parsed document that ends with the statement.
  const auto coverage = [&] {
    return json::parse(read_file(crate / "recorded-from.json")).as_object().at("coverage");
  };
  const json::Value measured = coverage();
  // Without this, two empty measurements would compare equal and the test would show nothing.
  ASSERT_GT(measured.as_object().at("lines").as_u64(), 0U);

  write_file(crate / "src/port.rs", kColorsysPort);
  ASSERT_EQ(run_zelvane({"build", crate.string()}, cargo.options).exit_code, 0);
  const BinaryRun enable = run_zelvane({"enable", crate.string(), "--partial"}, cargo.options);
  ASSERT_EQ(enable.exit_code, 0) << enable.err;
  // Makes sure the added block really is in the module before it is recorded again.
  ASSERT_NE(read_file(repo / "colorsys.py").find(">>> zelvane: colorsys-cover is on."),
            std::string::npos);

  const BinaryRun switched_on = run_zelvane(record);
  ASSERT_EQ(switched_on.exit_code, 0) << switched_on.err;
  EXPECT_EQ(coverage(), measured) << json::to_string(coverage());
  // Returns everything from the marker to the end of the output, or an empty string without it,
  // because `substr` throws when given `npos`.
  const auto coverage_line = [](const std::string& out) {
    const std::size_t at = out.find("Coverage: ");
    return at == std::string::npos ? std::string() : out.substr(at);
  };
  EXPECT_EQ(coverage_line(switched_on.out), coverage_line(before.out));

  ASSERT_EQ(run_zelvane({"disable", crate.string()}).exit_code, 0);
  EXPECT_EQ(coverage(), measured);
}

}  // namespace
}  // namespace zelvane::testing
