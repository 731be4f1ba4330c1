// `zelvane app record --http` through the binary, on two small servers built with real web
// frameworks (Flask and express), their requests taken from their READMEs' curl lines and an
// inputs file.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "json/read.h"
#include "json/value.h"
#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/processes.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// Runs the recorder in HTTP mode on scratch copies of the two server fixtures and checks the files
// it leaves under `rust/app-cases`. The tests share no state: each one makes its own scratch
// folder, copies a fixture into it and passes the binary its environment. The Flask and express
// tests read exact case files back, and the Flask test also records a second time and compares
// whole trees. The last test stops a recording midway and looks for a surviving server process,
// leftover temporary folders and half-written cases.
const fs::path kSource = ZELVANE_SOURCE_DIR;

// Every file below `folder` (relative path to bytes).
std::map<std::string, std::string> tree_of(const fs::path& folder) {
  // Keys use forward slashes, and comparing two of these maps catches added, removed and changed
  // files alike.
  std::map<std::string, std::string> files;
  // A missing folder makes the iterator throw, so a recording that wrote nothing cannot pass as
  // two equal empty trees.
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), folder).generic_string()] = read_file(entry.path());
  return files;
}

// Recording writes `rust/app-cases` inside the repo, so each test works on a copy and the source
// fixture stays unchanged.
fs::path copy_fixture(const ScratchDir& scratch, const std::string& name) {
  const fs::path repo = scratch.path() / name;
  fs::create_directories(repo);
  fs::copy(kSource / "tests/fixtures/http-servers" / name, repo, fs::copy_options::recursive);
  return repo;
}

// The subcommand goes in front of the caller's arguments, so a server command after `--` stays
// last. The `.` is resolved against `cwd`, which is overwritten with `repo` whatever the caller
// set.
BinaryRun record(const fs::path& repo, std::vector<std::string> args, BinaryOptions options) {
  args.insert(args.begin(), {"app", "record", "."});
  options.cwd = repo;
  return run_zelvane(args, options);
}

BinaryOptions with_flask() {
  BinaryOptions options;
  options.env["PYTHONPATH"] = (kSource / "deps/python-packages").string();
  return options;
}

// Looks only at direct children of `temp`. An empty result means something only when the recording
// ran with TMPDIR set to that same folder.
std::vector<std::string> leftover_server_folders(const fs::path& temp) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(temp))
    if (entry.path().filename().string().starts_with("zelvane-app-server-"))
      names.push_back(entry.path().filename().string());
  return names;
}

TEST(AppRecordHttpCli, FlaskAppRecordsTheSameCasesTwice) {
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  ScratchDir scratch;
  const fs::path repo = copy_fixture(scratch, "flask-items");
  const fs::path temp = scratch.path() / "tmp";
  fs::create_directories(temp);
  BinaryOptions options = with_flask();
  options.env["TMPDIR"] = temp.string();

  const BinaryRun first = record(
      repo, {"--http", "--inputs", "inputs.jsonl", "--json", "--", "python3", "app.py"}, options);
  ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
  const json::Value outcome = json::parse(first.out);
  EXPECT_EQ(outcome.find("examples")->as_u64(), 2u);
  EXPECT_EQ(outcome.find("inputs")->as_u64(), 1u);
  // A lower bound rather than an exact count, so a change in the number of generated traps does
  // not break the test while it stays above ten.
  EXPECT_GT(outcome.find("traps")->as_u64(), 10u);
  EXPECT_TRUE(outcome.find("timed_out")->as_array().empty());

  const fs::path http = repo / "rust/app-cases/http";
  EXPECT_EQ(read_file(http / "example-001-get-items.toml"),
            "[request]\nmethod = \"GET\"\npath = \"/items/1\"\n\n[response]\nstatus = 200\n"
            "optional_headers = []\n\n[response.headers]\ncontent-type = \"application/json\"\n");
  EXPECT_EQ(read_file(http / "example-001-get-items.body"), "{\"id\":\"1\",\"name\":\"apple\"}\n");
  EXPECT_NE(read_file(http / "echo-a-list.body").find("\"got\":[1,2]"), std::string::npos);
  EXPECT_NE(read_file(http / "trap-001-get-zelvane-missing.toml").find("status = 404"),
            std::string::npos);
  // A trap puts an edge value where the README's example had a number.
  EXPECT_NE(read_file(http / "trap-002-get-items.toml").find("path = \"/items/-7\""),
            std::string::npos);

  const std::map<std::string, std::string> before = tree_of(repo / "rust/app-cases");
  // Neither `--http` nor the server command is given here, so both have to come from what the
  // first recording saved. Traps stay on in both runs; passing `--no-traps` to one of them would
  // make the trees differ.
  const BinaryRun second = record(repo, {"--inputs", "inputs.jsonl"}, options);
  ASSERT_EQ(second.exit_code, 0) << second.out << second.err;
  EXPECT_EQ(tree_of(repo / "rust/app-cases"), before);
  EXPECT_TRUE(leftover_server_folders(temp).empty());
}

TEST(AppRecordHttpCli, ExpressAppRecordsItsReadmeRequests) {
  if (!find_program("node")) GTEST_SKIP() << "node is not installed";
  ScratchDir scratch;
  const fs::path repo = copy_fixture(scratch, "express-books");
  BinaryOptions options;
  options.env["NODE_PATH"] = (kSource / "deps/npm-samples/node_modules").string();

  const BinaryRun run =
      record(repo, {"--http", "--no-traps", "--inputs", "inputs.jsonl", "--", "node", "server.js"},
             options);
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  // Two README examples and the `search-dune` input make three; traps are turned off so that the
  // count stays fixed.
  EXPECT_TRUE(run.out.starts_with("Recorded 3 cases in ")) << run.out;
  const fs::path http = repo / "rust/app-cases/http";
  const std::string created = read_file(http / "example-002-post-books.toml");
  EXPECT_NE(created.find("status = 201"), std::string::npos) << created;
  EXPECT_NE(created.find("Content-Type = \"application/json\""), std::string::npos) << created;
  EXPECT_EQ(read_file(http / "example-002-post-books.body"), "{\"created\":{\"title\":\"Emma\"}}");
  // The same ETag in both runs is still recorded as a wildcard; the date never is.
  const std::string book = read_file(http / "example-001-get-books.toml");
  EXPECT_NE(book.find("etag = \"[..]\""), std::string::npos) << book;
  EXPECT_EQ(book.find("date"), std::string::npos) << book;
  EXPECT_EQ(read_file(http / "search-dune.body"), "{\"q\":\"dune\",\"hits\":[]}");
}

TEST(AppRecordHttpCli, InterruptedRecordingLeavesNoServerRunning) {
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  ScratchDir scratch;
  const fs::path repo = copy_fixture(scratch, "flask-items");
  const fs::path temp = scratch.path() / "tmp";
  fs::create_directories(temp);
  const fs::path pid_file = scratch.path() / "server.pid";
  const fs::path exit_file = scratch.path() / "exit.txt";
  // A long pause after each response keeps the recording busy while it is stopped. (SIGTERM:
  // a background job of a non-interactive shell starts with SIGINT ignored.)
  const std::string script = fmt::format(
      "cd '{}' && TMPDIR='{}' PID_FILE='{}' PYTHONPATH='{}' '{}' app record . --http --no-traps "
      "--pace 5000 -- python3 app.py >/dev/null 2>&1 &\n"
      "z=$!\n"
      "for i in $(seq 300); do [ -s '{}' ] && break; sleep 0.1; done\n"
      "sleep 1\n"
      "kill -TERM $z\n"
      "wait $z\n"
      "echo $? > '{}'\n",
      repo.string(), temp.string(), pid_file.string(), (kSource / "deps/python-packages").string(),
      ZELVANE_BINARY, pid_file.string(), exit_file.string());
  // The shell waits up to 30 seconds (300 tries of 0.1) for a non-empty pid file, then one more
  // second, before it sends SIGTERM. The exit status is written to an absolute path because the
  // `cd` applies only to the background job.
  const BinaryRun run = run_shell(script);
  const std::vector<pid_t> pids = wait_for_pids(pid_file, 1);
  // Without a pid there would be nothing to wait for, and the check that the server is gone would
  // prove nothing.
  ASSERT_EQ(pids.size(), 1u) << "the server never started: " << run.err;
  const bool gone = wait_until_gone(pids);
  // A server that outlived the recording is killed here, so a failing test does not leave it
  // running on the machine.
  if (!gone) kill_all(pids);
  EXPECT_TRUE(gone) << "the server still runs after the recording was interrupted";
  // A shell reports death by a signal as 128 plus its number, and SIGTERM is 15, hence 143.
  EXPECT_EQ(read_file(exit_file), "143\n");
  EXPECT_TRUE(leftover_server_folders(temp).empty());
  // This repo had no earlier recording, so neither finished cases nor the working copy beside them
  // may remain.
  EXPECT_FALSE(fs::exists(repo / "rust/app-cases/http"));
  EXPECT_FALSE(fs::exists(repo / "rust/app-cases.recording"));
}

}  // namespace
}  // namespace zelvane::testing
