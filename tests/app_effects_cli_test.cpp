// `zelvane app record` and `app replay` with effect sinks, through the binary, on a small Python
// CLI that sends mail with smtplib and calls a web hook with urllib: the captured mail and request
// become each case's effects file, the original replays clean, and a build whose mail differs
// fails on the effects. A second application keeps notes in sqlite, recorded with a database
// reset and dump.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

// Mails the given address through the SMTP sink and posts the same news, with a token new on every
// run, to a hook through the HTTP proxy the environment names.
constexpr std::string_view kNotifyApp = R"py(import os, smtplib, sys, urllib.request, uuid

who = sys.argv[1] if len(sys.argv) > 1 else ""
if not who:
    print("usage: notify.py NAME", file=sys.stderr)
    sys.exit(2)
subject = os.environ.get("NOTIFY_SUBJECT", "Welcome")
message = "From: app@example.com\r\nTo: %s@example.com\r\nSubject: %s\r\n\r\nHello %s\r\n" % (
    who, subject, who)
with smtplib.SMTP(os.environ["SMTP_HOST"], int(os.environ["SMTP_PORT"])) as mail:
    mail.sendmail("app@example.com", [who + "@example.com"], message)
token = uuid.uuid4().hex
request = urllib.request.Request("http://hooks.example.com/notify",
                                 data=("%s %s" % (who, token)).encode(), method="POST")
with urllib.request.urlopen(request, timeout=5) as answer:
    status = answer.status
print("notified %s (hook %d)" % (who, status))
)py";

// Adds a note to the database the environment names.
constexpr std::string_view kNotesApp = R"py(import os, sqlite3, sys

if len(sys.argv) < 2:
    print("usage: notes.py TEXT", file=sys.stderr)
    sys.exit(2)
db = sqlite3.connect(os.environ["NOTES_DB"])
db.execute("insert into notes(body) values (?)", (os.environ.get("NOTE_PREFIX", "") + sys.argv[1],))
db.commit()
print("saved")
)py";

// A build that runs `app` with one more variable set, so its effects differ from the original's.
void write_changed_build(const fs::path& repo, const std::string& app, const std::string& var) {
  write_file(repo / "port.sh",
             "#!/bin/sh\n" + var + " exec python3 '" + (repo / app).string() + "' \"$@\"\n");
  fs::permissions(repo / "port.sh", fs::perms::owner_all);
}

TEST(AppEffectsCli, MailAndHookAreRecordedReplayedAndAChangedMailFails) {
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "notify";
  write_file(repo / "notify.py", std::string(kNotifyApp));
  write_file(repo / "inputs.jsonl", "{\"name\": \"alice\", \"args\": [\"alice\"]}\n");
  write_changed_build(repo, "notify.py", "NOTIFY_SUBJECT=Hi");
  BinaryOptions options;
  options.cwd = repo;

  // A misspelt effect is refused before anything runs or is written.
  const BinaryRun misspelt = run_zelvane(
      {"app", "record", ".", "--effects", "http,smpt", "--", "python3", "notify.py"}, options);
  EXPECT_EQ(misspelt.exit_code, 2);
  EXPECT_EQ(misspelt.err, "error: unknown effect `smpt`: use http, smtp or smtp-raw\n");
  EXPECT_FALSE(fs::exists(repo / "rust"));

  const BinaryRun recorded =
      run_zelvane({"app", "record", ".", "--inputs", "inputs.jsonl", "--no-traps", "--effects",
                   "http", "--effects", "smtp", "--", "python3", "notify.py"},
                  options);
  ASSERT_EQ(recorded.exit_code, 0) << recorded.out << recorded.err;
  const fs::path cases = fs::canonical(repo / "rust/app-cases");
  const std::string config = read_file(cases / "zelvane.json");
  EXPECT_NE(config.find("\"effects\": {\n    \"http\": true,\n    \"smtp\": true,\n    "
                        "\"smtp_parts\": true\n  }"),
            std::string::npos)
      << config;
  // The mail first, then the request, in the order the application made them; the token that
  // differed between the two runs of the recording is a wildcard.
  EXPECT_NE(recorded.out.find("alice (effects)\n"), std::string::npos) << recorded.out;
  EXPECT_EQ(read_file(cases / "alice.effects"),
            "smtp from <app@example.com> to <alice@example.com>\n"
            "From: app@example.com\nTo: alice@example.com\nSubject: Welcome\n"
            "part text/plain\nHello alice\n"
            "http POST http://hooks.example.com/notify\n"
            "content-type: application/x-www-form-urlencoded\n\nalice [..]\n");

  const BinaryRun original = run_zelvane({"app", "replay", "."}, options);
  EXPECT_EQ(original.exit_code, 0) << original.out << original.err;

  const BinaryRun port = run_zelvane({"app", "replay", ".", "--build", "./port.sh"}, options);
  EXPECT_EQ(port.exit_code, 1) << port.out << port.err;
  EXPECT_NE(port.out.find("- alice: effects\n"), std::string::npos) << port.out;
  const std::string report = read_file(cases / "replay-report.md");
  EXPECT_NE(report.find("at effects, line 4, column 10, char 104: expected \"Subject: "
                        "⟨W⟩elcome\", got \"Subject: ⟨H⟩i\"\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("- Subject: Welcome\n+ Subject: Hi\n"), std::string::npos) << report;
}

// Mails a message just over the sink's 32 MiB bound, unless told to send nothing, and prints
// what the server answered.
constexpr std::string_view kBigMailApp = R"py(import os, smtplib

if os.environ.get("SEND_NOTHING"):
    print("refused 552")
else:
    body = ("x" * 76 + "\r\n") * (33 * 1024 * 1024 // 78)
    message = "From: app@example.com\r\nTo: bob@example.com\r\nSubject: big\r\n\r\n" + body
    with smtplib.SMTP(os.environ["SMTP_HOST"], int(os.environ["SMTP_PORT"]), timeout=60) as mail:
        try:
            mail.sendmail("app@example.com", ["bob@example.com"], message)
            print("sent")
        except smtplib.SMTPDataError as refused:
            print("refused", refused.smtp_code)
)py";

// Uploads a body of 20 MiB to a hook through the HTTP proxy the environment names.
constexpr std::string_view kUploadApp = R"py(import urllib.request

request = urllib.request.Request("http://hooks.example.com/upload", data=b"x" * (20 << 20),
                                 method="POST")
with urllib.request.urlopen(request, timeout=60) as answer:
    print("uploaded (%d)" % answer.status)
)py";

// A request body over the HTTP sink's bound is read whole and answered, and the recording keeps
// its first bytes marked as cut, so that the upload is recorded as the app ran it.
TEST(AppEffectsCli, ABodyOverTheHttpSinksBoundIsAnsweredAndRecordedAsCut) {
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "upload";
  write_file(repo / "upload.py", std::string(kUploadApp));
  write_file(repo / "inputs.jsonl", "{\"name\": \"upload\", \"args\": []}\n");
  BinaryOptions options;
  options.cwd = repo;
  const BinaryRun recorded =
      run_zelvane({"app", "record", ".", "--inputs", "inputs.jsonl", "--no-traps", "--effects",
                   "http", "--", "python3", "upload.py"},
                  options);
  ASSERT_EQ(recorded.exit_code, 0) << recorded.out << recorded.err;
  const fs::path cases = fs::canonical(repo / "rust/app-cases");
  EXPECT_EQ(read_file(cases / "upload.stdout"), "uploaded (200)\n");
  const std::string effects = read_file(cases / "upload.effects");
  EXPECT_TRUE(effects.starts_with("http POST http://hooks.example.com/upload\n"))
      << effects.substr(0, 200);
  EXPECT_TRUE(effects.ends_with(std::string(64, 'x') +
                                "\n(body cut: the first 16777216 of 20971520 bytes kept)\n"))
      << effects.substr(effects.size() > 200 ? effects.size() - 200 : 0);
}

// A message over the sink's bound gets the sink's 552 answer, and the recording says it was
// refused, so a build that sends no mail at all fails on the effects.
TEST(AppEffectsCli, AMailOverTheBoundIsAnsweredAndRecordedAsRefused) {
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "big";
  write_file(repo / "big.py", std::string(kBigMailApp));
  write_file(repo / "inputs.jsonl", "{\"name\": \"big\", \"args\": []}\n");
  write_changed_build(repo, "big.py", "SEND_NOTHING=1");
  BinaryOptions options;
  options.cwd = repo;
  const BinaryRun recorded =
      run_zelvane({"app", "record", ".", "--inputs", "inputs.jsonl", "--no-traps", "--effects",
                   "smtp", "--", "python3", "big.py"},
                  options);
  ASSERT_EQ(recorded.exit_code, 0) << recorded.out << recorded.err;
  const fs::path cases = fs::canonical(repo / "rust/app-cases");
  EXPECT_EQ(
      read_file(cases / "big.effects"),
      "smtp from <app@example.com> to <bob@example.com>\n"
      "refused: 552 5.3.4 Message size exceeds fixed maximum message size (33554432 bytes)\n");

  const BinaryRun port = run_zelvane({"app", "replay", ".", "--build", "./port.sh"}, options);
  EXPECT_EQ(port.exit_code, 1) << port.out << port.err;
  EXPECT_NE(port.out.find("- big: effects\n"), std::string::npos) << port.out;
}

TEST(AppEffectsCli, SqliteIsResetBeforeAndDumpedAfterEachCase) {
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "notes";
  write_file(repo / "notes.py", std::string(kNotesApp));
  write_file(repo / "inputs.jsonl",
             "{\"name\": \"milk\", \"args\": [\"buy milk\"]}\n"
             "{\"name\": \"call\", \"args\": [\"call home\"]}\n");
  write_changed_build(repo, "notes.py", "NOTE_PREFIX=x");
  BinaryOptions options;
  options.cwd = repo;
  options.env["NOTES_DB"] = (scratch.path() / "notes.db").string();

  const BinaryRun recorded = run_zelvane(
      {"app", "record", ".", "--inputs", "inputs.jsonl", "--no-traps", "--db-reset",
       "sqlite3 \"$NOTES_DB\" 'drop table if exists notes; create table notes(body text)'",
       "--db-dump", "sqlite3 \"$NOTES_DB\" 'select body from notes'", "--", "python3", "notes.py"},
      options);
  ASSERT_EQ(recorded.exit_code, 0) << recorded.out << recorded.err;
  const fs::path cases = fs::canonical(repo / "rust/app-cases");
  // Each case sees only its own row: the reset ran before it, in both recording runs.
  EXPECT_EQ(read_file(cases / "milk.effects"), "db\nbuy milk\n");
  EXPECT_EQ(read_file(cases / "call.effects"), "db\ncall home\n");

  const BinaryRun original = run_zelvane({"app", "replay", "."}, options);
  EXPECT_EQ(original.exit_code, 0) << original.out << original.err;

  const BinaryRun port = run_zelvane({"app", "replay", ".", "--build", "./port.sh"}, options);
  EXPECT_EQ(port.exit_code, 1) << port.out << port.err;
  EXPECT_NE(port.out.find("- milk: effects\n"), std::string::npos) << port.out;
  EXPECT_NE(port.out.find("- call: effects\n"), std::string::npos) << port.out;

  // A dump that fails refuses the recording instead of saving its failure as the expectation.
  const BinaryRun broken = run_zelvane(
      {"app", "record", ".", "--inputs", "inputs.jsonl", "--no-traps", "--db-dump",
       "sqlite3 \"$NOTES_DB\" 'select body from missing_table'", "--", "python3", "notes.py"},
      options);
  EXPECT_EQ(broken.exit_code, 2) << broken.out << broken.err;
  EXPECT_NE(broken.err.find("case milk: --db-dump failed while recording"), std::string::npos)
      << broken.err;
  EXPECT_EQ(read_file(cases / "milk.effects"), "db\nbuy milk\n");
}

}  // namespace
}  // namespace zelvane::testing
