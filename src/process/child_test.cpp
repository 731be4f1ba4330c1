#include "process/child.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "process/process.h"
#include "support/processes.h"
#include "support/run_binary.h"

namespace zelvane::process {
namespace {

using testing::ScopedEnv;
using testing::ScratchDir;

std::string capture(const Command& command) {
  const CapturedOutput out = run_with_capture(command, kShortRunTimeout);
  EXPECT_TRUE(out.status.success()) << out.stderr;
  return out.stdout;
}

// The value of a "Name:\tvalue" line of a /proc/<pid>/status text.
std::string status_field(const std::string& status, const std::string& name) {
  std::istringstream lines(status);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(name + ":\t")) return line.substr(name.size() + 2);
  }
  return "(missing)";
}

TEST(Child, SeesTheEnvironmentChangesAndWorkingFolder) {
  const ScratchDir dir;
  const ScopedEnv inherited("ZELVANE_TEST_INHERITED", "kept");
  const ScopedEnv removed("ZELVANE_TEST_REMOVED", "present");
  Command command("sh");
  command.arg("-c")
      .arg("pwd; echo $ZELVANE_TEST_INHERITED ${ZELVANE_TEST_REMOVED-unset} $A")
      .set_env("A", "first")
      .set_env("A", "second")
      .remove_env("ZELVANE_TEST_REMOVED")
      .current_dir(dir.path());
  const auto real = std::filesystem::canonical(dir.path());
  EXPECT_EQ(capture(command), real.native() + "\nkept unset second\n");
}

// The child's environment keeps this program's order for what no change names, then takes the
// last change of each name that sets it, in the order of those changes: programs that print
// their environment show the same text from run to run.
TEST(Child, EnvironmentChangesKeepTheirOrder) {
  const ScopedEnv first("ZELVANE_ORDER_X1", "kept");
  const ScopedEnv second("ZELVANE_ORDER_X2", "old");
  const ScopedEnv third("ZELVANE_ORDER_X3", "removed");
  Command command("env");
  command.set_env("ZELVANE_ORDER_B", "1")
      .set_env("ZELVANE_ORDER_X2", "new")
      .set_env("ZELVANE_ORDER_A", "1")
      .set_env("ZELVANE_ORDER_B", "2")
      .remove_env("ZELVANE_ORDER_X3")
      .set_env("ZELVANE_ORDER_C", "1")
      .remove_env("ZELVANE_ORDER_C")
      .remove_env("ZELVANE_ORDER_NEVER_SET");
  std::istringstream lines(capture(command));
  std::string shown;
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("ZELVANE_ORDER_")) shown += line + "\n";
  EXPECT_EQ(shown,
            "ZELVANE_ORDER_X1=kept\nZELVANE_ORDER_X2=new\nZELVANE_ORDER_A=1\nZELVANE_ORDER_B=2\n");
}

// A sorted environment stands in for this program's: each name's last change replaces, removes
// or adds its entry where the name falls, and the program is looked up on its PATH.
TEST(Child, MergesChangesIntoASortedEnvironmentByName) {
  const ScopedEnv own("ZELVANE_ORDER_OWN", "not seen");
  Command command("env");
  command.sorted_env = std::make_shared<const SortedEnvironment>(
      SortedEnvironment{{"B=1", "D=old", "F=removed", "PATH=/usr/bin:/bin", "X=last"}});
  command.set_env("E", "first")
      .set_env("D", "new")
      .remove_env("F")
      .set_env("A", "1")
      .set_env("E", "second")
      .set_env("Z", "1")
      .remove_env("Z")
      .remove_env("NEVER_SET")
      .set_env("Y", "added");
  EXPECT_EQ(command.child_env("PATH"), "/usr/bin:/bin");
  EXPECT_EQ(command.child_env("ZELVANE_ORDER_OWN"), std::nullopt);
  EXPECT_EQ(capture(command), "A=1\nB=1\nD=new\nE=second\nPATH=/usr/bin:/bin\nX=last\nY=added\n");
}

TEST(Child, LooksTheProgramUpOnThePathTheChildWillSee) {
  const ScratchDir dir;
  testing::write_script(dir.path() / "zelvane-test-tool", "#!/bin/sh\necho found \"$@\"\n");
  Command command("zelvane-test-tool");
  command.arg("x").set_env("PATH", dir.path().native() + ":/usr/bin:/bin");
  EXPECT_EQ(capture(command), "found x\n");
}

TEST(Child, StartsInItsOwnGroupWithSigpipeAtItsDefaultAndNothingBlocked) {
  // This program ignores SIGPIPE and blocks a signal; neither may reach the child.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction saved {};
  sigaction(SIGPIPE, &ignore, &saved);
  sigset_t block, saved_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &block, &saved_mask);

  SpawnedChild spawned = spawn_checked(
      Command("cat").arg("/proc/self/status").set_stdout(Stdio::piped()), Stdio::null());
  const pid_t group = ::getpgid(static_cast<pid_t>(spawned.child.id()));
  const UniqueFd out = spawned.child.take_stdout();
  std::string status;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out.get(), buffer, sizeof buffer)) > 0;)
    status.append(buffer, n);
  EXPECT_TRUE(spawned.child.wait().success());

  sigaction(SIGPIPE, &saved, nullptr);
  pthread_sigmask(SIG_SETMASK, &saved_mask, nullptr);

  EXPECT_EQ(group, static_cast<pid_t>(spawned.child.id()));
  const unsigned long ignored = std::stoul(status_field(status, "SigIgn"), nullptr, 16);
  EXPECT_EQ(ignored & (1ul << (SIGPIPE - 1)), 0u);
  EXPECT_EQ(std::stoul(status_field(status, "SigBlk"), nullptr, 16), 0u);
}

TEST(Child, PipesOfOneChildDoNotLeakIntoAnother) {
  // `cat` ends only when every copy of its input's write end is closed.
  const Command cat("cat");
  SpawnedChild first = spawn_checked(cat, Stdio::piped());
  UniqueFd input = first.child.take_stdin();
  const std::string fds = capture(Command("ls").arg("/proc/self/fd"));
  EXPECT_EQ(fds.find("\n" + std::to_string(input.get()) + "\n"), std::string::npos) << fds;
  input.reset();
  EXPECT_TRUE(wait_with_timeout(first.child, cat, std::chrono::seconds(5)).success());
}

// The descriptor that tells of a child's end comes with the child, close-on-exec, so that no
// child started meanwhile holds it; asked for again, a new one is opened.
TEST(Child, TellsOfItsEndThroughDescriptorsNoOtherChildHolds) {
  SpawnedChild spawned = spawn_checked(Command("cat").set_stdout(Stdio::null()), Stdio::piped());
  UniqueFd input = spawned.child.take_stdin();
  const UniqueFd first = open_exit_signal(spawned.child);
  const UniqueFd second = open_exit_signal(spawned.child);
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_NE(first.get(), second.get());
  for (const UniqueFd* signal : {&first, &second}) {
    EXPECT_NE(::fcntl(signal->get(), F_GETFD) & FD_CLOEXEC, 0);
    pollfd ready{.fd = signal->get(), .events = POLLIN, .revents = 0};
    EXPECT_EQ(::poll(&ready, 1, 0), 0) << "readable while the child runs";
  }
  const std::string fds = capture(Command("ls").arg("/proc/self/fd"));
  EXPECT_EQ(fds.find("\n" + std::to_string(first.get()) + "\n"), std::string::npos) << fds;
  // `cat` ends once its input does.
  input.reset();
  for (const UniqueFd* signal : {&first, &second}) {
    pollfd ready{.fd = signal->get(), .events = POLLIN, .revents = 0};
    EXPECT_EQ(::poll(&ready, 1, 60'000), 1);
  }
  EXPECT_TRUE(spawned.child.wait().success());
}

TEST(Child, ThreadsStartingChildrenAtOnceEachGetTheirOwnArguments) {
  // Each child runs in this program's memory until exec: those started side by side must not
  // see each other's arguments or stacks.
  constexpr int kThreads = 4;
  constexpr int kEach = 8;
  std::vector<std::vector<std::string>> seen(kThreads);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([t, &seen] {
        for (int i = 0; i < kEach; ++i)
          seen[t].push_back(capture(Command("echo").arg(std::to_string(t * kEach + i))));
      });
    }
  }
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kEach));
    for (int i = 0; i < kEach; ++i)
      EXPECT_EQ(seen[t][i], std::to_string(t * kEach + i) + "\n");
  }
}

TEST(Child, AChildNeverWaitedForIsEndedWithItsTree) {
  const ScratchDir dir;
  const auto pids = dir.path() / "pids";
  std::vector<pid_t> started;
  {
    SpawnedChild spawned =
        spawn_checked(Command("sh").arg("-c").arg("sleep 100 & echo $! >> '" + pids.native() +
                                                  "'; echo $$ >> '" + pids.native() + "'; wait"),
                      Stdio::null());
    started = testing::wait_for_pids(pids, 2);
  }
  ASSERT_EQ(started.size(), 2u);
  EXPECT_TRUE(testing::wait_until_gone(started));
  testing::kill_all(started);
}

}  // namespace
}  // namespace zelvane::process
