/*
 * Takes the lock that keeps decision commands apart, reads the decisions file for editing and
 * writes the record and the decision as a pair. A command holds the lock while it reads, decides
 * and writes; the write function does not take it itself, so the caller must have it. Write
 * targets are checked before files are touched.
 */
#include "obligations/standing/decision_writes.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

#include "base/error.h"
#include "obligations/rust_files.h"
#include "obligations/standing/adr.h"
#include "obligations/standing/decisions.h"
#include "paths/canonical.h"
#include "paths/guarded_read.h"
#include "process/cancel.h"

namespace zelvane::obligations::standing {
namespace fs = std::filesystem;
namespace {

constexpr std::chrono::milliseconds kLockPoll{50};

std::string os_message(int code) {
  return std::error_code(code, std::system_category()).message();
}

}  // namespace

ObligationsLock obligations_lock(const fs::path& root) {
  const fs::path canonical =
      with_file_context(FileAction::NoFolder, root, [&] { return paths::canonical_path(root); });
  // Has to come before create_directories, which would follow a `rust` that is a link out of the
  // repository.
  check_rust_write_target(canonical, kObligationsLock);
  const fs::path lock = canonical / fs::path(kObligationsLock);
  std::error_code created;
  fs::create_directories(lock.parent_path(), created);
  if (created) bail("could not create {}: {}", display_path(lock.parent_path()), created.message());
  // The check above sees `rust` and the lock file; a `rust/.zelvane` that is a link out of the
  // repository would still have the lock file created outside it.
  if (!fs::is_directory(lock.parent_path(), created) ||
      !paths::stays_inside_repo(canonical, "rust/.zelvane")) {
    bail("rust/.zelvane is a link that leaves the repository or not a folder: nothing is written");
  }
  // O_NOFOLLOW refuses a lock file that is itself a link. O_CLOEXEC keeps the handle out of
  // programs started meanwhile, whose copy would keep the lock held after this one is closed.
  UniqueFd fd(::open(lock.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!fd) bail("could not open {}: {}", kObligationsLock, os_message(errno));
  // Tries without blocking so that a cancelled call can leave the wait. An interrupted try is
  // repeated at once, and an error other than a held lock ends the loop.
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) bail("could not lock {}: {}", kObligationsLock, os_message(errno));
    if (process::current_call_cancelled())
      bail("the wait for {} was stopped: the call was cancelled", kObligationsLock);
    std::this_thread::sleep_for(kLockPoll);
  }
  return ObligationsLock(std::move(fd));
}

toml::Document read_decisions_document(const fs::path& root) {
  const paths::RepoTextRead read = paths::read_repo_text_file(root, std::string(kDecisionsFile));
  if (read.kind == paths::RepoTextRead::Kind::Absent) return toml::Document();
  if (read.kind == paths::RepoTextRead::Kind::Refused)
    bail("{} is not opened: {}", kDecisionsFile, read.reason);
  try {
    return toml::Document::parse(read.text);
  } catch (const Error& e) {
    bail("invalid {}: {}", kDecisionsFile, e.outermost());
  }
}

void append_decision_table(toml::Document& document, std::string_view key,
                           const toml::Value& table) {
  document.append_array_table({key}, table);
}

void write_decision_files(const fs::path& root, std::string_view id, std::string_view decisions_md,
                          const toml::Document& document) {
  // The text is made and both targets are checked before the first write, so a failure up to there
  // changes neither file.
  const std::string decisions = document.to_string();
  check_rust_write_target(root, kDecisionsMd);
  check_rust_write_target(root, kDecisionsFile);
  // The record goes first because the reader refuses a table whose record is missing. In the other
  // order, a failure between the writes would leave a decisions file that every later read
  // rejects.
  write_through_temp_file(root, kDecisionsMd, decisions_md);
  try {
    write_through_temp_file(root, kDecisionsFile, decisions);
  } catch (const Error& e) {
    bail(
        "{}\n{} was written to {} without its decision: remove that section, or run the command "
        "again (it takes the next number)",
        e.outermost(), id, kDecisionsMd);
  }
}

}  // namespace zelvane::obligations::standing
