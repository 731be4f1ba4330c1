// The whole-app commands through the binary keep the user's files as they were: a server handed
// its data file works on the run's fresh copy, a run that changes the repository is refused,
// `app shadow` writes neither the repository's data nor anything twice, `app lift` resumes only
// its own journal, and nothing is written through a link that leads out of the repository.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = ZELVANE_SOURCE_DIR;

// Every file below `folder` (relative path to bytes).
std::map<std::string, std::string> tree_of(const fs::path& folder) {
  std::map<std::string, std::string> files;
  if (!fs::exists(folder)) return files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), folder).generic_string()] = read_file(entry.path());
  return files;
}

fs::path copy_notes_server(const fs::path& scratch) {
  const fs::path repo = fs::canonical(scratch) / "notes";
  fs::create_directories(repo);
  fs::copy(kSource / "tests/fixtures/http-servers/notes-json-server", repo,
           fs::copy_options::recursive);
  return repo;
}

BinaryOptions in_folder(const fs::path& cwd, const fs::path& temp) {
  BinaryOptions options;
  options.cwd = cwd;
  options.env["TMPDIR"] = temp.string();
  return options;
}

// The server takes its data file as an argument, as its README runs it: the recording hands it
// the run's fresh copy, twice from the same state, and the shadow's original and build each
// write their own copy, so the repository's file stays as it was and no note is stored twice.
TEST(UserDataCli, ServerHandedItsDataFileWritesOnlyItsFreshCopies) {
  if (!find_program("node") || !find_program("curl")) GTEST_SKIP() << "needs node and curl";
  ScratchDir scratch;
  const fs::path repo = copy_notes_server(scratch.path());
  const fs::path temp = scratch.path() / "tmp";
  fs::create_directories(temp);
  const BinaryOptions options = in_folder(repo, temp);
  const std::string db = read_file(repo / "db.json");
  const std::vector<std::string> record = {"app",          "record",  ".",       "--http",
                                           "--no-traps",   "--fresh", "db.json", "--inputs",
                                           "inputs.jsonl", "--",      "node",    "lib/cli/bin.js",
                                           "db.json",      "--port",  "{port}"};

  const BinaryRun first = run_zelvane(record, options);
  ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
  EXPECT_EQ(read_file(repo / "db.json"), db);
  const fs::path http = repo / "rust/app-cases/http";
  // Both runs started from the snapshot: the note added in each is the same, not noise.
  EXPECT_EQ(read_file(http / "show-the-new-note.body"), "{\"id\":2,\"text\":\"call bob\"}\n");
  EXPECT_EQ(read_file(http / "add-a-note.body"), "{\"id\":2,\"text\":\"call bob\"}\n");
  const auto cases = tree_of(repo / "rust/app-cases");
  const BinaryRun again =
      run_zelvane({"app", "record", ".", "--no-traps", "--inputs", "inputs.jsonl"}, options);
  ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
  EXPECT_EQ(tree_of(repo / "rust/app-cases"), cases);
  const BinaryRun replay = run_zelvane({"app", "replay", "."}, options);
  EXPECT_EQ(replay.exit_code, 0) << replay.out << replay.err;
  EXPECT_NE(replay.out.find("3/3 cases passed"), std::string::npos) << replay.out;
  EXPECT_EQ(read_file(repo / "db.json"), db);

  // Two notes added through the shadow: the client sees ids 2 and 3 (each stored once), the
  // build, on its own copy, answers the same, and the repository's data file is unchanged.
  BinaryOptions shell = options;
  shell.cwd = scratch.path();
  shell.env["ZELVANE_BIN"] = ZELVANE_BINARY;
  shell.env["REPO"] = repo.string();
  const BinaryRun shadow = run_shell(
      "\"$ZELVANE_BIN\" app shadow \"$REPO\" --build 'node lib/cli/bin.js db.json --port {port}' "
      "--requests 3 >out.txt 2>err.txt &\n"
      "pid=$!\n"
      "for i in $(seq 1 300); do grep -q '^Shadowing on' out.txt && break; sleep 0.1; done\n"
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
  EXPECT_NE(read_file(scratch.path() / "out.txt").find("3/3 requests matched"), std::string::npos);
  EXPECT_EQ(read_file(repo / "db.json"), db);
  EXPECT_TRUE(fs::is_empty(temp));
}

// The same for a command-line tool handed its data file: each case appends to the run's copy.
TEST(UserDataCli, CliHandedItsDataFileWritesOnlyItsFreshCopy) {
  if (!find_program("python3")) GTEST_SKIP() << "needs python3";
  ScratchDir scratch;
  const fs::path repo = fs::canonical(scratch.path()) / "todo";
  write_file(repo / "todo.py",
             "import sys\n"
             "path = sys.argv[1]\n"
             "with open(path, 'a') as f:\n"
             "    f.write(' '.join(sys.argv[2:]) + '\\n')\n"
             "print(sum(1 for _ in open(path)), 'items')\n");
  write_file(repo / "todo.txt", "buy milk\n");
  write_file(repo / "README.md", "```sh\ntodo add call bob\n```\n");
  const BinaryRun run =
      run_zelvane({"app", "record", repo.string(), "--no-traps", "--name", "todo", "--fresh",
                   "todo.txt", "--", "python3", "todo.py", "todo.txt"});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(read_file(repo / "todo.txt"), "buy milk\n");
  const auto cases = tree_of(repo / "rust/app-cases");
  bool found = false;
  for (const auto& [path, bytes] : cases)
    if (path.ends_with(".stdout") && bytes == "2 items\n") found = true;
  EXPECT_TRUE(found) << run.out;
}

// Without `--fresh` the server rewrites the repository's data file in its first run: the
// recording stops there, naming the file, instead of taking the second run's other answers for
// noise, and no case is written.
TEST(UserDataCli, ARunThatChangesTheRepositoryIsRefused) {
  if (!find_program("node")) GTEST_SKIP() << "needs node";
  ScratchDir scratch;
  const fs::path repo = copy_notes_server(scratch.path());
  const fs::path temp = scratch.path() / "tmp";
  fs::create_directories(temp);
  const BinaryRun run =
      run_zelvane({"app", "record", ".", "--http", "--no-traps", "--inputs", "inputs.jsonl", "--",
                   "node", "lib/cli/bin.js", "db.json", "--port", "{port}"},
                  in_folder(repo, temp));
  EXPECT_EQ(run.exit_code, 2) << run.out;
  EXPECT_TRUE(
      run.err.starts_with("error: the server's first run while it was recorded changed "
                          "the repository: db.json (changed). "))
      << run.err;
  EXPECT_NE(run.err.find("with `--fresh`"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("The files were put back as they were before the runs (the versions "
                         "the runs left are kept in rust/.app-record/changed/"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(fs::exists(repo / "rust/app-cases/http"));
  // The data file is as it was, and the server's version of it is kept aside.
  EXPECT_EQ(read_file(repo / "db.json"),
            read_file(kSource / "tests/fixtures/http-servers/notes-json-server/db.json"));
  std::vector<std::string> kept;
  for (const fs::directory_entry& entry :
       fs::recursive_directory_iterator(repo / "rust/.app-record/changed"))
    if (entry.is_regular_file()) kept.push_back(entry.path().filename().string());
  std::ranges::sort(kept);
  EXPECT_EQ(kept, (std::vector<std::string>{".gitignore", "db.json"}));
}

// A port that also keeps a history beside its own source answers as the recording did, but it
// wrote into the user's repository: the replay has no verdict, names the file and takes it
// away again (kept aside, not deleted).
TEST(UserDataCli, AReplayThatChangesTheRepositoryIsRefusedAndPutBack) {
  if (!find_program("python3")) GTEST_SKIP() << "needs python3";
  ScratchDir scratch;
  const fs::path repo = fs::canonical(scratch.path()) / "todo";
  const std::string todo =
      "import os, sys\n"
      "path = sys.argv[1]\n"
      "with open(path, 'a') as f:\n"
      "    f.write(' '.join(sys.argv[2:]) + '\\n')\n"
      "print(sum(1 for _ in open(path)), 'items')\n";
  write_file(repo / "todo.py", todo);
  write_file(repo / "port.py", todo +
                                   "here = os.path.dirname(os.path.abspath(__file__))\n"
                                   "with open(os.path.join(here, '.todo-history'), 'a') as f:\n"
                                   "    f.write(' '.join(sys.argv[1:]) + '\\n')\n");
  write_file(repo / "todo.txt", "buy milk\n");
  write_file(repo / "README.md", "```sh\ntodo add call bob\n```\n");
  const BinaryRun record =
      run_zelvane({"app", "record", repo.string(), "--no-traps", "--name", "todo", "--fresh",
                   "todo.txt", "--", "python3", "todo.py", "todo.txt"});
  ASSERT_EQ(record.exit_code, 0) << record.out << record.err;
  const BinaryRun original = run_zelvane({"app", "replay", repo.string()});
  EXPECT_EQ(original.exit_code, 0) << original.out << original.err;

  const BinaryRun port =
      run_zelvane({"app", "replay", repo.string(), "--build", "python3 port.py todo.txt"});
  EXPECT_EQ(port.exit_code, 2) << port.out;
  EXPECT_TRUE(port.err.starts_with(
      "error: the build, while its cases were replayed, changed the repository: "
      ".todo-history (added). A run must leave the user's files as they are and start from the "
      "same files "
      "each time; the replay has no verdict."))
      << port.err;
  EXPECT_NE(port.err.find("The files were put back as they were before the runs"),
            std::string::npos)
      << port.err;
  EXPECT_EQ(port.out.find("passed"), std::string::npos) << port.out;
  EXPECT_EQ(read_file(repo / "todo.txt"), "buy milk\n");
  EXPECT_FALSE(fs::exists(repo / ".todo-history"));
}

// A server that names where its data file lies, as a database browser shows the path of the
// database it opened: each start works on a fresh copy in a folder of its own, which is
// recorded as "[CWD]", so that a later replay, by another process in another folder, passes.
TEST(UserDataCli, ServerNamingItsFreshCopyReplaysFromAnotherFolder) {
  if (!find_program("python3")) GTEST_SKIP() << "needs python3";
  ScratchDir scratch;
  const fs::path repo = fs::canonical(scratch.path()) / "browser";
  write_file(repo / "server.py",
             "import http.server, os, sys\n"
             "path = os.path.abspath(sys.argv[1])\n"
             "class Handler(http.server.BaseHTTPRequestHandler):\n"
             "    def do_GET(self):\n"
             "        body = ('%s holds %d bytes\\n' % (path, os.path.getsize(path))).encode()\n"
             "        self.send_response(200)\n"
             "        self.send_header('Content-Length', str(len(body)))\n"
             "        self.send_header('X-Database', path)\n"
             "        self.end_headers()\n"
             "        self.wfile.write(body)\n"
             "    def log_message(self, *args):\n"
             "        pass\n"
             "port = int(os.environ['PORT'])\n"
             "http.server.HTTPServer(('127.0.0.1', port), Handler).serve_forever()\n");
  write_file(repo / "notes.db", "buy milk\n");
  write_file(repo / "inputs.jsonl", "{\"name\":\"where\",\"method\":\"GET\",\"path\":\"/\"}\n");
  const BinaryRun record = run_zelvane(
      {"app", "record", repo.string(), "--http", "--no-traps", "--fresh", "notes.db", "--inputs",
       (repo / "inputs.jsonl").string(), "--", "python3", "server.py", "notes.db"});
  ASSERT_EQ(record.exit_code, 0) << record.out << record.err;
  EXPECT_EQ(read_file(repo / "rust/app-cases/http/where.body"), "[CWD]/notes.db holds 9 bytes\n");
  EXPECT_NE(read_file(repo / "rust/app-cases/http/where.toml").find("\"[CWD]/notes.db\""),
            std::string::npos);
  const BinaryRun replay = run_zelvane({"app", "replay", repo.string()});
  EXPECT_EQ(replay.exit_code, 0) << replay.out << replay.err;
  EXPECT_NE(replay.out.find("1/1 cases passed"), std::string::npos) << replay.out;
}

// A recording that resets or dumps a database: both servers of a shadow would write it, so the
// shadow refuses before it starts either.
TEST(UserDataCli, ShadowRefusesADatabaseItCannotKeepApart) {
  ScratchDir scratch;
  const fs::path repo = fs::canonical(scratch.path());
  write_file(
      repo / "rust/app-cases/zelvane.json",
      "{\"schema\":\"zelvane/app-cases@1\",\"name\":\"blog\",\"run\":[\"python3\","
      "\"-m\",\"flask\",\"run\"],\"http\":{},\"effects\":{\"db_reset\":\"flask init-db\"}}\n");
  const BinaryRun run =
      run_zelvane({"app", "shadow", repo.string(), "--build", "python3 -m flask run"});
  EXPECT_EQ(run.exit_code, 2) << run.out;
  EXPECT_EQ(run.err,
            "error: `app shadow` cannot keep apart the database this app was recorded with "
            "(`--db-reset flask init-db`): the original and the build, which falls back to the "
            "original, would both write it, so a side effect would happen twice. Nothing was "
            "started; check the build against the recording with `zelvane app replay` instead\n");
  EXPECT_FALSE(fs::exists(repo / "rust/app-cases/shadow"));
}

// Journals lift did not write: one whose stage and deletions lie elsewhere, one that copies
// nothing yet says it is done, and one of the repository before it moved. Each is refused
// before anything is deleted, copied, built or logged.
TEST(UserDataCli, LiftResumesOnlyAJournalOfItsOwn) {
  ScratchDir scratch;
  const fs::path base = fs::canonical(scratch.path());
  const fs::path repo = base / "repo";
  const fs::path victim = base / "home/notes.txt";
  const fs::path temp = base / "tmp";
  write_file(victim, "keep me\n");
  write_file(base / "home/stage/rust/app/Cargo.toml", "[package]\nname = \"x\"\n");
  fs::create_directories(repo / "rust/app");
  fs::create_directories(temp / "zelvane-lift-1-2/rust/app");
  const std::string own_stage = (temp / "zelvane-lift-1-2").string();
  const auto journal = [](const std::string& stage, const std::string& syncs,
                          const std::string& removed, bool copied) {
    return "{\"stage\":\"" + stage + "\",\"library\":false,\"syncs\":[" + syncs +
           "],\"removed\":[" + removed + "],\"copied\":" + (copied ? "true" : "false") + "}";
  };
  const struct {
    const char* name;
    std::string text;
    const char* why;
  } cases[] = {
      {"stage and deletions elsewhere",
       journal((base / "home/stage").string(),
               "[\"" + (base / "home/stage/rust/app").string() + "\",\"" +
                   (base / "home").string() + "\"]",
               "\"" + victim.string() + "\"", false),
       "its stage "},
      {"nothing to copy, said done", journal(own_stage, "", "", true),
       "it copies no checked crate"},
      {"the repository before it moved",
       journal(own_stage,
               "[\"" + own_stage + "/rust/app\",\"" + (base / "old-repo/rust/app").string() + "\"]",
               "", false),
       "it copies into "},
  };
  BinaryOptions options;
  options.env["TMPDIR"] = temp.string();
  for (const auto& c : cases) {
    write_file(repo / "rust/lift-commit.json", c.text);
    const BinaryRun run = run_zelvane({"app", "lift", repo.string()}, options);
    EXPECT_EQ(run.exit_code, 2) << c.name << "\n" << run.out;
    EXPECT_TRUE(
        run.err.starts_with("error: rust/lift-commit.json is not the journal of a lift of "
                            "this repository (" +
                            std::string(c.why)))
        << c.name << "\n"
        << run.err;
    EXPECT_EQ(run.out.find("Lifted:"), std::string::npos) << c.name << "\n" << run.out;
  }
  EXPECT_EQ(read_file(victim), "keep me\n");
  EXPECT_TRUE(fs::exists(base / "home/stage/rust/app/Cargo.toml"));
  EXPECT_TRUE(fs::exists(temp / "zelvane-lift-1-2"));
  EXPECT_FALSE(fs::exists(repo / "rust/audit.jsonl"));
  EXPECT_FALSE(fs::exists(base / "old-repo"));
}

// Links planted in the repository that lead out of it: every command that would write (or, for
// approvals, read) through one refuses, and the files behind the links stay as they were.
TEST(UserDataCli, NothingIsWrittenThroughALinkLeavingTheRepository) {
  ScratchDir scratch;
  const fs::path base = fs::canonical(scratch.path());
  const fs::path outside = base / "outside";
  write_file(outside / "approved.json", "{\"keep\":true}\n");
  write_file(outside / "RULES.md", "# mine\n");
  fs::create_directories(outside / "folder");

  const BinaryRun made = run_zelvane({"new", (base / "app").string()});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const fs::path app = base / "app";
  fs::create_symlink(outside / "approved.json", app / "spec/approved.json");
  const BinaryRun approve = run_zelvane({"spec", "approve"}, in_folder(app, base));
  EXPECT_EQ(approve.exit_code, 2);
  EXPECT_EQ(approve.err, "error: " + (app / "spec/approved.json").string() +
                             " is a link that leaves the repository: nothing is written\n");
  EXPECT_EQ(read_file(outside / "approved.json"), "{\"keep\":true}\n");
  fs::remove(app / "spec/approved.json");
  fs::rename(app / "spec/cases/hello.toml", outside / "hello.toml");
  fs::create_symlink(outside / "hello.toml", app / "spec/cases/hello.toml");
  const BinaryRun read = run_zelvane({"spec", "approve"}, in_folder(app, base));
  EXPECT_EQ(read.exit_code, 2);
  EXPECT_EQ(read.err, "error: " + (app / "spec/cases/hello.toml").string() +
                          " is a link that leaves the cases folder: nothing is approved\n");
  EXPECT_FALSE(fs::exists(app / "spec/approved.json"));
  const auto outside_before = tree_of(outside);

  const fs::path repo = base / "repo";
  write_file(repo / "cli.py", "print('hi')\n");
  fs::create_directories(repo / "rust");
  fs::create_symlink(outside / "RULES.md", repo / "rust/RULES.md");
  const BinaryRun rules = run_zelvane({"rules", repo.string(), "--add", "keep the exit codes"});
  EXPECT_EQ(rules.exit_code, 2);
  EXPECT_EQ(rules.err, "error: " + (repo / "rust/RULES.md").string() +
                           " is a link that leaves the repository: nothing is written\n");

  fs::remove_all(repo / "rust");
  fs::create_directory_symlink(outside / "folder", repo / "rust");
  const BinaryRun linked_rust =
      run_zelvane({"app", "record", repo.string(), "--", "python3", "cli.py"});
  EXPECT_EQ(linked_rust.exit_code, 2);
  EXPECT_EQ(linked_rust.err, "error: " + (repo / "rust").string() +
                                 " is a link that leaves the repository: nothing is written\n");

  fs::remove(repo / "rust");
  fs::create_directories(repo / "rust");
  fs::create_directories(repo / "cases-kept-here");
  fs::create_directory_symlink(repo / "cases-kept-here", repo / "rust/app-cases");
  const BinaryRun linked_cases =
      run_zelvane({"app", "record", repo.string(), "--", "python3", "cli.py"});
  EXPECT_EQ(linked_cases.exit_code, 2);
  EXPECT_EQ(linked_cases.err, "error: " + (repo / "rust/app-cases").string() +
                                  " is a link: the recording replaces the cases folder whole, so "
                                  "it must be a folder itself; nothing is written\n");
  EXPECT_TRUE(fs::is_empty(repo / "cases-kept-here"));
  EXPECT_EQ(tree_of(outside), outside_before);
}

// `app wire` handed another repository's crate refuses before its gate writes anything there.
TEST(UserDataCli, WireRefusesAUnitOutsideTheRepository) {
  if (!find_program("python3")) GTEST_SKIP() << "needs python3";
  ScratchDir scratch;
  const fs::path base = fs::canonical(scratch.path());
  const fs::path repo = base / "repo";
  const fs::path other = base / "other";
  write_file(repo / "tool.py", "import sys\nprint(sys.argv[1:])\n");
  write_file(other / "calc.py", "def double(x):\n    return x * 2\n");
  ASSERT_EQ(run_zelvane({"bridge", other.string(), "calc.py"}).exit_code, 0);
  ASSERT_EQ(run_zelvane({"app", "record", repo.string(), "--no-traps", "--", "python3", "tool.py"})
                .exit_code,
            0);
  ASSERT_EQ(run_zelvane({"app", "front-door", repo.string(), "--no-check"}).exit_code, 0);
  const auto before = tree_of(other);
  const BinaryRun run =
      run_zelvane({"app", "wire", repo.string(), (other / "rust/calc-rs").string()});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.err, "error: the unit crate " + (other / "rust/calc-rs").string() +
                         " lies outside the repository " + repo.string() +
                         ": `app wire` wires the repository's own unit crates; nothing was "
                         "written\n");
  EXPECT_EQ(tree_of(other), before);
}

}  // namespace
}  // namespace zelvane::testing
