#include "process/child.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

// What the child does to its standard streams before exec, in order: open /dev/null on
// `target`, or make `source` its `target`.
struct StreamAction {
  int target = -1;
  int source = -1;  // -1: /dev/null
  int flags = 0;    // the open flags of /dev/null
};

struct SpawnSetup {
  std::vector<StreamAction> actions;
};

// Keeps a descriptor the child receives above the standard three, so that setting up one
// stream can never overwrite the source of another.
UniqueFd above_stdio(UniqueFd fd) {
  if (fd.get() > STDERR_FILENO) return fd;
  const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (moved < 0) throw Error::last_os_error();
  return UniqueFd(moved);
}

// The environment a child gets: "NAME=value" entries, each either one of this program's own
// (pointed at where it stands) or one made from a change (held in `made`).
struct ChildEnvironment {
  std::vector<std::string> made;
  std::vector<char*> entries;
};

// The command's sorted environment with its changes merged in by name: each name's last change
// replaces or removes the entry of its name, or adds one where the name falls. The entries kept
// are not copied.
ChildEnvironment sorted_child_environment(const Command& command) {
  ChildEnvironment environment;
  // Each change's name and place, sorted by name and then place: a name's last change ends its
  // run of equal names, and only that one counts.
  std::vector<std::pair<std::string_view, std::size_t>> sorted;
  sorted.reserve(command.env.size());
  for (std::size_t i = 0; i < command.env.size(); ++i)
    sorted.emplace_back(command.env[i].name, i);
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::pair<std::string_view, std::size_t>> changes;
  changes.reserve(sorted.size());
  for (std::size_t i = 0; i < sorted.size(); ++i)
    if (i + 1 == sorted.size() || sorted[i + 1].first != sorted[i].first)
      changes.push_back(sorted[i]);
  environment.made.reserve(changes.size());
  for (const auto& [name, i] : changes)
    if (const std::optional<std::string>& value = command.env[i].value) {
      std::string& entry = environment.made.emplace_back();
      entry.reserve(name.size() + 1 + value->size());
      entry.append(name).append(1, '=').append(*value);
    }
  // Pointed at once every entry is made: the list of them no longer moves.
  const std::vector<std::string>& entries = command.sorted_env->entries;
  environment.entries.reserve(entries.size() + environment.made.size() + 1);
  auto made = environment.made.begin();
  auto change = changes.begin();
  const auto take_change = [&] {
    if (command.env[change->second].value) environment.entries.push_back((made++)->data());
    ++change;
  };
  for (const std::string& entry : entries) {
    const std::string_view name = std::string_view(entry).substr(0, entry.find('='));
    while (change != changes.end() && change->first < name)
      take_change();
    if (change != changes.end() && change->first == name) {
      take_change();
      continue;
    }
    environment.entries.push_back(const_cast<char*>(entry.c_str()));
  }
  while (change != changes.end())
    take_change();
  return environment;
}

// This program's environment with the command's changes applied: the entries no change names,
// in their order, then each name's last change that sets it, in the order of those changes (as if
// each change removed every entry of its name, then appended itself). The entries kept are not
// copied, and the changes are looked up in one sorted list.
ChildEnvironment child_environment(const Command& command) {
  if (command.sorted_env) return sorted_child_environment(command);
  ChildEnvironment environment;
  const bool odd_name = std::any_of(command.env.begin(), command.env.end(), [](const auto& change) {
    return change.name.find('=') != std::string::npos;
  });
  if (odd_name) {
    // A name holding "=" matches entries by their text, as a removal of that prefix would.
    std::vector<std::string>& entries = environment.made;
    for (char** entry = environ; entry && *entry; ++entry)
      entries.emplace_back(*entry);
    for (const auto& change : command.env) {
      std::erase_if(entries, [&](const std::string& entry) {
        return entry.size() > change.name.size() && entry[change.name.size()] == '=' &&
               entry.starts_with(change.name);
      });
      if (change.value) entries.push_back(change.name + "=" + *change.value);
    }
    for (std::string& entry : entries)
      environment.entries.push_back(entry.data());
    return environment;
  }
  // Each change's name and place, sorted by name and then place: a name's last change ends its
  // run of equal names.
  std::vector<std::pair<std::string_view, std::size_t>> changes;
  changes.reserve(command.env.size());
  for (std::size_t i = 0; i < command.env.size(); ++i)
    changes.emplace_back(command.env[i].name, i);
  std::sort(changes.begin(), changes.end());
  const auto changed = [&](std::string_view name) {
    const auto found =
        std::lower_bound(changes.begin(), changes.end(), name,
                         [](const std::pair<std::string_view, std::size_t>& change,
                            std::string_view wanted) { return change.first < wanted; });
    return found != changes.end() && found->first == name;
  };
  std::vector<bool> last(command.env.size(), false);
  environment.entries.reserve(command.env.size() + 64);
  for (std::size_t i = 0; i < changes.size(); ++i)
    last[changes[i].second] = i + 1 == changes.size() || changes[i + 1].first != changes[i].first;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    const std::size_t eq = text.find('=');
    if (eq == std::string_view::npos || !changed(text.substr(0, eq)))
      environment.entries.push_back(*entry);
  }
  environment.made.reserve(command.env.size());
  for (std::size_t i = 0; i < command.env.size(); ++i) {
    const Command::EnvChange& change = command.env[i];
    if (!change.value || !last[i]) continue;
    std::string& entry = environment.made.emplace_back();
    entry.reserve(change.name.size() + 1 + change.value->size());
    entry.append(change.name).append(1, '=').append(*change.value);
  }
  // Pointed at once every entry is made: the list of them no longer moves.
  for (std::string& entry : environment.made)
    environment.entries.push_back(entry.data());
  return environment;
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
      setup.actions.push_back(
          {.target = target, .flags = target == STDIN_FILENO ? O_RDONLY : O_WRONLY});
      return {};
    case Stdio::Kind::Fd:
      setup.actions.push_back({.target = target, .source = setting.fd()});
      return {};
    case Stdio::Kind::Piped: {
      Pipe pipe = make_pipe();
      UniqueFd child_end =
          above_stdio(target == STDIN_FILENO ? std::move(pipe.read) : std::move(pipe.write));
      UniqueFd parent_end = target == STDIN_FILENO ? std::move(pipe.write) : std::move(pipe.read);
      setup.actions.push_back({.target = target, .source = child_end.get()});
      child_ends.push_back(std::move(child_end));
      return parent_end;
    }
  }
  return {};
}

// Ends the child at once, through the system call itself. Nothing on the child's way to exec
// is declared not to return: before such a call the sanitizer's runtime looks at the stack, which
// here is borrowed and shares this program's memory, and the C library's `_exit` may be wrapped.
[[gnu::no_sanitize_address]] void exit_child(int code) {
  ::syscall(SYS_exit_group, code);
}

// Leaves the child's errno in `report` and ends the child. The parent reads it once the child
// has ended: it waits, the child sharing its memory, until the child execs or ends.
[[gnu::no_sanitize_address]] void fail_in_child(volatile int* report) {
  *report = errno != 0 ? errno : ECHILD;
  exit_child(127);
}

// The child, up to exec: only async-signal-safe calls that write nothing of this program's memory,
// which it shares, since other threads of this program may hold locks when it starts (nor the
// sanitizer's record of its stack), but the errno value of a failure, which goes to `report`.
[[gnu::no_sanitize_address]] void exec_in_child(const SpawnSetup& setup, pid_t parent,
                                                volatile int* report, const char* file,
                                                const char* cwd, char* const* argv,
                                                char* const* envp) {
  const auto fail = [report] { fail_in_child(report); };
  // Its own process group, so that the whole tree can be signalled at once.
  if (::setpgid(0, 0) != 0) fail();
  // A child must not outlive this program, however it ends (a SIGKILL included); when this
  // program is already gone the parent seen here is another one, and the child stops at once.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail();
  if (::getppid() != parent) exit_child(127);
  for (const StreamAction& action : setup.actions) {
    if (action.source < 0) {
      const int fd = ::open("/dev/null", action.flags | O_CLOEXEC);
      if (fd < 0) fail();
      if (fd != action.target) {
        if (::dup2(fd, action.target) < 0) fail();
        ::close(fd);
      } else if (::fcntl(fd, F_SETFD, 0) != 0) {
        fail();
      }
    } else if (action.source == action.target) {
      if (::fcntl(action.target, F_SETFD, 0) != 0) fail();
    } else if (::dup2(action.source, action.target) < 0) {
      fail();
    }
  }
  if (cwd != nullptr && ::chdir(cwd) != 0) fail();
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  for (const int signal : {SIGPIPE, SIGINT, SIGTERM})
    ::sigaction(signal, &plain, nullptr);
  // The child shares this program's memory until exec: no handler of this program may run in it
  // once the signals are let through. exec would set them back to the default all the same.
  for (int signal = 1; signal < NSIG; ++signal) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0) continue;
    const bool caught = (current.sa_flags & SA_SIGINFO) != 0 ||
                        (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN);
    if (caught) ::sigaction(signal, &plain, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(file, argv, envp);
  fail();
  exit_child(127);
}

// What the child started by `clone_child` needs up to exec.
struct ExecArgs {
  const SpawnSetup* setup;
  pid_t parent;
  volatile int* report;
  const char* file;
  const char* cwd;
  char* const* argv;
  char* const* envp;
};

[[gnu::no_sanitize_address]] int exec_entry(void* data) {
  const ExecArgs& args = *static_cast<const ExecArgs*>(data);
  exec_in_child(*args.setup, args.parent, args.report, args.file, args.cwd, args.argv, args.envp);
  return 127;
}

// The stack the child runs on until exec.
constexpr std::size_t kChildStack = std::size_t{64} << 10;

// The stack of the children this thread starts, made once per thread and left unfilled: this
// thread waits while its child runs on it, so no two children ever share it.
std::byte* thread_child_stack() {
  thread_local const std::unique_ptr<std::byte[]> stack(new std::byte[kChildStack]);
  return stack.get();
}

// Starts the child on `stack` (kChildStack bytes) in this program's memory, this thread waiting
// until it execs or ends: nothing of this program's memory is copied for it, nor marked to be
// copied on the next write, as a fork would. The kernel leaves a descriptor of the child in
// `exit_signal` (close-on-exec, so that no other child inherits it) where it can; it stays -1
// where it cannot. Returns its id, or -1 with errno set.
pid_t clone_child(const ExecArgs& args, std::byte* stack, int& exit_signal) {
  // The stack grows down, from its aligned end.
  auto top = reinterpret_cast<std::uintptr_t>(stack + kChildStack);
  top &= ~std::uintptr_t{15};
  exit_signal = -1;
  return ::clone(exec_entry, reinterpret_cast<void*>(top),
                 CLONE_VM | CLONE_VFORK | CLONE_PIDFD | SIGCHLD, const_cast<ExecArgs*>(&args),
                 &exit_signal);
}

}  // namespace

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      status_(other.status_),
      stdin_(std::move(other.stdin_)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)),
      exit_signal_(std::move(other.exit_signal_)) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    release();
    pid_ = std::exchange(other.pid_, -1);
    status_ = other.status_;
    stdin_ = std::move(other.stdin_);
    stdout_ = std::move(other.stdout_);
    stderr_ = std::move(other.stderr_);
    exit_signal_ = std::move(other.exit_signal_);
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
  end_escaped_descendants();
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

  Child child;
  std::vector<UniqueFd> child_ends;  // closed in this program once the child has them
  child.stdin_ = set_up_stream(setup, command.stdin_setting, STDIN_FILENO, child_ends);
  child.stdout_ = set_up_stream(setup, command.stdout_setting, STDOUT_FILENO, child_ends);
  child.stderr_ = set_up_stream(setup, command.stderr_setting, STDERR_FILENO, child_ends);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(command.program.c_str()));
  for (const auto& arg : command.args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  ChildEnvironment environment = child_environment(command);
  std::vector<char*>& envp = environment.entries;
  envp.push_back(nullptr);

  const char* cwd = command.cwd ? command.cwd->c_str() : nullptr;
  std::byte* const stack = thread_child_stack();
  child.pid_ = start_listed_child([&] {
    // The child leaves the errno of a failure before exec here; this thread resumes only once
    // the child has exec'd or ended, so a zero tells that the program runs.
    volatile int report = 0;
    const pid_t parent = ::getpid();
    // No signal handler of this program may run in the child before exec.
    sigset_t all;
    sigset_t saved;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &saved);
    const ExecArgs args{&setup, parent, &report, file.c_str(), cwd, argv.data(), envp.data()};
    int exit_signal = -1;
    const pid_t pid = clone_child(args, stack, exit_signal);
    const int fork_error = errno;
    ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    if (pid < 0) throw_errno(fork_error);
    child.exit_signal_ = UniqueFd(exit_signal);
    if (const int code = report; code != 0) {
      child.exit_signal_.reset();
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      throw_errno(code);
    }
    return pid;
  });
  return child;
}

}  // namespace zelvane::process
