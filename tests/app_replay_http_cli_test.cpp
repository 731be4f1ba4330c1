// `zelvane app replay` of a server recording through the binary, against python's own file
// server: the server that answered the recording passes every case, one that no longer serves a
// file fails exactly that case with its status, `--json` prints the outcome's keys in order, and
// drift tells the port's regression and the documented request that was never recorded.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "json/read.h"
#include "json/value.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> keys_of(const json::Value& value) {
  std::vector<std::string> keys;
  for (const auto& member : value.as_object())
    keys.push_back(member.first);
  return keys;
}

std::string file_server(const fs::path& site) {
  return "python3 -m http.server --bind 127.0.0.1 --directory " + site.string();
}

TEST(AppReplayHttpCli, TheRecordedServerPassesAndAChangedOneFailsItsCase) {
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "site";
  write_file(repo / "public" / "hello.txt", "hi\n");
  fs::create_directories(repo / "moved");
  const fs::path cases = repo / "rust" / "app-cases";
  write_file(cases / "zelvane.json",
             "{\"schema\": \"zelvane/app-cases@1\", \"name\": \"site\", \"run\": [\"python3\", "
             "\"-m\", \"http.server\", \"--bind\", \"127.0.0.1\", \"--directory\", \"" +
                 (repo / "public").string() +
                 "\"], \"timeout_secs\": 10, \"http\": {\"args\": [\"{port}\"]}}\n");
  write_file(cases / "http" / "get-hello.toml",
             "[request]\nmethod = \"GET\"\npath = \"/hello.txt\"\n\n[response]\nstatus = 200\n\n"
             "[response.headers]\n\"Content-Type\" = \"text/plain\"\n\"Date\" = \"[..]\"\n");
  write_file(cases / "http" / "get-hello.body", "hi\n");
  write_file(cases / "http" / "get-missing.toml",
             "[request]\nmethod = \"GET\"\npath = \"/missing.txt?x=1\"\n\n[response]\n"
             "status = 404\n");
  BinaryOptions options;
  options.cwd = repo;
  const std::string report = (fs::canonical(cases) / "replay-report.md").string();

  const BinaryRun original = run_zelvane({"app", "replay", "."}, options);
  ASSERT_EQ(original.exit_code, 0) << original.out << original.err;
  EXPECT_EQ(original.out, "2/2 cases passed\nReport: " + report + "\n");

  const BinaryRun moved = run_zelvane(
      {"app", "replay", ".", "--build", file_server(repo / "moved"), "--json"}, options);
  EXPECT_EQ(moved.exit_code, 1) << moved.err;
  const json::Value outcome = json::parse(moved.out);
  EXPECT_EQ(keys_of(outcome),
            (std::vector<std::string>{"build", "passed", "total", "skipped", "failures", "fallback",
                                      "report", "groups"}));
  EXPECT_EQ(outcome.find("passed")->as_u64(), 1u);
  EXPECT_EQ(outcome.find("total")->as_u64(), 2u);
  EXPECT_TRUE(outcome.find("fallback")->is_null());
  const json::Array& failures = outcome.find("failures")->as_array();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].find("case")->as_string(), "get-hello");
  EXPECT_EQ(failures[0].find("args")->as_array().at(1).as_string(), "/hello.txt");
  const json::Value& status = failures[0].find("problems")->as_array().at(0);
  EXPECT_EQ(status.find("field")->as_string(), "status");
  EXPECT_EQ(status.find("detail")->as_string(), "expected 200, got 404\n");
  EXPECT_EQ(status.find("at")->find("kind")->as_string(), "200\u2192404");
  EXPECT_NE(read_file(report).find("### get-hello"), std::string::npos);

  // Drift replays the same cases on both sides and lists the documented requests not recorded.
  write_file(repo / "README.md",
             "```bash\ncurl localhost:8000/hello.txt\ncurl localhost:8000/other.txt\n```\n");
  const BinaryRun drift =
      run_zelvane({"app", "drift", ".", "--build", file_server(repo / "moved")}, options);
  EXPECT_EQ(drift.exit_code, 1) << drift.err;
  EXPECT_NE(drift.out.find("- get-hello: status, header Content-Type, body (port regression)\n"),
            std::string::npos)
      << drift.out;
  EXPECT_NE(drift.out.find("New examples, not recorded:\n- GET /other.txt\n"), std::string::npos)
      << drift.out;
}

}  // namespace
}  // namespace zelvane::testing
