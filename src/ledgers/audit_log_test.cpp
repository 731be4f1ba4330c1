/*
 * Exercises the audit log through real files: entries are turned into JSON lines, appended under a
 * scratch repository, read back and counted. Damaged lines, links out of the repository and a
 * second writing process are set up on purpose, to show that a bad line costs only itself and that
 * appends stay whole. The commit tests use a real git repository first and then shell scripts
 * named git placed ahead of it on PATH.
 */
#include "ledgers/audit_log.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "base/error.h"
#include "json/write.h"
#include "support/env_guard.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::ledgers {
namespace {

using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

// A complete entry with fixed values, so its JSON text can be compared literally. It sets no
// commit, gate or forced flag, which lets tests add those one at a time.
Entry lift_entry() {
  Entry e;
  e.time = "2026-01-31T09:05:00Z";
  e.command = "app lift";
  e.change = "lift";
  e.cases = Count{40, 40};
  e.units = {"a", "b"};
  e.version = "5.1.1";
  return e;
}

TEST(AuditLog, EntryLineLeavesOutEmptyKeysInFieldOrder) {
  EXPECT_EQ(json::to_string(entry_json(lift_entry())),
            R"({"time":"2026-01-31T09:05:00Z","command":"app lift","change":"lift",)"
            R"("cases":{"matched":40,"total":40},"units":["a","b"],"version":"5.1.1"})");
  Entry gate = lift_entry();
  // The numbers agree with each other: 21 checks less 19 passed leaves the two failed names, while
  // the skipped row is listed apart from them.
  gate.gate = GateResult{false, 19, 21, {"fmt", "size"}, {"advisories"}};
  gate.forced = true;
  gate.commit = std::string(40, 'a');
  const std::string line = json::to_string(entry_json(gate));
  EXPECT_NE(line.find(R"("forced":true,)"), std::string::npos);
  EXPECT_NE(line.find(R"("gate":{"passed":false,"checks_passed":19,"checks":21,)"
                      R"("failed":["fmt","size"],"skipped":["advisories"]})"),
            std::string::npos);
  // What is written reads back the same.
  const std::optional<Entry> back = parse_entry_line(line);
  ASSERT_TRUE(back);
  // Entry declares no equality operator, so the round trip is compared through its JSON text; a
  // field lost by either direction would change the line.
  EXPECT_EQ(json::to_string(entry_json(*back)), line);
}

TEST(AuditLog, LinesThatBreakTheRulesAreNotEntries) {
  struct Case {
    const char* line;
    bool reads;
  };
  // Each rejected row breaks one rule of an otherwise readable line. Unknown keys and blanks
  // around the object are accepted, and null stands for a missing optional such as unit or cases,
  // but not for a list such as functions. A gate may omit failed and skipped, because the writer
  // leaves them out when empty, whereas a count needs both matched and total.
  const Case cases[] = {
      {R"({"time":"t","command":"gate","change":"gate","version":"v"})", true},
      {R"(  {"time":"t","command":"c","change":"x","version":"v","extra":[1]}  )", true},
      {R"({"time":"t","command":"c","change":"x","version":"v","unit":null,"cases":null})", true},
      {R"({"time":"t","command":"c","change":"x","version":"v",)"
       R"("gate":{"passed":true,"checks_passed":1,"checks":1}})",
       true},
      {R"({"time":"t","command":"c","change":"x"})", false},
      {R"({"command":"c","change":"x","version":"v"})", false},
      {R"({"time":"t","time":"u","command":"c","change":"x","version":"v"})", false},
      {R"({"time":"t","command":"c","change":"x","version":"v","forced":"yes"})", false},
      {R"({"time":"t","command":"c","change":"x","version":"v","cases":{"matched":1}})", false},
      {R"({"time":"t","command":"c","change":"x","version":"v","functions":null})", false},
      {R"({"time":"t","command":"c","change":"x","version":"v"} x)", false},
      {R"(["t"])", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_entry_line(c.line).has_value(), c.reads) << c.line;
  }
}

TEST(AuditLog, AppendStartsItsOwnLineAndReadingCountsBrokenOnes) {
  ScratchDir dir;
  const std::filesystem::path root = dir.path();
  // No file yet: empty, no error.
  Log log = read_audit_log(root);
  EXPECT_TRUE(log.entries.empty());
  EXPECT_EQ(log.unreadable, 0u);

  append_audit_entry(root, lift_entry());  // creates rust/ and the file
  const std::filesystem::path file = root / "rust/audit.jsonl";
  std::string text = read_file(file);
  // One newline for one entry shows that the append ends its own line, which the next append
  // relies on to start a fresh one.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);

  // An interrupted line without its newline, blank lines and a CRLF line.
  write_file(file, text + "\n   \n" + text.substr(0, text.size() - 1) + "\r\n{\"time\":");
  // The file now ends in a torn line without a newline, so this append has to add one before its
  // own text; otherwise the new entry would be glued to the fragment and both would be lost.
  append_audit_entry(root, lift_entry());
  text = read_file(file);
  EXPECT_NE(text.find("{\"time\":\n{\"time\":\"2026"), std::string::npos) << text;
  log = read_audit_log(root);
  // The three entries are the first line, its copy ending in CRLF and the one just appended. The
  // torn fragment is the single unreadable line, and the empty and space-only lines count as
  // neither.
  EXPECT_EQ(log.entries.size(), 3u);
  EXPECT_EQ(log.unreadable, 1u);
  EXPECT_EQ(log.file, std::filesystem::canonical(root) / "rust/audit.jsonl");
}

TEST(AuditLog, ReadingACrateFolderReadsItsRepositoryAndAMissingPathFails) {
  ScratchDir dir;
  const std::filesystem::path repo = dir.path() / "repo";
  // The repo folder does not exist yet, so this also shows that missing parent folders are
  // created.
  append_audit_entry(repo, lift_entry());
  // The manifest's root is relative to the crate folder, so "../repo" leads from crate to its
  // sibling repo, where the entry was written.
  write_file(dir.path() / "crate/zelvane.json",
             R"({"schema":"zelvane/bridge@1","root":"../repo","unit":"u.py","language":"python",)"
             R"("kind":"pyo3","crate_name":"u-rs","exports":[]})");
  EXPECT_EQ(read_audit_log(dir.path() / "crate").entries.size(), 1u);
  try {
    read_audit_log(dir.path() / "nope");
    // FAIL returns from the test, so a read that does not throw is reported here instead of
    // passing unnoticed.
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.render(), "no folder " + (dir.path() / "nope").string());
  }
}

TEST(AuditLog, RefusesLinksThatLeaveTheRepository) {
  ScratchDir dir;
  const std::filesystem::path repo = dir.path() / "repo";
  const std::filesystem::path outside = dir.path() / "outside";
  std::filesystem::create_directories(repo);
  std::filesystem::create_directories(outside);
  std::filesystem::create_directory_symlink(outside, repo / "rust");
  EXPECT_THROW(append_audit_entry(repo, lift_entry()), Error);
  // Throwing is not enough: the refusal must come before anything is created behind the link.
  EXPECT_FALSE(std::filesystem::exists(outside / "audit.jsonl"));

  // Removes the link itself and leaves the outside folder in place, so a real rust folder can take
  // its name for the second case.
  std::filesystem::remove(repo / "rust");
  std::filesystem::create_directories(repo / "rust");
  // The link dangles, since outside/log was never created. A plain open that creates files would
  // follow it and make the target, which the check below rules out.
  std::filesystem::create_symlink(outside / "log", repo / "rust/audit.jsonl");
  EXPECT_THROW(append_audit_entry(repo, lift_entry()), Error);
  EXPECT_FALSE(std::filesystem::exists(outside / "log"));
  // The command that asked goes on, with a warning.
  EXPECT_FALSE(finish_and_append_entry(repo, lift_entry()));
}

TEST(AuditLog, ConcurrentAppendsFromTwoProcessesGiveWholeLines) {
  ScratchDir dir;
  constexpr int kPerProcess = 200;
  // Both processes append to the same file at once, so the lock has to work between processes and
  // not just between threads.
  const pid_t child = ::fork();
  if (child == 0) {
    // The child leaves through _exit, which skips destructors and exit handlers; returning instead
    // would run the rest of the tests a second time and clean up the folder the parent still uses.
    for (int i = 0; i < kPerProcess; ++i)
      append_audit_entry(dir.path(), lift_entry());
    ::_exit(0);
  }
  for (int i = 0; i < kPerProcess; ++i)
    append_audit_entry(dir.path(), lift_entry());
  // The child must have ended before the log is read, or its last lines could be missing from the
  // count.
  int status = 0;
  ::waitpid(child, &status, 0);
  const Log log = read_audit_log(dir.path());
  // Two times 200 gives 400 entries. An overwritten line would lower this number, and interleaved
  // writes would show up as unreadable lines.
  EXPECT_EQ(log.entries.size(), 2u * kPerProcess);
  EXPECT_EQ(log.unreadable, 0u);
}

TEST(AuditLog, FinishingSetsTimeVersionAndTheCommitOfAGitRepository) {
  ScratchDir dir;
  ASSERT_TRUE(finish_and_append_entry(dir.path(), lift_entry()));
  Log log = read_audit_log(dir.path());
  ASSERT_EQ(log.entries.size(), 1u);
  EXPECT_EQ(log.entries[0].version, "5.1.1");
  // A time such as 2026-01-31T09:05:00Z has 20 characters: whole seconds and a closing Z.
  EXPECT_EQ(log.entries[0].time.size(), 20u);
  EXPECT_FALSE(log.entries[0].commit);  // not a git repository

  // The identity is passed on the command line so that the commit works without any git
  // configuration, and the empty commit gives HEAD something to name without adding files.
  const testing::BinaryRun git = testing::run_shell(
      "cd '" + dir.path().string() +
      "' && git init -q && git -c user.name=t -c user.email=t@t commit -q --allow-empty -m x "
      "&& git rev-parse HEAD");
  if (git.exit_code != 0) GTEST_SKIP() << "git is not usable here: " << git.err;
  ASSERT_TRUE(finish_and_append_entry(dir.path(), lift_entry()));
  log = read_audit_log(dir.path());
  ASSERT_EQ(log.entries.size(), 2u);
  // The output of rev-parse ends with a newline, so only the 40 digits of the hash are compared.
  EXPECT_EQ(log.entries[1].commit.value_or(""), git.out.substr(0, 40));
}

TEST(AuditLog, TheCommitIsWhatGitAnswersInTimeAndLooksLikeOne) {
  ScratchDir dir;
  testing::EnvGuard env;
  // The scratch bin folder comes first so its git script is found before an installed one; the old
  // PATH stays behind it because the script still needs sleep.
  env.set("PATH", (dir.path() / "bin").string() + ":" + std::getenv("PATH"));
  env.set("ZELVANE_COMMAND_TIMEOUT", "1");
  struct Case {
    const char* script;
    std::optional<std::string> want;
  };
  const std::string sha256(64, 'b');
  // Blanks around the hash are trimmed and its letter case is kept, and both 40 and 64 digits
  // pass. A well-formed hash is still refused when the command exits with an error. With exec,
  // sleep takes the place of the shell, so stopping the started process stops the sleep too.
  const Case cases[] = {
      {"echo '  0123456789abcdef0123456789ABCDEF01234567  '",
       "0123456789abcdef0123456789ABCDEF01234567"},
      {"echo "
       "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
       sha256},
      {"echo 0123456789abcdef", std::nullopt},                          // too short
      {"echo 0123456789abcdef0123456789abcdef0123456z", std::nullopt},  // not hexadecimal
      {"echo 0123456789abcdef0123456789abcdef01234567; exit 1", std::nullopt},
      {"exec sleep 30", std::nullopt},  // stopped after its time-out
  };
  for (const Case& c : cases) {
    write_file(dir.path() / "bin/git", std::string("#!/bin/sh\n") + c.script + "\n");
    std::filesystem::permissions(dir.path() / "bin/git", std::filesystem::perms::owner_all);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(head_commit(dir.path()), c.want) << c.script;
    // The bound lies well below the script's 30 seconds, so waiting for the sleep to finish would
    // fail here even though the result would be empty as well.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
}

}  // namespace
}  // namespace zelvane::ledgers
