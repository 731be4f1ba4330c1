// Small operations the drivers, the recording fingerprint and the build step share: forcing a
// switched unit back to its original code, Python module files, the patterns that follow local
// references between sources, installing a built file with a chosen time, and short texts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "base/hash.h"
#include "base/regex.h"
#include "json/value.h"
#include "model/manifest.h"
#include "process/command.h"
#include "process/live_children.h"
#include "process/process.h"

namespace zelvane::harness {

/// Removes a per-run file when the run is over, whichever way it ends (SIGINT and SIGTERM
/// included, from the moment the handle is made).
struct RemoveOnExit {
  explicit RemoveOnExit(std::filesystem::path file) : path(std::move(file)), listed(path, [] {}) {}
  ~RemoveOnExit() {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
  RemoveOnExit(const RemoveOnExit&) = delete;
  RemoveOnExit& operator=(const RemoveOnExit&) = delete;

  std::filesystem::path path;

 private:
  process::ListedTemporaryFile listed;
};

/// A scratch folder (`make_app_temp_dir(label)`) removed with its contents when the run is over,
/// whichever way it ends (SIGINT and SIGTERM included, from the moment it is made).
class ListedScratchDir {
 public:
  explicit ListedScratchDir(std::string_view label);
  ~ListedScratchDir();
  ListedScratchDir(const ListedScratchDir&) = delete;
  ListedScratchDir& operator=(const ListedScratchDir&) = delete;

  const std::filesystem::path& path() const { return listed_.path(); }

 private:
  process::ListedTemporaryFile listed_;
};

/// Sets the unit's switch variable ("ZELVANE_UNIT_<UNIT>") to "original" on `command`, so that
/// a unit switched to the port runs its original code in that child.
void force_original_mode(process::Command& command, const model::Manifest& manifest);

/// The two files that can define the dotted module `name` under `base`: "<base>/a/b.py" and
/// "<base>/a/b/__init__.py" for "a.b". Empty segments are skipped; a name without a non-empty
/// segment gives none. Existence is not checked.
std::vector<std::filesystem::path> python_module_candidates(const std::filesystem::path& base,
                                                            std::string_view name);

/// A modification time: seconds since the Unix epoch and nanoseconds.
struct FileTime {
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;
};

/// Installs `source` at `destination`: copies it to the destination with its extension
/// replaced by "tmp-<process id>", sets that copy's modification time to `mtime` (a failure
/// to set it is ignored) and renames it over the destination. Throws Error with "copying
/// <source>" over a failed copy, or "replacing <destination>" over a failed rename (the
/// temporary file then stays).
void copy_file_stamped(const std::filesystem::path& source,
                       const std::filesystem::path& destination, FileTime mtime);

/// The captured standard output decoded as UTF-8 (invalid sequences replaced), trimmed, then
/// the text after its last space (all of it without a space). The captured buffers are released.
std::string stdout_last_word(process::CapturedOutput&& output);

/// " (found {})" of a found version text.
std::string found_version_suffix(std::string_view found);

/// The bytes of the file at `path`; nothing when it cannot be opened or read.
std::optional<std::string> read_text_file(const std::filesystem::path& path);

/// Replaces the content of `path` with `bytes` through a temporary file renamed over it, as
/// paths::write_file_atomically does, but without syncing to disk: for the scratch files of a
/// run (a driver's inputs, its progress), which a crash makes worthless anyway. Throws the OS
/// error of the failed step after removing the temporary file.
void write_scratch_file(const std::filesystem::path& path, std::string_view bytes);

/// Adds a file's path, then its kind, size, time and identity (or its absence), to `hash`: what
/// moves when the file is replaced or changed.
void hash_file_stamp(Sha256& hash, const std::filesystem::path& path);

/// The answer `ask` gives, kept in the file `stored` after a line holding `stamp` (a digest of
/// everything the answer follows from): a stored answer under the same stamp is given without
/// asking. Nothing is kept without a stamp or an answer, and a file that cannot be written is no
/// error: the next call asks again.
std::optional<std::string> kept_answer(const std::filesystem::path& stored,
                                       const std::optional<std::string>& stamp,
                                       const std::function<std::optional<std::string>()>& ask);

/// Writes `bytes` to `path` with paths::write_file_atomically unless the regular file there
/// already holds exactly them (a driver written again on every run). Throws as that does.
void write_file_if_changed(const std::filesystem::path& path, std::string_view bytes);

/// The text of the regular file at `path`; nothing when it cannot be read or is not UTF-8.
std::optional<std::string> read_utf8_file(const std::filesystem::path& path);

/// The JSON value of the regular file at `path`; nothing when it cannot be read, is not UTF-8
/// or does not parse.
std::optional<json::Value> read_json_file(const std::filesystem::path& path);

/// The lines of `text`: split at "\n", a "\r" before it removed, no empty last line after a
/// final "\n".
std::vector<std::string_view> text_lines(std::string_view text);

/// "{}:{}": the path's display form and the line number.
std::string path_line_label(const std::filesystem::path& path, uint64_t line);

/// Ruby relative requires; group 1 is the required path. Compiled once, shared.
const Regex& ruby_require_relative_pattern();

/// Cargo path dependencies; group 1 is the dependency's folder. Compiled once, shared.
const Regex& cargo_path_dependency_pattern();

/// Python imports: group 1 the leading dots of a relative import, group 2 the module after
/// `from`, group 3 the imported names, group 4 the modules of a plain `import`. Compiled once,
/// shared.
const Regex& python_import_pattern();

}  // namespace zelvane::harness
