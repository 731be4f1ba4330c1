// `zelvane app replay` of a server recording through the binary, on a Flask application recorded
// with `app record --http`: the application passes against its own recording, a second app that
// changes one route's answer fails exactly that case with its located difference, `--json` prints
// the outcome's keys in order, and drift tells the port's regression and the documented request
// that was never recorded.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "json/read.h"
#include "json/value.h"
#include "support/file_tree.h"
#include "support/json_keys.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = ZELVANE_SOURCE_DIR;

TEST(AppReplayHttpCli, FlaskAppPassesAndAChangedRouteFailsItsCase) {
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "flask-items";
  fs::create_directories(repo);
  fs::copy(kSource / "tests/fixtures/http-servers/flask-items", repo, fs::copy_options::recursive);
  // The port: the same app, except that item 1 has another name.
  std::string port = read_file(repo / "app.py");
  port.replace(port.find("\"apple\""), 7, "\"apricot\"");
  write_file(repo / "port.py", port);
  BinaryOptions options;
  options.cwd = repo;
  options.env["PYTHONPATH"] = (kSource / "deps/python-packages").string();

  const BinaryRun recorded = run_zelvane({"app", "record", ".", "--http", "--no-traps", "--inputs",
                                          "inputs.jsonl", "--", "python3", "app.py"},
                                         options);
  ASSERT_EQ(recorded.exit_code, 0) << recorded.out << recorded.err;
  const std::string report = (fs::canonical(repo / "rust/app-cases") / "replay-report.md").string();

  const BinaryRun original = run_zelvane({"app", "replay", "."}, options);
  ASSERT_EQ(original.exit_code, 0) << original.out << original.err;
  EXPECT_EQ(original.out, "3/3 cases passed\nReport: " + report + "\n");

  const BinaryRun changed =
      run_zelvane({"app", "replay", ".", "--build", "python3 port.py", "--json"}, options);
  EXPECT_EQ(changed.exit_code, 1) << changed.err;
  const json::Value outcome = json::parse(changed.out);
  EXPECT_EQ(keys_of(outcome),
            (std::vector<std::string>{"build", "passed", "total", "skipped", "failures", "fallback",
                                      "report", "groups"}));
  EXPECT_EQ(outcome.find("passed")->as_u64(), 2u);
  EXPECT_EQ(outcome.find("total")->as_u64(), 3u);
  EXPECT_TRUE(outcome.find("fallback")->is_null());
  EXPECT_EQ(outcome.find("report")->as_string(), report);
  const json::Array& failures = outcome.find("failures")->as_array();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(keys_of(failures[0]), (std::vector<std::string>{"case", "args", "problems"}));
  EXPECT_EQ(failures[0].find("case")->as_string(), "example-001-get-items");
  EXPECT_EQ(failures[0].find("args")->as_array().at(1).as_string(), "/items/1");
  const json::Array& problems = failures[0].find("problems")->as_array();
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].find("field")->as_string(), "body");
  EXPECT_EQ(problems[0].find("at")->find("path")->as_string(), "$.name");
  EXPECT_NE(read_file(report).find("### example-001-get-items"), std::string::npos);

  // Drift replays the same cases on both sides and lists the documented requests not recorded.
  write_file(repo / "docs" / "more.md", "```sh\ncurl http://localhost:5000/items/2\n```\n");
  const BinaryRun drift = run_zelvane({"app", "drift", ".", "--build", "python3 port.py"}, options);
  EXPECT_EQ(drift.exit_code, 1) << drift.err;
  EXPECT_NE(drift.out.find("- example-001-get-items: body (port regression)\n"), std::string::npos)
      << drift.out;
  EXPECT_NE(drift.out.find("New examples, not recorded:\n- GET /items/2\n"), std::string::npos)
      << drift.out;
}

}  // namespace
}  // namespace zelvane::testing
