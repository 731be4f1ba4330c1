// `zelvane app record` and `app replay` through the binary on originals whose own runs differ
// in ways two runs do not always show: JSON rows listed in a random order, a set-valued header
// in a random order, a key the first two runs happened to share, the date of the moment of
// recording, and the repository's own path in the output. The unchanged original passes its
// replays, also from a copy of the repository, and a build that changes what the noise hides
// fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "json/read.h"
#include "json/value.h"
#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> strings_of(const json::Value* value) {
  std::vector<std::string> items;
  if (value == nullptr) return items;
  for (const json::Value& item : value->as_array())
    items.push_back(item.as_string());
  return items;
}

// The (case, field, kind) entries of a recording's noise, as "case field kind".
std::vector<std::string> noise_of(const json::Value& outcome) {
  std::vector<std::string> entries;
  for (const json::Value& entry : outcome.find("noise")->as_array())
    entries.push_back(entry.find("case")->as_string() + " " + entry.find("field")->as_string() +
                      " " + entry.find("kind")->as_string());
  return entries;
}

bool listed(const std::vector<std::string>& items, const std::string& item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

// An inventory tool: `list` prints its rows as JSON in a random order, `where` names its
// configuration file by its absolute path, `stamp` prints the current minute, and `token` a key
// that changes after the second run (its count is kept outside the repository).
constexpr std::string_view kInventory = R"(import hashlib
import json
import os
import random
import sys
from datetime import datetime

NAMES = ["ann", "bob", "cy", "dee", "eve", "fay", "gus", "hal", "ivy", "jo"]


def main(argv):
    command = argv[0] if argv else ""
    if command == "list":
        same = os.environ.get("INV_SAME_NAMES") == "1"
        rows = [{"id": i, "name": "x" if same else n} for i, n in enumerate(NAMES, 1)]
        random.SystemRandom().shuffle(rows)
        print(json.dumps(rows))
    elif command == "where":
        here = os.path.dirname(os.path.abspath(__file__))
        print("config:", os.path.join(here, "inventory.toml"))
    elif command == "stamp":
        print("report of", datetime.now().strftime("%Y-%m-%d %H:%M"))
    elif command == "token":
        path = os.environ["INV_COUNTER"]
        n = int(open(path).read()) if os.path.exists(path) else 0
        with open(path, "w") as out:
            out.write(str(n + 1))
        print("token", hashlib.sha256(str(n >= 2).encode()).hexdigest()[:24])
    else:
        print("usage: inventory list|where|stamp|token", file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
)";

TEST(AppRecordNoiseCli, CommandLineNoiseIsComparedForWhatItIs) {
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "inventory";
  fs::create_directories(repo);
  write_file(repo / "inventory.py", std::string(kInventory));
  write_file(repo / "inputs.jsonl",
             "{\"name\": \"list\", \"args\": [\"list\"]}\n"
             "{\"name\": \"where\", \"args\": [\"where\"]}\n"
             "{\"name\": \"stamp\", \"args\": [\"stamp\"]}\n"
             "{\"name\": \"token\", \"args\": [\"token\"]}\n");
  BinaryOptions options;
  options.cwd = repo;
  options.env["INV_COUNTER"] = (scratch.path() / "token-count").string();

  const BinaryRun recorded = run_zelvane({"app", "record", ".", "--inputs", "inputs.jsonl",
                                          "--no-traps", "--json", "--", "python3", "inventory.py"},
                                         options);
  ASSERT_EQ(recorded.exit_code, 0) << recorded.out << recorded.err;
  const json::Value outcome = json::parse(recorded.out);
  const std::vector<std::string> noise = noise_of(outcome);
  // The rows came in another order: order noise, the first run's rows kept whole.
  EXPECT_TRUE(listed(noise, "list stdout order")) << recorded.out;
  EXPECT_EQ(read_file(repo / "rust/app-cases/list.stdout").find("[..]"), std::string::npos);
  // The key the first two runs shared was told apart by a third.
  EXPECT_TRUE(listed(noise, "token stdout values")) << recorded.out;
  // The current minute is noise whether or not the two runs fell in the same minute.
  EXPECT_TRUE(listed(noise, "stamp stdout values")) << recorded.out;
  EXPECT_TRUE(listed(strings_of(outcome.find("current_times")), "stamp (stdout)") ||
              listed(strings_of(outcome.find("dated")), "stamp (stdout)"))
      << recorded.out;
  // The repository's path is kept relative to it.
  EXPECT_EQ(read_file(repo / "rust/app-cases/where.stdout"), "config: inventory.toml\n");

  for (int i = 0; i < 3; ++i) {
    const BinaryRun again = run_zelvane({"app", "replay", "."}, options);
    EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
  }
  // A copy of the repository elsewhere answers the same.
  const fs::path copy = scratch.path() / "elsewhere" / "inventory-copy";
  fs::create_directories(copy.parent_path());
  fs::copy(repo, copy, fs::copy_options::recursive);
  BinaryOptions in_copy = options;
  in_copy.cwd = copy;
  const BinaryRun copied = run_zelvane({"app", "replay", "."}, in_copy);
  EXPECT_EQ(copied.exit_code, 0) << copied.out << copied.err;

  // A build that lists every row under the same name fails, in any order.
  const BinaryRun same_names = run_zelvane(
      {"app", "replay", ".", "--build", "env INV_SAME_NAMES=1 python3 inventory.py", "--json"},
      options);
  EXPECT_EQ(same_names.exit_code, 1) << same_names.out << same_names.err;
  const json::Value replayed = json::parse(same_names.out);
  const json::Array& failures = replayed.find("failures")->as_array();
  ASSERT_EQ(failures.size(), 1u) << same_names.out;
  EXPECT_EQ(failures[0].find("case")->as_string(), "list");
}

// A server whose rows and `Allow` list come in a random order, and whose session cookie the
// first two runs share (its count is kept outside the repository). Its README shows a request in
// an indented code block.
constexpr std::string_view kRowsServer = R"(import hashlib
import json
import os
import random
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

COUNT = os.environ["SRV_COUNTER"]
n = int(open(COUNT).read()) if os.path.exists(COUNT) else 0
with open(COUNT, "w") as out:
    out.write(str(n + 1))
SESSION = hashlib.sha256(str(n >= 2).encode()).hexdigest()[:32]
NAMES = ["ann", "bob", "cy", "dee", "eve", "fay", "gus", "hal", "ivy", "jo"]
SAME = os.environ.get("SRV_SAME_NAMES") == "1"
METHODS = os.environ.get("SRV_METHODS", "GET,HEAD,OPTIONS").split(",")


class Handler(BaseHTTPRequestHandler):
    def do_GET(self):
        rows = [{"id": i, "name": "x" if SAME else n} for i, n in enumerate(NAMES, 1)]
        random.SystemRandom().shuffle(rows)
        body = json.dumps({"rows": rows}).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Allow", ", ".join(random.SystemRandom().sample(METHODS, len(METHODS))))
        self.send_header("Set-Cookie", "session=" + SESSION + "; Path=/")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


ThreadingHTTPServer(("127.0.0.1", int(os.environ["PORT"])), Handler).serve_forever()
)";

TEST(AppRecordNoiseCli, ServerNoiseIsComparedForWhatItIs) {
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "rows";
  fs::create_directories(repo);
  write_file(repo / "server.py", std::string(kRowsServer));
  write_file(repo / "inputs.jsonl", "{\"method\": \"GET\", \"path\": \"/rows\"}\n");
  write_file(repo / "README.md",
             "# rows\n\nList them:\n\n    curl -s http://localhost:8000/rows\n");
  BinaryOptions options;
  options.cwd = repo;
  options.env["SRV_COUNTER"] = (scratch.path() / "session-count").string();

  const BinaryRun recorded =
      run_zelvane({"app", "record", ".", "--http", "--inputs", "inputs.jsonl", "--no-traps",
                   "--json", "--", "python3", "server.py"},
                  options);
  ASSERT_EQ(recorded.exit_code, 0) << recorded.out << recorded.err;
  const json::Value outcome = json::parse(recorded.out);
  // The README's request in an indented block is not read, and is said to be skipped.
  EXPECT_NE(recorded.err.find("not recorded: 1 curl example in indented code blocks, which the "
                              "recorder does not read"),
            std::string::npos)
      << recorded.err;
  EXPECT_EQ(strings_of(outcome.find("skipped_examples")),
            std::vector<std::string>{"curl -s http://localhost:8000/rows"});
  const std::vector<std::string> noise = noise_of(outcome);
  EXPECT_TRUE(listed(noise, "input-001-get-rows body order")) << recorded.out;
  EXPECT_TRUE(listed(noise, "input-001-get-rows headers values")) << recorded.out;
  const std::string case_file = read_file(repo / "rust/app-cases/http/input-001-get-rows.toml");
  EXPECT_NE(case_file.find("session=[..]"), std::string::npos) << case_file;
  EXPECT_EQ(case_file.find("\"name\": \"[..]\""), std::string::npos) << case_file;

  for (int i = 0; i < 3; ++i) {
    const BinaryRun again = run_zelvane({"app", "replay", "."}, options);
    EXPECT_EQ(again.exit_code, 0) << again.out << again.err;
  }

  struct Planted {
    std::string_view env;
    std::string_view field;
  };
  for (const Planted& planted : {Planted{"SRV_SAME_NAMES=1", "body"},
                                 Planted{"SRV_METHODS=GET,POST,OPTIONS", "header allow"}}) {
    const BinaryRun run =
        run_zelvane({"app", "replay", ".", "--build",
                     "env " + std::string(planted.env) + " python3 server.py", "--json"},
                    options);
    EXPECT_EQ(run.exit_code, 1) << planted.env << run.out << run.err;
    const json::Value replayed = json::parse(run.out);
    const json::Array& failures = replayed.find("failures")->as_array();
    ASSERT_EQ(failures.size(), 1u) << run.out;
    const json::Array& problems = failures[0].find("problems")->as_array();
    ASSERT_EQ(problems.size(), 1u) << run.out;
    EXPECT_EQ(problems[0].find("field")->as_string(), planted.field) << run.out;
  }
}

}  // namespace
}  // namespace zelvane::testing
