// Small operations the drivers, the recording fingerprint and the build step share: forcing a
// switched unit back to its original code, Python module files, the patterns that follow local
// references between sources, and short texts.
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

#include "base/regex.h"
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

/// The captured standard output decoded as UTF-8 (invalid sequences replaced), trimmed, then
/// the text after its last space (all of it without a space). The captured buffers are released.
std::string stdout_last_word(process::CapturedOutput&& output);

/// " (found {})" of a found version text.
std::string found_version_suffix(std::string_view found);

/// The answer `ask` gives, kept in the file `stored` after a line holding `stamp` (a digest of
/// everything the answer follows from): a stored answer under the same stamp is given without
/// asking. Nothing is kept without a stamp or an answer, and a file that cannot be written is no
/// error: the next call asks again.
std::optional<std::string> kept_answer(const std::filesystem::path& stored,
                                       const std::optional<std::string>& stamp,
                                       const std::function<std::optional<std::string>()>& ask);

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
