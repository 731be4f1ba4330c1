// The process-wide list of live children, and the end of the program on SIGINT or SIGTERM.
//
// Children lead process groups of their own, so a Ctrl-C at the terminal never reaches them.
// The first child this program starts installs handlers for SIGINT and SIGTERM (a signal that
// was ignored when the program started stays ignored). A handler does only what is safe in a
// signal handler: it notes the signal and posts a semaphore. A watcher thread, started at the
// same time and blocked on that semaphore, then takes the list's lock, ends the tree of every
// listed child (`kill_tree`) and exits the program with 128 + the signal (130 for SIGINT, 143
// for SIGTERM). A child is started with the list locked and listed before the lock is released,
// so no child started around the signal escapes: either it is in the list when the watcher
// reads it, or it is never started.
#pragma once

#include <sys/types.h>

#include <functional>

namespace zelvane::process {

/// Runs `start` (which starts one child and returns its id, or throws) with the list locked,
/// and lists the child it started. Propagates what `start` throws.
pid_t start_listed_child(const std::function<pid_t()>& start);

/// Takes `pid` out of the list. Call it before the child is reaped, so that its id cannot be
/// reused while it is still listed.
void unlist_child(pid_t pid);

}  // namespace zelvane::process
