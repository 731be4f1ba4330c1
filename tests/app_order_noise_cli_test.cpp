// The unordered output of an original whose two recording runs happened to agree on its order:
// a Python set printed a line at a time, recorded under one hash seed and replayed under random
// ones. The original's own replays pass it as order noise, an order it fixes is still a change,
// and a build is compared as strictly as before. A server serving a set as JSON and in a header
// gets the same, each further run on a server started afresh.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// A program printing its distinct arguments a line each, in the order of a Python set: the same
// order for one WORDS_SEED, a random one without. `order` turns the set into the list printed.
void write_words(const fs::path& path, std::string_view order) {
  write_file(path,
             "#!/bin/sh\nPYTHONHASHSEED=${WORDS_SEED:-random} exec python3 -c 'import sys\n"
             "for w in " +
                 std::string(order) + ": print(w)' \"$@\"\n");
  fs::permissions(path, fs::perms::owner_exec, fs::perm_options::add);
}

TEST(AppOrderNoiseCli, AnOrderTheTwoRecordingRunsSharedByChanceIsNoDrift) {
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  ScratchDir scratch;
  const fs::path repo = fs::canonical(scratch.path()) / "repo";
  write_words(repo / "words", "set(sys.argv[1:])");
  write_file(repo / "README.md",
             "# words\n\n```sh\nwords alpha bravo charlie delta echo foxtrot golf hotel\n"
             "words one\n```\n");
  BinaryOptions seeded;
  seeded.env["WORDS_SEED"] = "0";
  const BinaryRun record =
      run_zelvane({"app", "record", repo.string(), "--no-traps", "--", "./words"}, seeded);
  ASSERT_EQ(record.exit_code, 0) << record.out << record.err;
  // Both runs printed the set in the one order of seed 0: nothing told it apart from a fixed one.
  ASSERT_EQ(record.out.find("Noise"), std::string::npos) << record.out;

  // Each drift runs the original under another seed: the lines come in another order every time.
  for (int run = 0; run < 8; ++run) {
    const BinaryRun drift = run_zelvane({"app", "drift", repo.string()});
    ASSERT_EQ(drift.exit_code, 0) << drift.out << drift.err;
    EXPECT_NE(drift.out.find("No drift.\n"), std::string::npos) << drift.out;
  }
  const BinaryRun replay = run_zelvane({"app", "replay", repo.string()});
  EXPECT_EQ(replay.exit_code, 0) << replay.out << replay.err;
  EXPECT_NE(replay.out.find("2/2 cases passed\nOrder noise: example-001-alpha (stdout): the "
                            "original printed the recorded lines in another order, and the order "
                            "changed again when it ran once more"),
            std::string::npos)
      << replay.out;
  EXPECT_NE(read_file(repo / "rust/app-cases/drift-report.md").find("## Order noise\n"),
            std::string::npos);

  // A build alone is held to the recorded order: the same program as a build fails the case.
  const std::string same = (repo / "words").string();
  const BinaryRun build = run_zelvane({"app", "replay", repo.string(), "--build", same});
  EXPECT_EQ(build.exit_code, 1) << build.out << build.err;
  EXPECT_NE(build.out.find("- example-001-alpha: stdout"), std::string::npos) << build.out;
  // Drift compares it in any order where the original's own runs in that drift showed the order
  // is not fixed; a build printing other lines still fails.
  const BinaryRun drift_build = run_zelvane({"app", "drift", repo.string(), "--build", same});
  EXPECT_EQ(drift_build.exit_code, 0) << drift_build.out << drift_build.err;
  const fs::path other = scratch.path() / "other-words";
  write_file(other, "#!/bin/sh\nprintf 'alpha\\nbravo\\n'\n");
  fs::permissions(other, fs::perms::owner_exec, fs::perm_options::add);
  const BinaryRun drift_other =
      run_zelvane({"app", "drift", repo.string(), "--build", other.string()});
  EXPECT_EQ(drift_other.exit_code, 1) << drift_other.out << drift_other.err;
  EXPECT_NE(drift_other.out.find("- example-001-alpha: stdout (port regression)"),
            std::string::npos)
      << drift_other.out;

  // An original that now fixes another order has changed: every run gives that order.
  write_words(repo / "words", "sorted(set(sys.argv[1:]), reverse=True)");
  const BinaryRun changed = run_zelvane({"app", "drift", repo.string()});
  EXPECT_EQ(changed.exit_code, 1) << changed.out << changed.err;
  EXPECT_NE(changed.out.find("- example-001-alpha: stdout (original changed)"), std::string::npos)
      << changed.out;
}

// A server on Python's http.server keeping its tags in a file of its fresh copy: GET /tags
// answers the set of tags as a JSON array and in an `X-Tags` header, in the set's order (the one
// of TAGS_SEED, a random one without); POST /tags adds one; GET /first answers the first tag
// in sorted order. `order` turns the set into the list served.
void write_tags_server(const fs::path& repo, std::string_view order) {
  write_file(repo / "serve",
             "#!/bin/sh\nPYTHONHASHSEED=${TAGS_SEED:-random} exec python3 \"$(dirname "
             "\"$0\")/server.py\"\n");
  fs::permissions(repo / "serve", fs::perms::owner_exec, fs::perm_options::add);
  write_file(repo / "server.py",
             "import json, os\n"
             "from http.server import BaseHTTPRequestHandler, HTTPServer\n\n"
             "def tags():\n"
             "    with open('tags.txt') as f:\n"
             "        return " +
                 std::string(order) +
                 "\n\n"
                 "class Handler(BaseHTTPRequestHandler):\n"
                 "    def answer(self, status, value, listed):\n"
                 "        body = json.dumps(value).encode()\n"
                 "        self.send_response(status)\n"
                 "        self.send_header('Content-Type', 'application/json')\n"
                 "        self.send_header('X-Tags', ', '.join(listed))\n"
                 "        self.send_header('Content-Length', str(len(body)))\n"
                 "        self.end_headers()\n"
                 "        self.wfile.write(body)\n\n"
                 "    def do_GET(self):\n"
                 "        if self.path == '/first':\n"
                 "            self.answer(200, sorted(tags())[0], [])\n"
                 "        else:\n"
                 "            self.answer(200, tags(), tags())\n\n"
                 "    def do_POST(self):\n"
                 "        tag = self.rfile.read(int(self.headers['Content-Length'])).decode()\n"
                 "        with open('tags.txt', 'a') as f:\n"
                 "            f.write(tag + '\\n')\n"
                 "        self.answer(201, tags(), tags())\n\n"
                 "    def log_message(self, *args):\n"
                 "        pass\n\n"
                 "HTTPServer(('127.0.0.1', int(os.environ['PORT'])), Handler).serve_forever()\n");
}

TEST(AppOrderNoiseCli, AServerAnsweringASetIsNoDriftAndAFixedOrderIsAChange) {
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  ScratchDir scratch;
  const fs::path repo = fs::canonical(scratch.path()) / "tags";
  write_tags_server(repo, "list(set(f.read().split()))");
  write_file(repo / "tags.txt", "alpha\nbravo\ncharlie\ndelta\necho\nfoxtrot\ngolf\nhotel\n");
  write_file(repo / "inputs.jsonl",
             "{\"method\": \"GET\", \"path\": \"/tags\"}\n"
             "{\"method\": \"POST\", \"path\": \"/tags\", \"body\": \"india\"}\n"
             "{\"method\": \"GET\", \"path\": \"/first\"}\n");
  BinaryOptions seeded;
  seeded.cwd = repo;
  seeded.env["TAGS_SEED"] = "0";
  const BinaryRun record =
      run_zelvane({"app", "record", ".", "--http", "--no-traps", "--inputs", "inputs.jsonl",
                   "--fresh", "tags.txt", "--db-dump", "cat tags.txt", "--", "./serve"},
                  seeded);
  ASSERT_EQ(record.exit_code, 0) << record.out << record.err;
  ASSERT_EQ(record.out.find("Noise"), std::string::npos) << record.out;

  // Every replay starts the server under another seed: the body and the header list the tags in
  // another order each time, the POST's effects as recorded.
  BinaryOptions in_repo;
  in_repo.cwd = repo;
  for (int run = 0; run < 5; ++run) {
    const BinaryRun drift = run_zelvane({"app", "drift", "."}, in_repo);
    ASSERT_EQ(drift.exit_code, 0) << drift.out << drift.err;
    EXPECT_NE(drift.out.find("No drift.\n"), std::string::npos) << drift.out;
  }
  const BinaryRun replay = run_zelvane({"app", "replay", "."}, in_repo);
  EXPECT_EQ(replay.exit_code, 0) << replay.out << replay.err;
  EXPECT_NE(replay.out.find("3/3 cases passed\nOrder noise: input-001-get-tags (header x-tags, "
                            "body), input-002-post-tags (header x-tags, body): the original"),
            std::string::npos)
      << replay.out;
  EXPECT_NE(read_file(repo / "rust/app-cases/drift-report.md")
                .find("## Order noise\n\nThe original printed the recorded lines in another "
                      "order, and the order changed again when it ran once more: it is not "
                      "fixed, so these passed in any order.\n\n- input-001-get-tags: header "
                      "x-tags, body\n- input-002-post-tags: header x-tags, body\n"),
            std::string::npos);

  // A build alone is held to the recorded order; drift compares it in any order where the
  // original's own runs showed it is not fixed.
  const BinaryRun build = run_zelvane({"app", "replay", ".", "--build", "./serve"}, in_repo);
  EXPECT_EQ(build.exit_code, 1) << build.out << build.err;
  EXPECT_NE(build.out.find("- input-001-get-tags: header x-tags, body"), std::string::npos)
      << build.out;
  const BinaryRun drift_build = run_zelvane({"app", "drift", ".", "--build", "./serve"}, in_repo);
  EXPECT_EQ(drift_build.exit_code, 0) << drift_build.out << drift_build.err;

  // An original that now fixes another order has changed: every start gives that order.
  write_tags_server(repo, "sorted(set(f.read().split()), reverse=True)");
  const BinaryRun changed = run_zelvane({"app", "drift", "."}, in_repo);
  EXPECT_EQ(changed.exit_code, 1) << changed.out << changed.err;
  EXPECT_NE(changed.out.find("- input-001-get-tags: header x-tags, body (original changed)"),
            std::string::npos)
      << changed.out;
}

}  // namespace
}  // namespace zelvane::testing
