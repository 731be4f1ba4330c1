#include "process/child.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/error.h"
#include "process/kill_tree.h"
#include "process/live_children.h"
#include "process/program_path.h"

extern char** environ;

namespace zelvane::process {
namespace {

[[noreturn]] void throw_errno(int code) {
  throw std::system_error(code, std::generic_category());
}

// RAII for the spawn attribute and file-action records.
struct SpawnSetup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Keeps a descriptor the child receives above the standard three, so that setting up one
// stream can never overwrite the source of another.
UniqueFd above_stdio(UniqueFd fd) {
  if (fd.get() > STDERR_FILENO) return fd;
  const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (moved < 0) throw Error::last_os_error();
  return UniqueFd(moved);
}

// This program's environment with the command's changes applied, as "NAME=value" entries.
std::vector<std::string> child_environment(const Command& command) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry && *entry; ++entry)
    entries.emplace_back(*entry);
  for (const auto& change : command.env) {
    std::erase_if(entries, [&](const std::string& entry) {
      return entry.size() > change.name.size() && entry[change.name.size()] == '=' &&
             entry.starts_with(change.name);
    });
    if (change.value) entries.push_back(change.name + "=" + *change.value);
  }
  return entries;
}

// The file exec will run: a program with a slash is taken from the child's working folder, any
// other is looked up on the child's PATH (an executable first, else a file exec will refuse).
std::string program_file(const Command& command) {
  const auto base = child_base_folder(command.cwd);
  if (command.program.find('/') != std::string::npos) {
    if (command.program.starts_with('/') || !base) return command.program;
    return (*base / command.program).native();
  }
  const auto path_list = command.child_env("PATH");
  if (!path_list || !base || command.program.empty()) throw_errno(ENOENT);
  for (const FileTest test : {FileTest::Executable, FileTest::Exists}) {
    if (auto found = search_path_list(*path_list, command.program, *base, test)) {
      return found->native();
    }
  }
  throw_errno(ENOENT);
}

// Sets up one standard stream; returns the parent's end of a pipe, if one was made.
UniqueFd set_up_stream(SpawnSetup& setup, const Stdio& setting, int target,
                       std::vector<UniqueFd>& child_ends) {
  switch (setting.kind()) {
    case Stdio::Kind::Inherit:
      return {};
    case Stdio::Kind::Null:
      posix_spawn_file_actions_addopen(&setup.actions, target, "/dev/null",
                                       target == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
      return {};
    case Stdio::Kind::Fd:
      posix_spawn_file_actions_adddup2(&setup.actions, setting.fd(), target);
      return {};
    case Stdio::Kind::Piped: {
      Pipe pipe = make_pipe();
      UniqueFd child_end =
          above_stdio(target == STDIN_FILENO ? std::move(pipe.read) : std::move(pipe.write));
      UniqueFd parent_end = target == STDIN_FILENO ? std::move(pipe.write) : std::move(pipe.read);
      posix_spawn_file_actions_adddup2(&setup.actions, child_end.get(), target);
      child_ends.push_back(std::move(child_end));
      return parent_end;
    }
  }
  return {};
}

}  // namespace

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      status_(other.status_),
      stdin_(std::move(other.stdin_)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    release();
    pid_ = std::exchange(other.pid_, -1);
    status_ = other.status_;
    stdin_ = std::move(other.stdin_);
    stdout_ = std::move(other.stdout_);
    stderr_ = std::move(other.stderr_);
  }
  return *this;
}

Child::~Child() {
  release();
}

void Child::release() {
  if (pid_ < 0) return;
  stdin_.reset();
  if (!status_) kill_tree(id());
  unlist_child(pid_);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

std::optional<ExitStatus> Child::try_wait() {
  if (status_) return status_;
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    if (errno != EINTR) throw Error::last_os_error();
  }
  if (info.si_pid == 0) return std::nullopt;
  switch (info.si_code) {
    case CLD_EXITED:
      status_ = ExitStatus::exited(info.si_status);
      break;
    case CLD_KILLED:
      status_ = ExitStatus::signaled(info.si_status);
      break;
    case CLD_DUMPED:
      status_ = ExitStatus::signaled(info.si_status, true);
      break;
    default:
      return std::nullopt;  // stopped or continued: still alive
  }
  return status_;
}

ExitStatus Child::wait() {
  for (;;) {
    if (const auto status = try_wait()) return *status;
    siginfo_t info{};
    // Blocks until the child ends; the status itself is read by try_wait above.
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 && errno != EINTR) {
      throw Error::last_os_error();
    }
  }
}

void Child::kill() {
  if (pid_ > 0 && !status_) ::kill(pid_, SIGKILL);
}

Child start_child(const Command& command) {
  const std::string file = program_file(command);

  SpawnSetup setup;
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&setup.attr, &signals);
  sigaddset(&signals, SIGPIPE);
  posix_spawnattr_setsigdefault(&setup.attr, &signals);
  posix_spawnattr_setpgroup(&setup.attr, 0);
  posix_spawnattr_setflags(&setup.attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  Child child;
  std::vector<UniqueFd> child_ends;  // closed in this program once the child has them
  child.stdin_ = set_up_stream(setup, command.stdin_setting, STDIN_FILENO, child_ends);
  child.stdout_ = set_up_stream(setup, command.stdout_setting, STDOUT_FILENO, child_ends);
  child.stderr_ = set_up_stream(setup, command.stderr_setting, STDERR_FILENO, child_ends);
  if (command.cwd) posix_spawn_file_actions_addchdir_np(&setup.actions, command.cwd->c_str());

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(command.program.c_str()));
  for (const auto& arg : command.args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> environment = child_environment(command);
  std::vector<char*> envp;
  for (auto& entry : environment)
    envp.push_back(entry.data());
  envp.push_back(nullptr);

  child.pid_ = start_listed_child([&] {
    pid_t pid = -1;
    const int rc =
        posix_spawn(&pid, file.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
    if (rc != 0) throw_errno(rc);
    return pid;
  });
  return child;
}

}  // namespace zelvane::process
