/*
 * Carries a list of prepared edits into files so that a failure part way leaves as little changed
 * as possible. Permissions are checked for the whole list first; then each file is compared with
 * its `before` text, written and counted. The count marks which changes a failure must undo, and
 * the undo makes the mirrored comparison, against `after`.
 */
#include "switching/write_changes.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <optional>
#include <system_error>

#include "base/error.h"
#include "base/text.h"
#include "paths/atomic_write.h"
#include "paths/guarded_read.h"
#include "switching/switch_audit.h"

namespace zelvane::switching {
namespace {

std::optional<std::string> current_text(const std::filesystem::path& path) {
  return paths::read_regular_file(path, paths::FinalLink::Follow);
}

// The file a write lands in: a link is followed, so that it stays a link.
std::filesystem::path write_target(const std::filesystem::path& path) {
  // With an error code a path that cannot be resolved does not throw; it is used as given.
  std::error_code ec;
  std::filesystem::path resolved = std::filesystem::canonical(path, ec);
  return ec ? path : resolved;
}

}  // namespace

bool file_keeps_change(const Change& change) {
  const std::optional<std::string> now = current_text(change.path);
  // Any other text means a later edit, which restoring `before` would lose.
  if (!now || *now != change.after) return true;
  try {
    paths::write_file_atomically(write_target(change.path), change.before);
    return false;
  } catch (const std::exception&) {
    // A failed write back becomes a result, so that the caller's loop still reaches the remaining
    // files.
    return true;
  }
}

Switched apply_switch_changes(const std::filesystem::path& crate_dir, std::string_view command,
                              Switched report, const std::vector<Change>& changes) {
  // A read-only file is one its owner chose to keep as it is; the rename would replace it anyway
  // (and root writes whatever it likes), so it is asked about first.
  std::vector<std::string> read_only;
  for (const Change& change : changes) {
    struct stat st {};
    // `stat` follows links, so the mode is that of the target. A file it cannot examine passes
    // here and is left to the read below.
    if (::stat(change.path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0)
      read_only.push_back(display_path(change.path));
  }
  if (!read_only.empty()) {
    bail("{} read-only, so no file was changed: {}",
         read_only.size() == 1 ? "this file is" : "these files are", join(read_only, ", "));
  }
  size_t written = 0;
  std::optional<Error> failure;
  for (const Change& change : changes) {
    try {
      const std::optional<std::string> now = current_text(change.path);
      if (!now) {
        throw Error("the file could not be read")
            .add_context(file_action_message(FileAction::Reading, change.path));
      }
      if (*now != change.before) {
        bail("{} changed while this ran, so it was not overwritten: run it again",
             display_path(change.path));
      }
      with_context([&] { paths::write_file_atomically(write_target(change.path), change.after); },
                   [&] { return file_action_message(FileAction::Writing, change.path); });
      // Counted only once the write has returned: if the third change fails, `written` is 2 and
      // changes 0 and 1 are put back.
      ++written;
    } catch (const Error& e) {
      // Held rather than rethrown, because the files already written must be put back first.
      failure = e;
      break;
    } catch (const std::system_error& e) {
      failure = Error::from_code(e.code());
      break;
    }
  }
  if (!failure) return report;

  std::vector<std::filesystem::path> kept;
  for (size_t i = 0; i < written; ++i) {
    if (file_keeps_change(changes[i])) kept.push_back(changes[i].path);
  }
  if (kept.empty()) throw failure->add_context("no file was changed");
  std::vector<std::string> names;
  for (const std::filesystem::path& path : kept)
    names.push_back(display_path(path));
  // The audit entry must list the files that really differ now, not those the switch meant to
  // change.
  report.files = kept;
  audit_switch_entry(
      crate_dir, std::string(command), report, std::nullopt, false,
      {fmt::format("`{}` failed part way: only these files changed, and could not be put back",
                   command)});
  throw failure->add_context(fmt::format("these files keep the change: {}", join(names, ", ")));
}

}  // namespace zelvane::switching
