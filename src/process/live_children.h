// The process-wide lists of live children and of temporary files, and the end of the program on
// SIGINT or SIGTERM.
//
// Children lead process groups of their own, so a Ctrl-C at the terminal never reaches them.
// The first child this program starts, or the first temporary file it lists, installs handlers
// for SIGINT and SIGTERM (a signal that was ignored when the program started stays ignored). A
// handler does only what is safe in a signal handler: it notes the signal and posts a semaphore.
// A watcher thread, started at the same time and blocked on that semaphore, then takes the
// lists' lock, removes every listed temporary file or folder, ends the tree of every listed child
// (`kill_tree`), puts back every listed set of saved files and exits the program with 128 + the
// signal (130 for SIGINT, 143 for SIGTERM). A temporary file is created with the lists locked and
// listed before the lock is released. A child is started without the lock, so that threads
// starting children never wait for each other's exec, but counted as starting under it first and
// listed under it once started; the watcher waits for every child being started to be listed,
// and no child is started once it has begun. So none made around the signal escapes: either it
// is in a list when the watcher reads it, or it is never made.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace zelvane::process {

/// Runs `start` (which starts one child and returns its id, or throws) and lists the child it
/// started; once a signal is ending the program, blocks until the exit instead. Propagates what
/// `start` throws.
pid_t start_listed_child(const std::function<pid_t()>& start);

/// Takes `pid` out of the list. Call it before the child is reaped, so that its id cannot be
/// reused while it is still listed.
void unlist_child(pid_t pid);

/// Ends the processes that the children of this program left behind in new sessions or groups
/// of their own once their parents ended (`end_adopted_processes`), with the list locked.
void end_escaped_descendants();

/// A temporary file or folder (with its contents) that SIGINT or SIGTERM removes before the
/// program exits, from its creation until the handle goes out of scope. Let it go once it is
/// renamed or removed.
class ListedTemporaryFile {
 public:
  /// Runs `create` (which creates the file at `path`, or throws) with the lists locked, and
  /// lists `path`. Propagates what `create` throws, listing nothing.
  ListedTemporaryFile(std::filesystem::path path, const std::function<void()>& create);
  /// Runs `create` (which creates a file or folder and returns its path, or throws) with the
  /// lists locked, and lists the path it returns.
  explicit ListedTemporaryFile(const std::function<std::filesystem::path()>& create);

  const std::filesystem::path& path() const { return path_; }
  ~ListedTemporaryFile();
  ListedTemporaryFile(const ListedTemporaryFile&) = delete;
  ListedTemporaryFile& operator=(const ListedTemporaryFile&) = delete;

 private:
  std::filesystem::path path_;
};

/// One file as it was before a change: `saved` holds its earlier content under another name, or
/// is empty when `original` did not exist.
struct SavedFile {
  std::filesystem::path original;
  std::optional<std::filesystem::path> saved;
};

/// Files that SIGINT or SIGTERM puts back as they were (each saved copy renamed over its
/// original, an original that did not exist removed) before the program exits, from the
/// handle's creation until it goes out of scope.
class ListedRestore {
 public:
  explicit ListedRestore(std::vector<SavedFile> files);
  ~ListedRestore();
  ListedRestore(const ListedRestore&) = delete;
  /// Takes the files out of the list and runs `then` (which must not throw) with the lists still
  /// locked, so that a signal sees either the whole set listed or `then` done.
  void dismiss(const std::function<void()>& then);
  ListedRestore& operator=(const ListedRestore&) = delete;

 private:
  std::size_t id_;
};

}  // namespace zelvane::process
