// Ending a child process together with every process it started.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <vector>

namespace zelvane::process {

/// Ends the process `pid` and every process it started, synchronously, ignoring failures.
///
/// Every child this program starts leads a process group of its own, so the tree is that group
/// plus any descendant that left it (a daemon that called setsid). The tree is frozen first:
/// the group and each descendant found by walking /proc (a member of the group, or a child of a
/// process already found) are stopped with SIGSTOP, walking again until no new process turns
/// up; only then is every one of them killed with SIGKILL. Killing first would not do: the
/// children of a killed process are handed to init at once and could no longer be told apart.
/// A walk goes down from this program's own children when it is a child subreaper (every process
/// of the tree is then below it), and over every process of the machine otherwise. When `pid` is
/// a child of this program, the walk leaves out the trees of its other children that are not in
/// `pid`'s group: a process of those can belong to the tree only by joining the group, which the
/// group's signals reach.
/// Ids 0 and 1 and this program's own id are never signalled.
void kill_tree(uint32_t pid);

/// Ends and reaps the processes this program adopted: its children that are not in `started`
/// and that are not in its own process group. A child this program starts leads a group of its
/// own, and this program is a child subreaper, so a descendant that escaped its group (a new
/// session) and whose parent ended comes back here instead of going to init. Each one's tree is
/// ended (`kill_tree`) and the process reaped, until none is left.
void end_adopted_processes(const std::vector<pid_t>& started);

/// False when this program's main thread, to which adopted processes come, has no child at all:
/// then no process is adopted. True when it has one, or when that cannot be read.
bool may_have_adopted_processes();

}  // namespace zelvane::process
