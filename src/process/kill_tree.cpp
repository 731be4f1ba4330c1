#include "process/kill_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_fd.h"

namespace zelvane::process {
namespace {

struct ProcessEntry {
  pid_t pid = 0;
  pid_t parent = 0;
  pid_t group = 0;
};

std::optional<pid_t> parse_pid(std::string_view text) {
  pid_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Reads the parent and group of one process from /proc/<pid>/stat: "pid (comm) S ppid pgrp ...".
// The command name may hold spaces and parentheses, so the fields are read after the last ')'.
std::optional<ProcessEntry> read_entry(pid_t pid) {
  char path[32];
  *fmt::format_to_n(path, sizeof path - 1, "/proc/{}/stat", pid).out = '\0';
  const UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  char buffer[1024];
  ssize_t n;
  do {
    n = ::read(fd.get(), buffer, sizeof buffer);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return std::nullopt;
  const std::string_view stat(buffer, static_cast<size_t>(n));
  const size_t close = stat.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  // After ") " come the state, the parent and the group, separated by single spaces.
  std::string_view rest = stat.substr(close + 1);
  std::string_view fields[3];
  for (auto& field : fields) {
    const size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(start);
    const size_t end = rest.find(' ');
    field = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
  }
  const auto parent = parse_pid(fields[1]);
  const auto group = parse_pid(fields[2]);
  if (!parent || !group) return std::nullopt;
  return ProcessEntry{pid, *parent, *group};
}

std::vector<ProcessEntry> process_table() {
  std::vector<ProcessEntry> table;
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("/proc"), ::closedir);
  if (!dir) return table;
  while (const dirent* entry = ::readdir(dir.get())) {
    const auto pid = parse_pid(entry->d_name);
    if (!pid) continue;
    if (const auto process = read_entry(*pid)) table.push_back(*process);
  }
  return table;
}

// Reads the whole of a small /proc file; nothing when it cannot be opened or read.
std::optional<std::string> read_proc_file(const char* path) {
  const UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return text;
    text.append(buffer, static_cast<size_t>(n));
  }
}

// Appends the children of the process whose /proc folder is `process` ("self" or an id), from
// the lists the kernel keeps per thread, read without walking every process of the machine;
// false when a list cannot be read (a kernel without them, a process that ended meanwhile, or a
// thread that ended meanwhile, whose children moved to a list that may already have been read).
bool append_children(std::string_view process, std::vector<pid_t>& children) {
  char folder[48];
  *fmt::format_to_n(folder, sizeof folder - 1, "/proc/{}/task", process).out = '\0';
  const std::unique_ptr<DIR, int (*)(DIR*)> tasks(::opendir(folder), ::closedir);
  if (!tasks) return false;
  while (const dirent* entry = ::readdir(tasks.get())) {
    const auto tid = parse_pid(entry->d_name);
    if (!tid) continue;
    char path[80];
    *fmt::format_to_n(path, sizeof path - 1, "{}/{}/children", folder, *tid).out = '\0';
    const std::optional<std::string> list = read_proc_file(path);
    if (!list) return false;
    std::string_view rest = *list;
    while (!rest.empty()) {
      const size_t end = rest.find(' ');
      if (const auto pid = parse_pid(rest.substr(0, end))) children.push_back(*pid);
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
  }
  return true;
}

// This program's children; nothing when a list cannot be read. Its threads come and go while
// it runs cases, and a thread that ends between the listing and the reading of its list makes
// the reading fail: it is tried again, a few times at most.
std::optional<std::vector<pid_t>> own_children() {
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::vector<pid_t> children;
    if (append_children("self", children)) return children;
  }
  return std::nullopt;
}

// The path of the list of the main thread's children of the process `self`.
void children_list_path(char (&path)[64], pid_t self) {
  *fmt::format_to_n(path, sizeof path - 1, "/proc/self/task/{}/children", self).out = '\0';
}

// The list of the main thread's children, opened once for the whole program and read anew from
// its start each time (the kernel writes it afresh for a read at offset 0); -1 when it cannot be
// opened or read that way. Opened by the process `owner`: a process forked from it opens its own.
struct ChildrenFile {
  pid_t owner = -1;
  int fd = -1;
};

const ChildrenFile& main_thread_children_file() {
  static const ChildrenFile file = [] {
    ChildrenFile opened{.owner = ::getpid()};
    char path[64];
    children_list_path(path, opened.owner);
    opened.fd = ::open(path, O_RDONLY | O_CLOEXEC);
    char probe[1];
    if (opened.fd >= 0 && ::pread(opened.fd, probe, 0, 0) < 0) {
      ::close(opened.fd);
      opened.fd = -1;
    }
    return opened;
  }();
  return file;
}

// The whole of the main thread's list of children, read from its start.
std::optional<std::string> read_main_thread_children() {
  const ChildrenFile& file = main_thread_children_file();
  const pid_t self = ::getpid();
  if (file.fd < 0 || file.owner != self) {
    char path[64];
    children_list_path(path, self);
    return read_proc_file(path);
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::pread(file.fd, buffer, sizeof buffer, static_cast<off_t>(text.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return text;
    text.append(buffer, static_cast<size_t>(n));
  }
}

// The children of this program's main thread: those it started itself, and those that any
// thread of the program would otherwise lose: the children of a thread that ended and the
// processes the program adopts as a subreaper go to the first live thread, the main one. The
// children that other threads start are listed with those threads only. Nothing when the list
// cannot be read.
std::optional<std::vector<pid_t>> main_thread_children() {
  const std::optional<std::string> list = read_main_thread_children();
  if (!list) return std::nullopt;
  std::vector<pid_t> children;
  std::string_view rest = *list;
  while (!rest.empty()) {
    const size_t end = rest.find(' ');
    if (const auto pid = parse_pid(rest.substr(0, end))) children.push_back(*pid);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  return children;
}

// Every process below this program that may belong to the tree of `root`, found by going down
// the children lists; nothing when a list cannot be read, so that the caller walks every process
// instead. Only a subreaper has them all below it: elsewhere the children of an ended process go
// to init. When `root` is a child of this program, the walk starts from it and from the main
// thread's children (where its tree's orphans come back), and leaves out the trees of the other
// children that are not in `root`'s group; otherwise it starts from every child of every thread.
std::optional<std::vector<ProcessEntry>> own_descendants(pid_t root) {
  int subreaper = 0;
  if (::prctl(PR_GET_CHILD_SUBREAPER, &subreaper) != 0 || subreaper == 0) return std::nullopt;
  const pid_t self = ::getpid();
  const std::optional<ProcessEntry> top = read_entry(root);
  const bool direct = top && top->parent == self;
  const auto children_here = [&] { return direct ? main_thread_children() : own_children(); };
  std::optional<std::vector<pid_t>> pending = children_here();
  if (!pending) return std::nullopt;
  if (direct && std::find(pending->begin(), pending->end(), root) == pending->end())
    pending->push_back(root);
  std::vector<pid_t> seen = *pending;
  std::vector<ProcessEntry> found;
  // A process that ends during the walk hands its children to this program, whose list was read
  // first: the list is read again for them, a bounded number of times.
  int rereads = 0;
  while (!pending->empty()) {
    const pid_t pid = pending->back();
    pending->pop_back();
    std::vector<pid_t> children;
    char id[16];
    *fmt::format_to_n(id, sizeof id - 1, "{}", pid).out = '\0';
    const std::optional<ProcessEntry> entry = read_entry(pid);
    // Another child's tree: none of it is `root`'s but by joining the group.
    if (direct && entry && pid != root && entry->parent == self && entry->group != root) continue;
    if (entry && append_children(id, children)) {
      found.push_back(*entry);
    } else {
      if (++rereads > 16) return std::nullopt;
      std::optional<std::vector<pid_t>> again = children_here();
      if (!again) return std::nullopt;
      children = std::move(*again);
    }
    for (const pid_t child : children) {
      if (std::find(seen.begin(), seen.end(), child) != seen.end()) continue;
      seen.push_back(child);
      pending->push_back(child);
    }
  }
  return found;
}

// The processes whose parent is this program and that may have been adopted: the main thread's
// children where the kernel lists them (every adopted process goes there; the children other
// threads start are in `started` while they live), else every process.
std::vector<ProcessEntry> child_candidates() {
  const std::optional<std::vector<pid_t>> children = main_thread_children();
  if (!children) return process_table();
  std::vector<ProcessEntry> entries;
  for (const pid_t pid : *children)
    if (const auto entry = read_entry(pid)) entries.push_back(*entry);
  return entries;
}

bool contains(const std::vector<pid_t>& pids, pid_t pid) {
  return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

// True when `root` is a child of this program that has ended and is not yet reaped, and this
// program, a subreaper, has adopted no process: an ended process has no children of its own
// (its whole thread group is gone before its end is seen), and what its tree left living was
// handed to this program's first live thread, the main one, before that end could be seen.
bool ended_without_adopted(pid_t root) {
  siginfo_t info{};
  int done;
  do {
    done = ::waitid(P_PID, static_cast<id_t>(root), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (done != 0 && errno == EINTR);
  if (done != 0 || info.si_pid != root) return false;
  int subreaper = 0;
  if (::prctl(PR_GET_CHILD_SUBREAPER, &subreaper) != 0 || subreaper == 0) return false;
  const std::optional<std::vector<pid_t>> adopted = main_thread_children();
  return adopted && adopted->empty();
}

}  // namespace

void kill_tree(uint32_t pid) {
  if (pid <= 1 || pid > static_cast<uint32_t>(INT_MAX)) return;
  const auto root = static_cast<pid_t>(pid);
  const pid_t self = ::getpid();
  if (root == self) return;

  if (ended_without_adopted(root)) {
    // Nothing of its tree lives but what may still be in its group.
    ::kill(-root, SIGKILL);
    return;
  }
  ::kill(-root, SIGSTOP);
  ::kill(root, SIGSTOP);
  std::vector<pid_t> tree{root};
  for (bool grew = true; grew;) {
    grew = false;
    // Every process of the tree descends from this program: it started the root, and as a
    // subreaper it takes in what the tree's ended processes leave.
    const std::optional<std::vector<ProcessEntry>> below = own_descendants(root);
    for (const ProcessEntry& entry : below ? *below : process_table()) {
      if (entry.pid <= 1 || entry.pid == self || contains(tree, entry.pid)) continue;
      if (entry.group == root || contains(tree, entry.parent)) {
        ::kill(entry.pid, SIGSTOP);
        tree.push_back(entry.pid);
        grew = true;
      }
    }
  }
  ::kill(-root, SIGKILL);
  for (const pid_t member : tree)
    ::kill(member, SIGKILL);
}

bool may_have_adopted_processes() {
  const std::optional<std::vector<pid_t>> children = main_thread_children();
  return !children || !children->empty();
}

void end_adopted_processes(const std::vector<pid_t>& started) {
  const pid_t self = ::getpid();
  const pid_t own_group = ::getpgrp();
  for (bool found = true; found;) {
    found = false;
    for (const ProcessEntry& entry : child_candidates()) {
      if (entry.parent != self || entry.pid <= 1 || entry.group == own_group ||
          contains(started, entry.pid))
        continue;
      kill_tree(static_cast<uint32_t>(entry.pid));
      // Its own children were killed with it and come here next, to be reaped on the next pass.
      while (::waitpid(entry.pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      found = true;
    }
  }
}

}  // namespace zelvane::process
