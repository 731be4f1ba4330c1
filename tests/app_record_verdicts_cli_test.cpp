// `zelvane app record` and `app replay` through the binary where the original misbehaves or its
// runs differ: output past what one case keeps, from a command-line program, the files it writes
// and a server's answer; dates that differ between the two runs of a small Flask app with a
// sqlite database; and effects that differ in more than dates.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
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

// Root of the source tree, taken from a macro the build must define. with_flask() and copy_notes()
// join their paths to it.
const fs::path kSource = ZELVANE_SOURCE_DIR;

// Runs the binary with `repo` as its working directory, which is what the "." in each argument
// list resolves to. `options` is taken by value, so setting `cwd` changes a copy: a caller can
// pass the same options to several runs, and any `cwd` it had set itself is replaced.
BinaryRun in_repo(const fs::path& repo, std::vector<std::string> args, BinaryOptions options = {}) {
  options.cwd = repo;
  return run_zelvane(args, options);
}

// Copies a JSON array of strings in its own order, so comparisons with a literal list also check
// the order. A null pointer, which find() gives for an absent key, yields an empty list: a missing
// key then fails the comparison instead of being dereferenced, but it can't be told apart from an
// empty array.
std::vector<std::string> strings_of(const json::Value* value) {
  std::vector<std::string> items;
  if (value == nullptr) return items;
  for (const json::Value& item : value->as_array())
    items.push_back(item.as_string());
  return items;
}

// A log tool shaped like `journalctl`/`cat`: `show N` prints N lines, `follow` prints until it
// is stopped, `export N` writes N KiB to a file.
constexpr std::string_view kLogTool = R"(import sys

LINE = "2024-01-01 00:00:00 INFO " + "x" * 998 + "\n"


def main(argv):
    if argv[:1] == ["show"]:
        sys.stdout.write(LINE * int(argv[1]))
    elif argv[:1] == ["follow"]:
        while True:
            sys.stdout.write(LINE)
    elif argv[:1] == ["export"]:
        with open("export.log", "w") as out:
            out.write(LINE * int(argv[1]))
        print("exported")
    else:
        print("usage: logtool show N | follow | export N", file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
)";

// Records the same three inputs twice, changing only the environment between the runs: first the
// recording is refused because two cases are too large, then it is allowed to go on without them.
// The replay at the end works on what the second recording kept.
TEST(AppRecordVerdictsCli, OutputPastTheCaseLimitIsStoppedAndReportedAsTooLarge) {
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "logtool";
  fs::create_directories(repo);
  write_file(repo / "logtool.py", std::string(kLogTool));
  // `follow` never ends by itself: only the limit stops it before the time-out.
  write_file(repo / "inputs.jsonl",
             "{\"name\": \"show\", \"args\": [\"show\", \"3\"]}\n"
             "{\"name\": \"follow\", \"args\": [\"follow\"]}\n"
             "{\"name\": \"export\", \"args\": [\"export\", \"9000\"]}\n");
  // Kept in a variable because both recordings must use identical arguments. The time-out is set
  // to 600 so that it can't be what ends `follow`; a short one could stop the program first and
  // hide whether the output limit works.
  const std::vector<std::string> record = {"app",          "record",     ".",         "--inputs",
                                           "inputs.jsonl", "--no-traps", "--timeout", "600",
                                           "--json",       "--",         "python3",   "logtool.py"};

  // No extra environment here, so dropping a case is an error, even though `show` fits. Each log
  // line is 1024 bytes (25 of prefix, 998 of filler, one newline): `show 3` gives 3 KiB, while
  // `export 9000` writes 9000 KiB, past the 8192 KiB that make 8 MiB.
  const BinaryRun refused = in_repo(repo, record);
  EXPECT_EQ(refused.exit_code, 2) << refused.out << refused.err;
  // The message has to name the channel of each dropped case. `export` prints just one short line,
  // so it is over the limit through its file alone, which shows that written files count as well
  // as stdout.
  EXPECT_NE(refused.err.find("2 of 3 cases gave more than 8 MiB of output, the most one case "
                             "keeps, and were not recorded: follow (stdout), export (file "
                             "export.log)"),
            std::string::npos)
      << refused.err;

  // With this variable set, the same command exits with 0 and leaves the large cases out, listing
  // them under `too_large` in the order of the inputs.
  BinaryOptions allowed;
  allowed.env["ZELVANE_ALLOW_DROPPED"] = "1";
  const BinaryRun kept = in_repo(repo, record, allowed);
  ASSERT_EQ(kept.exit_code, 0) << kept.err;
  const json::Value outcome = json::parse(kept.out);
  EXPECT_EQ(strings_of(outcome.find("recorded")), std::vector<std::string>{"show"});
  EXPECT_EQ(strings_of(outcome.find("too_large")),
            (std::vector<std::string>{"follow (stdout)", "export (file export.log)"}));
  // What `follow` printed before it was stopped must not stay behind as a case file, or a later
  // replay would compare builds with a truncated output.
  EXPECT_FALSE(fs::exists(repo / "rust/app-cases/follow.stdout"));

  // A build that floods its output fails the case with the reason, in moments.
  write_file(repo / "flood.py", "import sys\nwhile True:\n    sys.stdout.write('y' * 4096)\n");
  // Only `show` was recorded, so the single failure expected below belongs to it. flood.py ignores
  // its arguments and never ends, so this run also relies on the limit being applied to the build
  // under replay.
  const BinaryRun replay =
      in_repo(repo, {"app", "replay", ".", "--build", "python3 flood.py", "--json"});
  EXPECT_EQ(replay.exit_code, 1) << replay.out << replay.err;
  const json::Value report = json::parse(replay.out);
  // A reference into `report`, which therefore has to stay alive for the checks below.
  const json::Value& problem =
      report.find("failures")->as_array().at(0).find("problems")->as_array().at(0);
  EXPECT_EQ(problem.find("field")->as_string(), "stdout");
  // Compared as a whole string, closing newline included: the reason takes the place of a diff,
  // since a cut output has nothing useful to compare.
  EXPECT_EQ(problem.find("detail")->as_string(),
            "the build gave more than 8 MiB of output by its stdout: that is the most one case "
            "keeps, its outputs and files together, so the run was stopped and the case is not "
            "compared\n");
}

// A file server that streams a 300 MiB download: the answer is cut at the limit, not held.
constexpr std::string_view kDownloadServer = R"(import os
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

SIZE = 300 * 1024 * 1024
BLOCK = b"z" * 65536


class Handler(BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path == "/big.iso":
            self.send_response(200)
            self.send_header("Content-Length", str(SIZE))
            self.end_headers()
            try:
                for _ in range(SIZE // len(BLOCK)):
                    self.wfile.write(BLOCK)
            except (BrokenPipeError, ConnectionResetError):
                pass
        else:
            body = b"files: big.iso\n"
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    def log_message(self, *args):
        pass


ThreadingHTTPServer(("127.0.0.1", int(os.environ["PORT"])), Handler).serve_forever()
)";

// The limit applied to a response body. The server announces 300 MiB and sends it as 4800 blocks
// of 64 KiB, so a recorder that hangs up early breaks its connection; the server catches that
// error and goes on serving.
TEST(AppRecordVerdictsCli, ServerAnswerPastTheCaseLimitIsReportedAsTooLarge) {
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "files";
  fs::create_directories(repo);
  write_file(repo / "server.py", std::string(kDownloadServer));
  // The small answer of "/" comes first and fits the limit, so one case remains to be recorded
  // after the download is dropped.
  write_file(
      repo / "inputs.jsonl",
      "{\"method\": \"GET\", \"path\": \"/\"}\n{\"method\": \"GET\", \"path\": \"/big.iso\"}\n");
  BinaryOptions allowed;
  // Without this the dropped download would make the recording fail, as it does for the
  // command-line tool above.
  allowed.env["ZELVANE_ALLOW_DROPPED"] = "1";
  // Run without `--json`, since the checks below read the summary written for people.
  const BinaryRun run = in_repo(repo,
                                {"app", "record", ".", "--http", "--inputs", "inputs.jsonl",
                                 "--no-traps", "--", "python3", "server.py"},
                                allowed);
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Recorded 1 case"), std::string::npos) << run.out;
  // The case name is built from the input's position, its method and its path, with "/big.iso"
  // turned into "big-iso". The part in brackets says that the body was what passed the limit.
  EXPECT_NE(run.out.find("Too large, not recorded (more than 8 MiB of output, the most one case "
                         "keeps): input-002-get-big-iso (body)\n"),
            std::string::npos)
      << run.out;
}

// Options that let python import the packages kept in the source tree, so the tests don't need
// Flask installed on the machine. Returned by value: a caller may add variables of its own, and
// in_repo() fills in the working directory.
BinaryOptions with_flask() {
  BinaryOptions options;
  options.env["PYTHONPATH"] = (kSource / "deps/python-packages").string();
  return options;
}

// Gives each test its own copy of the Flask fixture, because recording writes its cases below the
// repository and must not touch the source tree. The returned path lies inside `scratch`, so the
// caller has to keep that object in scope while it uses the path.
fs::path copy_notes(const ScratchDir& scratch) {
  const fs::path repo = scratch.path() / "flask-notes";
  fs::create_directories(repo);
  // Copying a directory into one that exists copies its contents, so app.py lands directly in
  // `repo` and not in a nested flask-notes folder.
  fs::copy(kSource / "tests/fixtures/http-servers/flask-notes", repo, fs::copy_options::recursive);
  return repo;
}

// The app keeps its database beside itself, so each run works on a fresh copy of it: a run
// that wrote into the repository would be refused.
std::vector<std::string> notes_record(std::vector<std::string> more) {
  // The reset command uses `rm -f` because it must also succeed when there is no database yet. The
  // dump command turns the database into text, which is what the two runs are compared on as
  // effects.
  std::vector<std::string> args = {"app",        "record",          ".",
                                   "--http",     "--inputs",        "inputs.jsonl",
                                   "--no-traps", "--db-reset",      "rm -f notes.sqlite",
                                   "--db-dump",  "python3 dump.py", "--fresh",
                                   "app.py"};
  // Extra options have to go in before the `--`: the words after it are the command that starts
  // the server, so an option appended at the end would reach app.py instead of the recorder.
  args.insert(args.end(), more.begin(), more.end());
  for (const char* word : {"--", "python3", "app.py"})
    args.emplace_back(word);
  return args;
}

// Records the same app without and then with the timestamps normalizer. The first recording has to
// advise the normalizer, the second must have nothing left to report and must pass its replay.
TEST(AppRecordVerdictsCli, DatesThatDifferBetweenRunsNameTheTimestampsNormalizer) {
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  ScratchDir scratch;
  const fs::path repo = copy_notes(scratch);

  // Both runs write the current time into the database, so their dumps differ in dates alone. That
  // has to produce the advice about timestamps and not the one about `--pace`, which is for
  // effects that differ in other ways.
  const BinaryRun plain = in_repo(repo, notes_record({}), with_flask());
  ASSERT_EQ(plain.exit_code, 0) << plain.out << plain.err;
  EXPECT_NE(plain.out.find("Dates or times differed between the two runs in "
                           "input-001-post-notes (effects), input-002-get-notes (effects): only "
                           "their changing digits became `[..]`, so replay fails once the clock "
                           "moves on. Record again with `--normalize timestamps`"),
            std::string::npos)
      << plain.out;
  // Dates are not effects that land late.
  EXPECT_EQ(plain.out.find("--pace"), std::string::npos) << plain.out;

  const BinaryRun normalized =
      in_repo(repo, notes_record({"--normalize", "timestamps", "--json"}), with_flask());
  ASSERT_EQ(normalized.exit_code, 0) << normalized.out << normalized.err;
  const json::Value outcome = json::parse(normalized.out);
  // `dated` must be absent altogether, while `noise` must be present and empty: its pointer is
  // dereferenced without a check on the next line.
  EXPECT_EQ(outcome.find("dated"), nullptr) << normalized.out;
  EXPECT_TRUE(outcome.find("noise")->as_array().empty()) << normalized.out;
  // Replays the normalized recording, made last in this repository. The plain one would not do
  // here, as it keeps the digits that happened to agree and fails when the clock has moved on.
  const BinaryRun replay = in_repo(repo, {"app", "replay", "."}, with_flask());
  EXPECT_EQ(replay.exit_code, 0) << replay.out << replay.err;
}

// A directory listing gives a file's time in its own form ("29-Dec-2026 22:16"); a file made
// just now reads as the moment of recording, so it becomes `[..]`. Once the recording normalizes
// timestamps, the note no longer sends the user to a normalizer that does not read that form.
constexpr std::string_view kListingServer = R"(import os, time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
class H(BaseHTTPRequestHandler):
    def do_GET(self):
        made = time.localtime(os.path.getmtime(__file__))
        body = ("server.py   " + time.strftime("%d-%b-%Y %H:%M", made) + "\n").encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
ThreadingHTTPServer(("127.0.0.1", int(os.environ["PORT"])), H).serve_forever()
)";

// Covers a date that both runs print alike because it has no seconds, so comparing the runs can't
// reveal it. The note must appear in both recordings, but its ending depends on whether the
// normalizer was already asked for.
TEST(AppRecordVerdictsCli, ListingTimesOfTheMomentAreNamedWithoutARepeatedAdvice) {
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "listing";
  // The folder is not created beforehand, so this relies on write_file() making missing parent
  // folders.
  write_file(repo / "server.py", std::string(kListingServer));
  write_file(repo / "inputs.jsonl", "{\"method\": \"GET\", \"path\": \"/\"}\n");
  // Records the listing server with `more` placed before the `--`, so that the two recordings
  // below differ in those options alone. The output is left as text because the wording of the
  // note is what gets checked.
  const auto record = [&](std::vector<std::string> more) {
    std::vector<std::string> args = {"app",      "record",       ".",         "--http",
                                     "--inputs", "inputs.jsonl", "--no-traps"};
    args.insert(args.end(), more.begin(), more.end());
    for (const char* word : {"--", "python3", "server.py"})
      args.emplace_back(word);
    return in_repo(repo, args);
  };
  // The part shared by both notes. It stops before any punctuation so that each check can append
  // its own ending, which shows that the ending follows directly.
  constexpr std::string_view kMoment =
      "Dates or times of the moment of recording in input-001-get-root (body): both runs printed "
      "the same, but a later run prints another, so they became `[..]`";

  const BinaryRun plain = record({});
  ASSERT_EQ(plain.exit_code, 0) << plain.out << plain.err;
  EXPECT_NE(plain.out.find(std::string(kMoment) +
                           ". Record again with `--normalize timestamps`, which replaces every "
                           "date and time\n"),
            std::string::npos)
      << plain.out;

  const BinaryRun normalized = record({"--normalize", "timestamps"});
  ASSERT_EQ(normalized.exit_code, 0) << normalized.out << normalized.err;
  EXPECT_NE(normalized.out.find(std::string(kMoment) +
                                " (a form the `timestamps` normalizer does not replace)\n"),
            std::string::npos)
      << normalized.out;
  // Searches the whole output, so the advice may not turn up in some other note either.
  EXPECT_EQ(normalized.out.find("Record again with `--normalize timestamps`"), std::string::npos)
      << normalized.out;
  // Passes because the listing's time was masked as `[..]` even though the normalizer left its
  // form alone.
  const BinaryRun replay = in_repo(repo, {"app", "replay", "."});
  EXPECT_EQ(replay.exit_code, 0) << replay.out << replay.err;
}

// Separates effects that differ in content from those that differ only in dates, and checks that
// the advice about `--pace` goes away once the option is in use.
TEST(AppRecordVerdictsCli, EffectsThatDifferBetweenRunsPointToPace) {
  if (!find_program("python3")) GTEST_SKIP() << "python3 is not installed";
  ScratchDir scratch;
  const fs::path repo = copy_notes(scratch);
  BinaryOptions options = with_flask();
  // The one change from the options of the dates test, so it accounts for the differences that
  // remain after timestamps are normalized.
  options.env["NOTES_RANDOM_SLUGS"] = "1";

  // Normalizing takes the dates out of the comparison, so a case listed under `effects_differ`
  // must differ in something else.
  const BinaryRun plain =
      in_repo(repo, notes_record({"--normalize", "timestamps", "--json"}), options);
  ASSERT_EQ(plain.exit_code, 0) << plain.out << plain.err;
  EXPECT_EQ(strings_of(json::parse(plain.out).find("effects_differ")),
            (std::vector<std::string>{"input-001-post-notes", "input-002-get-notes"}));
  // Here the dates are not normalized and differ as well; the note on effects must still be
  // printed beside them.
  const BinaryRun text = in_repo(repo, notes_record({}), options);
  EXPECT_NE(text.out.find("Effects differed between the two runs in input-001-post-notes, "
                          "input-002-get-notes: "),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("Record again with `--pace MS` (e.g. `--pace 50`)"), std::string::npos);

  // Once paced, the recording no longer points to it.
  const BinaryRun paced = in_repo(repo, notes_record({"--pace", "20"}), options);
  ASSERT_EQ(paced.exit_code, 0) << paced.out << paced.err;
  // The random slugs are still switched on, so the effects go on differing. The note is missing
  // because `--pace` was given, not because the two runs came to agree.
  EXPECT_EQ(paced.out.find("Effects differed"), std::string::npos) << paced.out;
}

}  // namespace
}  // namespace zelvane::testing
