/*
 * Checks that file replacement leaves either the old or the new content and no temporary file,
 * running the real writes inside scratch folders. A typical test writes, reads the target back,
 * then compares the sorted listing of the folder with an exact list, so a forgotten temporary file
 * shows up as an extra name. Failures are forced with real obstacles: a folder where a file should
 * go, a missing folder, a full device. The interrupt tests run in a child process, where a file
 * size limit stops a write midway and a signal is then sent, while the parent inspects the folder
 * both share.
 */
#include "paths/atomic_write.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "base/error.h"
#include "support/file_tree.h"
#include "support/processes.h"
#include "support/run_binary.h"

namespace zelvane::paths {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened also reads as "", so a check for empty content needs a listing
// beside it to prove that the file exists.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Folders are listed as well as files, and the names are sorted because directory iteration has no
// fixed order. `fs::relative` resolves links, so a link would appear under the path it leads to,
// not its own name.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    names.push_back(fs::relative(entry.path(), folder).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Keeps the nine permission bits and drops the file type. If `stat` fails, the zeroed struct makes
// this return 0 after recording a test failure.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 0777;
}

TEST(AtomicWrite, TemporaryNameSitsBesideTheTarget) {
  const std::string suffix = ".zelvane." + std::to_string(::getpid()) + ".7.tmp";
  EXPECT_EQ(temporary_path_for("crate/Cargo.toml", 7), fs::path("crate/Cargo.toml" + suffix));
  EXPECT_EQ(temporary_path_for("Cargo.toml", 7), fs::path("Cargo.toml" + suffix));
}

// The second version is shorter than the first, so bytes of the old one left at the end would
// show. The empty write covers replacing content with nothing.
TEST(AtomicWrite, ReplacesTheContentWholeAndLeavesNoTemporaryFile) {
  testing::ScratchDir scratch;
  const fs::path target = scratch.path() / "Cargo.toml";
  write_file_atomically(target, "a much longer first version\n");
  write_file_atomically(target, "second\n");
  EXPECT_EQ(read(target), "second\n");
  write_file_atomically(target, "");
  EXPECT_EQ(read(target), "");
  EXPECT_EQ(names_in(scratch.path()), std::vector<std::string>{"Cargo.toml"});
}

TEST(AtomicWrite, KeepsTheTargetsPermissions) {
  testing::ScratchDir scratch;
  const fs::path target = scratch.path() / "run.sh";
  write_file_atomically(target, "one");
  // The mask can only be read by setting it, so it is set to 0 and put back at once. The target
  // already exists by then; with a mask of 022 the expected mode is 0666 & ~022 = 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(mode_of(target), 0666 & ~mask);

  // The execute bits of 0750 are not among those a new file gets here, so finding them after the
  // second write proves that the mode was taken over from the old target.
  ASSERT_EQ(::chmod(target.c_str(), 0750), 0);
  write_file_atomically(target, "two");
  EXPECT_EQ(mode_of(target), 0750u);
  EXPECT_EQ(read(target), "two");
}

TEST(AtomicWrite, AFailedRenameRemovesTheTemporaryFile) {
  testing::ScratchDir scratch;
  const fs::path target = scratch.path() / "taken";
  // A regular file cannot be renamed over a folder, which gives EISDIR. The entry inside lets the
  // final listing show that the folder was left as it was.
  fs::create_directories(target / "inside");
  try {
    write_file_atomically(target, "text");
    FAIL() << "wrote over a folder";
  } catch (const Error& e) {
    EXPECT_EQ(e.os_code(), EISDIR);
    EXPECT_EQ(e.messages().size(), 1u);  // no context of its own
  }
  EXPECT_EQ(names_in(scratch.path()), (std::vector<std::string>{"taken", "taken/inside"}));
}

TEST(AtomicWrite, AMissingFolderFailsBeforeAnyFileExists) {
  testing::ScratchDir scratch;
  // Missing parents are not created by this function, unlike by `write_crate_file`: `absent` must
  // not appear in the listing either.
  EXPECT_THROW(write_file_atomically(scratch.path() / "absent" / "file", "x"), Error);
  EXPECT_TRUE(names_in(scratch.path()).empty());
}

TEST(AtomicWrite, SeveralFilesAreAllWrittenAndTheFirstFailureInListOrderIsThrown) {
  testing::ScratchDir scratch;
  const fs::path folder = scratch.path();
  fs::create_directories(folder / "taken");
  const std::string big(3 << 20, 'x');
  // Two entries must fail: the second for its missing folder (ENOENT) and the fourth because a
  // folder stands there (EISDIR). The views point into `big` and into literals, which outlive the
  // call.
  const FileWrite writes[] = {{folder / "cases.jsonl", big},
                              {folder / "absent" / "first.json", "1"},
                              {folder / "timed-out.json", "[]"},
                              {folder / "taken", "2"},
                              {folder / "dropped.json", ""}};
  try {
    write_files_atomically(writes);
    FAIL() << "wrote into a missing folder";
  } catch (const Error& e) {
    // ENOENT identifies the second entry. EISDIR from the fourth would mean that the error was
    // chosen by which thread failed first, not by list order.
    EXPECT_EQ(e.os_code(), ENOENT);
    EXPECT_NE(e.render().find("first.json"), std::string::npos) << e.render();
  }
  EXPECT_EQ(read(folder / "cases.jsonl"), big);
  EXPECT_EQ(read(folder / "timed-out.json"), "[]");
  EXPECT_EQ(read(folder / "dropped.json"), "");
  EXPECT_EQ(names_in(folder),
            (std::vector<std::string>{"cases.jsonl", "dropped.json", "taken", "timed-out.json"}));
  // An empty list must return without throwing.
  write_files_atomically({});
}

TEST(AtomicWrite, ConcurrentWritersNeverShareATemporaryFile) {
  testing::ScratchDir scratch;
  const fs::path target = scratch.path() / "state.json";
  std::vector<std::thread> writers;
  // All four threads share one process id, so only the sequence number can keep the names of their
  // temporary files apart over the 100 writes.
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([&, w] {
      const std::string text(4096, static_cast<char>('a' + w));
      for (int round = 0; round < 25; ++round)
        write_file_atomically(target, text);
    });
  }
  for (std::thread& writer : writers)
    writer.join();
  const std::string text = read(target);
  ASSERT_EQ(text.size(), 4096u);
  // Which writer comes last is not determined, so the content is compared with its own first
  // letter: a mixture of two writers' texts would differ somewhere.
  EXPECT_EQ(text, std::string(4096, text[0]));
  EXPECT_EQ(names_in(scratch.path()), std::vector<std::string>{"state.json"});
}

// Uses `lstat`, so a link that leads to a device does not count as one.
bool is_char_device(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

// A device or a FIFO at the path takes the bytes itself: renaming a file over it would put a
// regular file where the device was (for root even under /dev) and leave a FIFO's reader waiting.
TEST(AtomicWrite, WritesIntoADeviceOrAFifoInPlace) {
  testing::ScratchDir scratch;
  const fs::path null = scratch.path() / "null";
  // Making device nodes usually needs privileges. Without them the whole test is skipped, the FIFO
  // half included.
  if (!testing::make_char_device(null, 1, 3)) GTEST_SKIP() << "cannot make device nodes here";
  write_file_atomically(null, "discarded");
  EXPECT_TRUE(is_char_device(null));

  const fs::path fifo = scratch.path() / "fifo";
  const std::string text(200000, 'p');  // more than a pipe holds, so the writer must wait
  const std::string read =
      testing::read_fifo_while(fifo, [&] { write_file_atomically(fifo, text); });
  // Compared inside EXPECT_TRUE so that a failure prints the length received, not two texts of up
  // to 200000 characters.
  EXPECT_TRUE(read == text) << read.size() << " bytes read";
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(names_in(scratch.path()), (std::vector<std::string>{"fifo", "null"}));
}

// A staged tree holds new files, files linked from the folder in place, folders, and whatever a
// run left there: the sync goes through all of it (more files in a folder than it holds open at
// once), follows no link and never waits on a pipe.
TEST(AtomicFileWriter, PiecesReplaceTheTargetOnlyOnCommit) {
  testing::ScratchDir scratch;
  const fs::path target = scratch.path() / "cases.jsonl";
  write_file_atomically(target, "old\n");
  ::chmod(target.c_str(), 0640);
  {
    AtomicFileWriter writer(target);
    writer.append("one\n");
    writer.append("two\nthree\n");
    // "one\ntwo\nthree\n" is 4 + 4 + 6 = 14 bytes; cutting at 8 drops "three\n", and the 5 bytes
    // of "four\n" then follow directly, giving 13.
    writer.truncate(8);
    writer.append("four\n");
    EXPECT_EQ(writer.size(), 13u);
    // Asking for more than there is gives what is left: from offset 4 of 13 bytes, 9 come back.
    EXPECT_EQ(writer.read(4, 100), "two\nfour\n");
    EXPECT_EQ(read(target), "old\n");
    writer.commit();
  }
  EXPECT_EQ(read(target), "one\ntwo\nfour\n");
  EXPECT_EQ(mode_of(target), 0640u);
  EXPECT_EQ(names_in(scratch.path()), std::vector<std::string>{"cases.jsonl"});

  // One never committed leaves the target as it was and no temporary file.
  {
    // The inner block ends the writer's life before the checks, since it is the destructor that
    // removes an uncommitted temporary file.
    AtomicFileWriter writer(target);
    writer.append("lost\n");
  }
  EXPECT_EQ(read(target), "one\ntwo\nfour\n");
  EXPECT_EQ(names_in(scratch.path()), std::vector<std::string>{"cases.jsonl"});

  // The form relative to a folder descriptor writes the same way.
  const int folder = ::open(scratch.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  {
    // The block also makes sure that the writer is gone before the descriptor it works through is
    // closed.
    AtomicFileWriter writer(folder, scratch.path(), "cases.jsonl");
    writer.append("at\n");
    writer.commit();
  }
  ::close(folder);
  EXPECT_EQ(read(target), "at\n");
  EXPECT_EQ(mode_of(target), 0640u);
  EXPECT_EQ(names_in(scratch.path()), std::vector<std::string>{"cases.jsonl"});

  // The constructor creates the temporary file, so a missing folder is reported there, before any
  // bytes are given.
  EXPECT_THROW(AtomicFileWriter(scratch.path() / "missing" / "cases.jsonl"), Error);
}

TEST(SyncFolderTree, GoesThroughTheTreeWithoutWaitingOnPipes) {
  testing::ScratchDir scratch;
  const fs::path staged = scratch.path() / "staged";
  testing::write_file(staged / "new.toml", "a");
  testing::write_file(staged / "deep" / "er" / "file", "b");
  testing::write_file(scratch.path() / "in-place", "c");
  fs::create_hard_link(scratch.path() / "in-place", staged / "linked");
  // Opening a FIFO for reading normally blocks until a writer comes, and none ever does here, so a
  // walk that opened it that way would hang the test.
  ASSERT_EQ(::mkfifo((staged / "pipe").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((scratch.path() / "outside-pipe").c_str(), 0600), 0);
  // Following this link would lead to a second pipe without a writer, and to the same hang.
  fs::create_symlink(scratch.path() / "outside-pipe", staged / "to-pipe");
  for (int i = 0; i < 150; ++i)
    testing::write_file(staged / "many" / fmt::format("{}.stdout", i), "x");
  // Whether data reached the disk cannot be observed from here. What is tested is that the call
  // returns, does not throw and leaves the files intact.
  sync_folder_tree(staged);
  EXPECT_EQ(testing::read_file(staged / "deep" / "er" / "file"), "b");
  EXPECT_THROW(sync_folder_tree(scratch.path() / "missing"), Error);
}

TEST(AtomicWrite, AFullDeviceFailsWithItsErrorAndStays) {
  testing::ScratchDir scratch;
  const fs::path full = scratch.path() / "full";
  if (!testing::make_char_device(full, 1, 7)) GTEST_SKIP() << "cannot make device nodes here";
  try {
    write_file_atomically(full, "no room");
    FAIL() << "wrote into a full device";
  } catch (const Error& e) {
    EXPECT_EQ(e.os_code(), ENOSPC);
  }
  EXPECT_TRUE(is_char_device(full));
  EXPECT_EQ(names_in(scratch.path()), std::vector<std::string>{"full"});
}

// Global because a signal handler is a plain function pointer: the lambdas that read it cannot
// capture anything.
int signal_to_take = 0;

// Stops the writing thread in the middle of its temporary file: the file size limit makes its
// next write raise SIGXFSZ, whose handler sends the program `signal_to_take` and never returns.
[[noreturn]] void write_then_take_signal_midway(const fs::path& target, int signal) {
  signal_to_take = signal;
  struct sigaction on_limit {};
  on_limit.sa_handler = [](int) {
    ::kill(::getpid(), signal_to_take);
    // Returning would let the write fail with an ordinary error, whose own clean-up would remove
    // the temporary file and hide whether the signal's clean-up works. `pause` returns after a
    // handled signal, hence the loop.
    for (;;)
      ::pause();
  };
  // Nothing beyond SIGXFSZ itself is blocked while the handler runs, so the signal it sends can be
  // delivered.
  sigemptyset(&on_limit.sa_mask);
  ::sigaction(SIGXFSZ, &on_limit, nullptr);
  // The limit holds for the whole process, and lowering the hard value too cannot be undone
  // without privileges, so this may run only in a death test's child.
  const rlimit limit{4096, 4096};
  ::setrlimit(RLIMIT_FSIZE, &limit);
  write_file_atomically(target, std::string(1 << 20, 'x'));
  // Reached only if the write came back. Dying by SIGABRT is not a normal exit, so the expected
  // exit code is not met and the test fails.
  std::abort();
}

// The death test's child runs the test body again in a fresh process; the folder is handed to it
// through the environment, so that both sides look at the same one.
void expect_signal_removes_the_temporary_file(int signal, int exit_code) {
  const testing::ScopedDefaultSignal deliverable(signal);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* inherited = std::getenv("ZELVANE_TEST_WRITE_DIR");
  std::optional<testing::ScratchDir> scratch;
  // Only the parent makes the folder, and so only the parent owns and removes it; the child finds
  // the variable set and uses the path as given.
  if (!inherited) scratch.emplace();
  const fs::path folder = inherited ? inherited : scratch->path();
  // Must be set before EXPECT_EXIT, which starts the child that inherits it.
  const testing::ScopedEnv hand_over("ZELVANE_TEST_WRITE_DIR", folder.native());
  // Asks for a normal exit with the given code, so a process simply killed by the signal would not
  // pass. The empty pattern accepts whatever is printed.
  EXPECT_EXIT(write_then_take_signal_midway(folder / "plan.md", signal),
              ::testing::ExitedWithCode(exit_code), "");
  EXPECT_EQ(names_in(folder), std::vector<std::string>{});
}

// As `write_then_take_signal_midway`, for a crate whose third file is too large: the signal comes
// while the files before it wait, written beside their targets, to be put in place.
[[noreturn]] void write_crate_then_take_signal_midway(const fs::path& crate, int signal) {
  signal_to_take = signal;
  struct sigaction on_limit {};
  on_limit.sa_handler = [](int) {
    ::kill(::getpid(), signal_to_take);
    for (;;)
      ::pause();
  };
  sigemptyset(&on_limit.sa_mask);
  ::sigaction(SIGXFSZ, &on_limit, nullptr);
  const rlimit limit{4096, 4096};
  ::setrlimit(RLIMIT_FSIZE, &limit);
  // The limit applies to each file separately: the first two texts fit in 4096 bytes and are
  // written in full, and the 1 MiB third one hits it.
  write_crate_file(crate, {{"Cargo.toml", "[package]\n"},
                           {"src/lib.rs", "pub mod port;\n"},
                           {"src/port.rs", std::string(1 << 20, 'x')}});
  std::abort();
}

TEST(AtomicWriteDeathTest, AnInterruptMidCrateRemovesEveryTemporaryFile) {
  const testing::ScopedDefaultSignal deliverable(SIGTERM);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* inherited = std::getenv("ZELVANE_TEST_WRITE_DIR");
  std::optional<testing::ScratchDir> scratch;
  if (!inherited) scratch.emplace();
  const fs::path folder = inherited ? inherited : scratch->path();
  const testing::ScopedEnv hand_over("ZELVANE_TEST_WRITE_DIR", folder.native());
  EXPECT_EXIT(write_crate_then_take_signal_midway(folder, SIGTERM), ::testing::ExitedWithCode(143),
              "");
  // Nothing half-written stays, and no file went in place before the crate was written whole.
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"src"});
}

TEST(AtomicWriteDeathTest, AnInterruptRemovesTheTemporaryFile) {
  // The exit codes follow the shell's convention of 128 plus the signal number: SIGINT is 2,
  // giving 130, and SIGTERM is 15, giving 143.
  expect_signal_removes_the_temporary_file(SIGINT, 130);
}

TEST(AtomicWriteDeathTest, ATerminationRemovesTheTemporaryFile) {
  expect_signal_removes_the_temporary_file(SIGTERM, 143);
}

TEST(WriteCrateFile, CreatesFoldersAndWritesInOrder) {
  testing::ScratchDir scratch;
  const fs::path crate = scratch.path() / "units" / "parser";
  // Neither the crate folder nor its parent `units` exists yet, `python/parser` needs two levels
  // made, and the empty text must still produce a file.
  write_crate_file(crate, {{"Cargo.toml", "[package]\n"},
                           {"src/port.rs", "// port\n"},
                           {"python/parser/__init__.py", ""}});
  EXPECT_EQ(read(crate / "Cargo.toml"), "[package]\n");
  EXPECT_EQ(read(crate / "src/port.rs"), "// port\n");
  EXPECT_EQ(names_in(crate),
            (std::vector<std::string>{"Cargo.toml", "python", "python/parser",
                                      "python/parser/__init__.py", "src", "src/port.rs"}));
}

TEST(WriteCrateFile, StopsAtTheFirstFailedWrite) {
  testing::ScratchDir scratch;
  const fs::path crate = scratch.path();
  // A folder in the place of the second file makes that write fail with one file before it and one
  // after it.
  fs::create_directories(crate / "src/lib.rs");
  try {
    write_crate_file(crate, {{"Cargo.toml", "a"}, {"src/lib.rs", "b"}, {"README.md", "c"}});
    FAIL() << "wrote over a folder";
  } catch (const Error& e) {
    EXPECT_EQ(e.render(),
              "writing " + (crate / "src/lib.rs").string() + ": Is a directory (os error 21)");
  }
  EXPECT_EQ(read(crate / "Cargo.toml"), "a");
  EXPECT_FALSE(fs::exists(crate / "README.md"));
  // README.md comes after the failure, so neither it nor a temporary file for it may remain.
  EXPECT_EQ(names_in(crate), (std::vector<std::string>{"Cargo.toml", "src", "src/lib.rs"}));
}

TEST(WriteCrateFile, AFolderThatCannotBeMadeLaterStillPutsTheFilesBeforeInPlace) {
  testing::ScratchDir scratch;
  const fs::path crate = scratch.path();
  write_file_atomically(crate / "src", "a file where a folder should be");
  try {
    // The third entry fails while its folder is being made, not while it is written; the two files
    // before it must still reach their final names.
    write_crate_file(crate, {{"Cargo.toml", "a"}, {"README.md", "b"}, {"src/port.rs", "c"}});
    FAIL() << "made a folder over a file";
  } catch (const Error& e) {
    EXPECT_TRUE(e.os_code().has_value());
    // A single message means the bare OS error, without the "writing <path>" context that a failed
    // write gets.
    EXPECT_EQ(e.messages().size(), 1u);
  }
  EXPECT_EQ(read(crate / "Cargo.toml"), "a");
  EXPECT_EQ(read(crate / "README.md"), "b");
  EXPECT_EQ(names_in(crate), (std::vector<std::string>{"Cargo.toml", "README.md", "src"}));
}

TEST(WriteCrateFile, ReplacesFilesKeepingTheirModeAndWritesIntoADeviceInItsTurn) {
  testing::ScratchDir scratch;
  const fs::path crate = scratch.path();
  fs::create_directories(crate / "src");
  write_file_atomically(crate / "src/port.rs", "old port\n");
  ASSERT_EQ(::chmod((crate / "src/port.rs").c_str(), 0600), 0);
  // A link to a device stands where the README goes: it is written through, never replaced.
  fs::create_symlink("/dev/null", crate / "README.md");
  write_crate_file(crate, {{"src/port.rs", "new port\n"},
                           {"README.md", "readme\n"},
                           {"src/lib.rs", "pub mod port;\n"}});
  EXPECT_EQ(read(crate / "src/port.rs"), "new port\n");
  EXPECT_EQ(mode_of(crate / "src/port.rs"), 0600u);
  EXPECT_TRUE(fs::is_symlink(crate / "README.md"));
  EXPECT_EQ(read(crate / "src/lib.rs"), "pub mod port;\n");
  // `names_in` would resolve this link and list the path of /dev/null relative to the crate, so it
  // is removed first.
  fs::remove(crate / "README.md");
  EXPECT_EQ(names_in(crate), (std::vector<std::string>{"src", "src/lib.rs", "src/port.rs"}));
}

TEST(WriteCrateFile, AFolderThatCannotBeMadeFailsWithoutContext) {
  testing::ScratchDir scratch;
  write_file_atomically(scratch.path() / "src", "a file where a folder should be");
  try {
    write_crate_file(scratch.path(), {{"src/port.rs", "x"}});
    FAIL() << "made a folder over a file";
  } catch (const Error& e) {
    // Only the presence of an OS error is required; which code comes back for a file standing in a
    // folder's place is left open.
    EXPECT_TRUE(e.os_code().has_value());
    EXPECT_EQ(e.messages().size(), 1u);
  }
  EXPECT_EQ(names_in(scratch.path()), std::vector<std::string>{"src"});
}

}  // namespace
}  // namespace zelvane::paths
