// A path recorded with `--fresh` stays the run's own copy through the binary: the front door's
// fallback, its replay and the shadow's build each write their copy and never the repository's
// data file; the snapshot of such a path is kept in the repository and missed when it is gone;
// a run that wrote the repository names what wrote it; a data file the server writes is named
// when nothing compares it, and its dump waits for what the server is still writing.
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

const fs::path kSource = ZELVANE_SOURCE_DIR;

// The notes server of the fixtures: `node lib/cli/bin.js db.json --port {port}` serves and
// rewrites the data file it is handed.
fs::path copy_notes_server(const fs::path& scratch) {
  const fs::path repo = fs::canonical(scratch) / "notes";
  fs::create_directories(repo);
  fs::copy(kSource / "tests/fixtures/http-servers/notes-json-server", repo,
           fs::copy_options::recursive);
  return repo;
}

const std::vector<std::string> kServer = {"--",      "node",   "lib/cli/bin.js",
                                          "db.json", "--port", "{port}"};

std::vector<std::string> record_words(std::vector<std::string> options) {
  std::vector<std::string> words = {"app",        "record",   ".",           "--http",
                                    "--no-traps", "--inputs", "inputs.jsonl"};
  words.insert(words.end(), options.begin(), options.end());
  words.insert(words.end(), kServer.begin(), kServer.end());
  return words;
}

BinaryOptions in_repo(const fs::path& repo, const fs::path& temp) {
  BinaryOptions options;
  options.cwd = repo;
  options.env["TMPDIR"] = temp.string();
  return options;
}

// The server front door hands the original `db.json` as its command says, which names the
// run's copy in the working folder: the front door's own replay, a shadow run with it as the
// build (two notes added, each once, with the dump of the copy saved) and the front door run
// alone from another folder each leave the repository's data file byte for byte as it was.
TEST(FreshCopyCli, FrontDoorAndShadowWriteOnlyTheirCopiesOfTheDataFile) {
  if (!find_program("node") || !find_program("curl")) GTEST_SKIP() << "needs node and curl";
  ScratchDir scratch;
  const CargoForTests cargo = cargo_for_tests(scratch.path());
  if (cargo.skip) GTEST_SKIP() << *cargo.skip;
  const fs::path repo = copy_notes_server(scratch.path());
  const fs::path temp = scratch.path() / "tmp";
  fs::create_directories(temp);
  BinaryOptions options = cargo.options;
  options.cwd = repo;
  options.env["TMPDIR"] = temp.string();
  const std::string db = read_file(repo / "db.json");

  const BinaryRun record = run_zelvane(
      record_words({"--name", "freshfd notes", "--fresh", "db.json", "--db-dump", "cat db.json"}),
      options);
  ASSERT_EQ(record.exit_code, 0) << record.out << record.err;
  EXPECT_EQ(read_file(repo / "db.json"), db);

  // The same dependencies as every server front door: they build once for all of them.
  const fs::path app = repo / "rust/app";
  const LentTarget kept("flask-items", app / "target");
  fs::create_directories(app / "target");
  const BinaryRun door = run_zelvane({"app", "front-door", ".", "--json"}, options);
  ASSERT_EQ(door.exit_code, 0) << door.out << door.err;
  const json::Value door_report = json::parse(door.out);
  const json::Value* replay = door_report.find("replay");
  ASSERT_TRUE(replay && replay->find("passed") && replay->find("total")) << door.out << door.err;
  EXPECT_EQ(replay->find("passed")->as_u64(), 3U) << door.out;
  EXPECT_EQ(replay->find("total")->as_u64(), 3U);
  EXPECT_EQ(read_file(repo / "db.json"), db);
  EXPECT_NE(read_file(app / "src/original.rs").find("const FRESH_WORDS: &[&str] = &[\"db.json\"];"),
            std::string::npos);
  const fs::path binary = app / "target/debug/freshfd-notes";
  ASSERT_TRUE(fs::exists(binary));

  BinaryOptions shell = options;
  shell.cwd = scratch.path();
  shell.env["ZELVANE_BIN"] = ZELVANE_BINARY;
  shell.env["REPO"] = repo.string();
  shell.env["DOOR"] = binary.string();
  const BinaryRun shadow = run_shell(
      "\"$ZELVANE_BIN\" app shadow \"$REPO\" --build \"$DOOR\" --requests 3 >out.txt 2>err.txt &\n"
      "pid=$!\n"
      "for i in $(seq 1 600); do grep -q '^Shadowing on' out.txt && break; sleep 0.1; done\n"
      "addr=$(sed -n 's|^Shadowing on http://\\([0-9.]*:[0-9]*\\):.*|\\1|p' out.txt)\n"
      "for text in a b; do curl -s -XPOST -H 'Content-Type: application/json' "
      "-d \"{\\\"text\\\":\\\"$text\\\"}\" \"http://$addr/notes\"; done\n"
      "curl -s \"http://$addr/notes\"\n"
      "wait $pid; echo \"exit $?\"\n",
      shell);
  ASSERT_EQ(shadow.exit_code, 0) << shadow.err;
  EXPECT_EQ(
      shadow.out,
      "{\"id\":2,\"text\":\"a\"}\n{\"id\":3,\"text\":\"b\"}\n"
      "[{\"id\":1,\"text\":\"buy milk\"},{\"id\":2,\"text\":\"a\"},{\"id\":3,\"text\":\"b\"}]\n"
      "exit 0\n")
      << read_file(scratch.path() / "out.txt") << read_file(scratch.path() / "err.txt");
  EXPECT_NE(read_file(scratch.path() / "out.txt").find("3/3 requests matched"), std::string::npos)
      << read_file(scratch.path() / "out.txt");
  EXPECT_EQ(read_file(repo / "db.json"), db);

  // Run by hand from a folder of the user's with a data file of its own: that one is written.
  const fs::path elsewhere = scratch.path() / "elsewhere";
  write_file(elsewhere / "db.json", "{\"notes\":[]}\n");
  BinaryOptions alone = shell;
  alone.cwd = elsewhere;
  const BinaryRun by_hand = run_shell(
      "port=$(node -e \"const s = require('net').createServer().listen(0, '127.0.0.1', () => "
      "{ console.log(s.address().port); s.close(); })\")\n"
      "PORT=$port \"$DOOR\" 2>door.err &\n"
      "pid=$!\n"
      "for i in $(seq 1 600); do curl -s -o /dev/null \"http://127.0.0.1:$port/notes\" && break; "
      "sleep 0.1; done\n"
      "curl -s -XPOST -H 'Content-Type: application/json' -d '{\"text\":\"here\"}' "
      "\"http://127.0.0.1:$port/notes\"\n"
      "kill -TERM $pid; wait $pid\n",
      alone);
  EXPECT_EQ(by_hand.out, "{\"id\":1,\"text\":\"here\"}\n") << read_file(elsewhere / "door.err");
  EXPECT_NE(read_file(elsewhere / "db.json").find("\"here\""), std::string::npos);
  EXPECT_EQ(read_file(repo / "db.json"), db);
  EXPECT_TRUE(fs::is_empty(temp));
}

// The repository ignores its data file, as many do: the cases folder's own ignore file keeps the
// snapshot in what git adds, and a replay without it (as a clone from before had) says so
// rather than running on no data.
TEST(FreshCopyCli, SnapshotIgnoredByTheRepositoryIsKeptAndMissedWhenGone) {
  if (!find_program("node") || !find_program("git")) GTEST_SKIP() << "needs node and git";
  ScratchDir scratch;
  const fs::path repo = copy_notes_server(scratch.path());
  const fs::path temp = scratch.path() / "tmp";
  fs::create_directories(temp);
  const BinaryOptions options = in_repo(repo, temp);
  write_file(repo / ".gitignore", "db.json\n");
  const BinaryRun record = run_zelvane(record_words({"--fresh", "db.json"}), options);
  ASSERT_EQ(record.exit_code, 0) << record.out << record.err;
  EXPECT_EQ(read_file(repo / "rust/app-cases/.gitignore"),
            "!/files/\n!/files/**\n!/http/files/\n!/http/files/**\n");
  const BinaryRun added = run_shell(
      "git init -q . && git add -A && git ls-files rust/app-cases/http/files db.json", options);
  ASSERT_EQ(added.exit_code, 0) << added.err;
  EXPECT_EQ(added.out, "rust/app-cases/http/files/db.json\n");

  fs::remove(repo / "rust/app-cases/http/files/db.json");
  const BinaryRun replay = run_zelvane({"app", "replay", "."}, options);
  EXPECT_EQ(replay.exit_code, 2) << replay.out;
  EXPECT_NE(replay.err.find("files/db.json: the snapshot of the `--fresh` path `db.json` is "
                            "missing, so the runs would start without it"),
            std::string::npos)
      << replay.err;
  EXPECT_EQ(replay.out, "");
}

// What a refusal advises depends on what wrote the repository's file: a server that finds its
// data beside its own source is not helped by `--fresh`, which it was already given; a build
// handed the repository's path is named, and a front door whose `original.rs` still does that
// is named as the writer.
TEST(FreshCopyCli, ARefusedRunNamesWhatWroteAFreshPath) {
  if (!find_program("node")) GTEST_SKIP() << "needs node";
  ScratchDir scratch;
  const fs::path temp = scratch.path() / "tmp";
  fs::create_directories(temp);
  fs::create_directories(scratch.path() / "beside");
  const fs::path beside = copy_notes_server(scratch.path() / "beside");
  const fs::path bin = beside / "lib/cli/bin.js";
  std::string source = read_file(bin);
  const std::string handed = "else file = args[i];";
  ASSERT_NE(source.find(handed), std::string::npos);
  source.replace(source.find(handed), handed.size(),
                 "else file = require('path').join(__dirname, '..', '..', "
                 "require('path').basename(args[i]));");
  write_file(bin, source);
  const std::string db = read_file(beside / "db.json");
  const BinaryRun refused =
      run_zelvane(record_words({"--fresh", "db.json"}), in_repo(beside, temp));
  EXPECT_EQ(refused.exit_code, 2) << refused.out;
  EXPECT_NE(refused.err.find("changed the repository: db.json (changed). "), std::string::npos);
  EXPECT_NE(refused.err.find("nothing was recorded. `db.json` is already a `--fresh` path, so "
                             "every run had its own copy in its working folder, yet the "
                             "original wrote the repository's: it finds the file by itself "
                             "rather than in its working folder (beside its own source, or at "
                             "an absolute path)"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(refused.err.find("Give each path"), std::string::npos) << refused.err;
  EXPECT_EQ(read_file(beside / "db.json"), db);

  const fs::path repo = copy_notes_server(scratch.path());
  const BinaryOptions options = in_repo(repo, temp);
  const BinaryRun record = run_zelvane(record_words({"--fresh", "db.json"}), options);
  ASSERT_EQ(record.exit_code, 0) << record.out << record.err;
  // A build started the way a front door of before started the original: with the repository's
  // paths for every word naming a file there.
  const std::string build = "node " + (repo / "lib/cli/bin.js").string() + " " +
                            (repo / "db.json").string() + " --port {port}";
  struct Case {
    std::string_view original_rs;  // empty: no front door
    std::string_view writer;
  };
  for (const Case& c :
       {Case{"",
             "yet the build (or the original it falls back to) wrote the repository's: it "
             "finds the file by itself"},
        Case{"const RUN: &[&str] = &[\"node\", \"lib/cli/bin.js\", \"db.json\"];\n"
             "fn resolve(word: &str) -> OsString {}\n",
             "yet the front door wrote the repository's: its `rust/app/src/original.rs` turns "
             "`db.json` in the original's command into the repository's path. Scaffold the "
             "front door again"}}) {
    if (!c.original_rs.empty()) write_file(repo / "rust/app/src/original.rs", c.original_rs);
    const BinaryRun replay = run_zelvane({"app", "replay", ".", "--build", build}, options);
    EXPECT_EQ(replay.exit_code, 2) << replay.out;
    EXPECT_NE(replay.err.find("error: the build, while its cases were replayed, changed the "
                              "repository: db.json (changed). "),
              std::string::npos)
        << replay.err;
    EXPECT_NE(replay.err.find("the replay has no verdict. `db.json` is already a `--fresh` path"),
              std::string::npos)
        << replay.err;
    EXPECT_NE(replay.err.find(c.writer), std::string::npos) << replay.err;
    EXPECT_EQ(read_file(repo / "db.json"), db);
  }
  // Such a front door is not started by a shadow, which serves live requests and puts nothing
  // back.
  write_file(repo / "rust/app/target/debug/notes", "");
  const BinaryRun shadow =
      run_zelvane({"app", "shadow", ".", "--build", "rust/app/target/debug/notes"}, options);
  EXPECT_EQ(shadow.exit_code, 2) << shadow.out;
  EXPECT_TRUE(shadow.err.starts_with(
      "error: `app shadow` would let the front door write the repository's `db.json`: its "
      "`rust/app/src/original.rs` turns `db.json` in the original's command into the "
      "repository's path, though `db.json` was recorded with `--fresh`. Nothing was started"))
      << shadow.err;
  EXPECT_FALSE(fs::exists(repo / "rust/app-cases/shadow"));
}

// Nothing compares the data file a server writes unless a dump prints it: the recording and the
// replay name `--db-dump` with a command for it, and once it is given a port that stores the
// same notes in another format fails where it wrote them.
TEST(FreshCopyCli, AnUncomparedDataFileIsNamedAndADumpCatchesAChangedFormat) {
  if (!find_program("node")) GTEST_SKIP() << "needs node";
  ScratchDir scratch;
  const fs::path repo = copy_notes_server(scratch.path());
  const fs::path temp = scratch.path() / "tmp";
  fs::create_directories(temp);
  const BinaryOptions options = in_repo(repo, temp);
  const std::string note =
      "note: the server wrote its `--fresh` copy of `db.json`, and nothing compares what it "
      "wrote: without `--db-dump` only its answers are checked, so a change in what it stores "
      "passes. Record again with `--db-dump 'cat db.json'`";
  const BinaryRun record = run_zelvane(record_words({"--fresh", "db.json"}), options);
  ASSERT_EQ(record.exit_code, 0) << record.out << record.err;
  EXPECT_NE(record.err.find(note), std::string::npos) << record.err;
  const BinaryRun plain = run_zelvane({"app", "replay", "."}, options);
  EXPECT_EQ(plain.exit_code, 0) << plain.out << plain.err;
  EXPECT_NE(plain.err.find(note), std::string::npos) << plain.err;

  const BinaryRun dumped = run_zelvane(record_words({"--db-dump", "cat db.json"}), options);
  ASSERT_EQ(dumped.exit_code, 0) << dumped.out << dumped.err;
  EXPECT_EQ(dumped.err.find("note: the server wrote"), std::string::npos) << dumped.err;
  const BinaryRun same = run_zelvane({"app", "replay", "."}, options);
  EXPECT_EQ(same.exit_code, 0) << same.out << same.err;
  EXPECT_NE(same.out.find("3/3 cases passed"), std::string::npos) << same.out;

  // The port keeps the notes on one line.
  std::string source = read_file(repo / "lib/cli/bin.js");
  const std::string pretty = "JSON.stringify(db, null, 2)";
  ASSERT_NE(source.find(pretty), std::string::npos);
  source.replace(source.find(pretty), pretty.size(), "JSON.stringify(db)");
  write_file(repo / "port/bin.js", source);
  const BinaryRun planted = run_zelvane(
      {"app", "replay", ".", "--build", "node port/bin.js db.json --port {port}"}, options);
  EXPECT_EQ(planted.exit_code, 1) << planted.out << planted.err;
  // The note is added in the first case run, so every dump after it differs.
  EXPECT_NE(planted.out.find("0/3 cases passed"), std::string::npos) << planted.out;
}

// A server that answers before it writes its data file (as one whose store writes in the
// background): the dump after each answer waits until it reads the same twice, so the
// recording holds the added note, with no `--pace`, and the unchanged original passes its
// replays, each of which waits the same way.
TEST(FreshCopyCli, ADumpWaitsForAServerThatWritesAfterAnswering) {
  if (!find_program("node")) GTEST_SKIP() << "needs node";
  ScratchDir scratch;
  const fs::path repo = copy_notes_server(scratch.path());
  const fs::path temp = scratch.path() / "tmp";
  fs::create_directories(temp);
  const BinaryOptions options = in_repo(repo, temp);
  std::string source = read_file(repo / "lib/cli/bin.js");
  const std::string answer = "save(db);\n        return send(res, 201, note);";
  ASSERT_NE(source.find(answer), std::string::npos);
  source.replace(source.find(answer), answer.size(),
                 "send(res, 201, note);\n        return setTimeout(() => save(db), 10);");
  write_file(repo / "lib/cli/bin.js", source);
  const std::string db = read_file(repo / "db.json");

  const BinaryRun record =
      run_zelvane(record_words({"--fresh", "db.json", "--db-dump", "cat db.json"}), options);
  ASSERT_EQ(record.exit_code, 0) << record.out << record.err;
  EXPECT_EQ(record.err.find("[..]"), std::string::npos) << record.err;
  std::string added;
  for (const fs::directory_entry& entry : fs::directory_iterator(repo / "rust/app-cases/http"))
    if (entry.path().extension() == ".effects" &&
        entry.path().filename().string().find("add") != std::string::npos)
      added = read_file(entry.path());
  EXPECT_NE(added.find("\"text\": \"call bob\""), std::string::npos) << added;
  EXPECT_EQ(added.find("[..]"), std::string::npos) << added;
  for (int replay = 0; replay < 3; ++replay) {
    const BinaryRun same = run_zelvane({"app", "replay", "."}, options);
    EXPECT_EQ(same.exit_code, 0) << same.out << same.err;
    EXPECT_NE(same.out.find("3/3 cases passed"), std::string::npos) << same.out;
  }
  EXPECT_EQ(read_file(repo / "db.json"), db);
}

// A shadow keeps apart a dump that only reads a `--fresh` copy, since each server has its own;
// a reset, or a dump reading anything else, would touch what both share.
TEST(FreshCopyCli, ShadowKeepsApartOnlyADumpOfAFreshCopy) {
  ScratchDir scratch;
  const fs::path repo = fs::canonical(scratch.path());
  write_file(repo / "db.json", "{}\n");
  write_file(repo / "other.json", "{}\n");
  write_file(repo / "dump.sh", "cat db.json\n");
  struct Case {
    std::string_view effects;
    bool refused;
  };
  for (const Case& c :
       {Case{R"({"db_dump":"cat db.json"})", false}, Case{R"({"db_dump":"cat other.json"})", true},
        Case{R"({"db_dump":"sh dump.sh"})", true},
        Case{R"({"db_dump":"cat db.json > copy.json"})", true},
        Case{R"({"db_reset":"cp seed.json db.json","db_dump":"cat db.json"})", true}}) {
    write_file(repo / "rust/app-cases/zelvane.json",
               std::string(R"({"schema":"zelvane/app-cases@1","name":"notes","run":["node",)") +
                   R"("server.js","db.json"],"http":{"fresh":["db.json"]},"effects":)" +
                   std::string(c.effects) + "}\n");
    const BinaryRun run = run_zelvane({"app", "shadow", repo.string(), "--build", ""});
    EXPECT_EQ(run.exit_code, 2) << c.effects;
    EXPECT_EQ(run.err.find("cannot keep apart the database") != std::string::npos, c.refused)
        << c.effects << "\n"
        << run.err;
    if (!c.refused) {
      EXPECT_EQ(run.err, "error: the build command is empty\n") << c.effects;
    }
  }
}

}  // namespace
}  // namespace zelvane::testing
