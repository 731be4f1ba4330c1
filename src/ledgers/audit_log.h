// The audit log rust/audit.jsonl: one compact JSON line per gate result, switch, wiring and lift,
// appended under a lock on the file, completed with the time, the version and the commit, and
// read back with unreadable lines counted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "model/count.h"

namespace zelvane::ledgers {

using model::Count;

/// The audit file of a repository, relative to its root.
inline constexpr std::string_view kAuditFile = "rust/audit.jsonl";

/// A gate's result as an entry holds it.
struct GateResult {
  bool passed = false;
  uint64_t checks_passed = 0;
  uint64_t checks = 0;
  std::vector<std::string> failed;  // left out when empty
  /// Rows that could not run here (not counted in `checks_passed`); left out when empty.
  std::vector<std::string> skipped;
};

/// One line of the audit log. Optional fields, empty lists and false flags are left out.
struct Entry {
  std::string time;
  std::string command;
  std::string change;
  std::optional<std::string> unit;
  std::optional<std::string> crate;
  std::optional<std::string> crate_dir;
  std::vector<std::string> functions;
  std::vector<std::string> files;
  bool forced = false;
  std::optional<std::string> selection;
  bool skipped_gate = false;
  std::optional<Count> cases;
  std::optional<GateResult> gate;
  std::vector<std::string> routes;
  std::vector<std::string> units;
  std::string version;
  std::optional<std::string> commit;
  std::vector<std::string> notes;
};

/// The audit log as read.
struct Log {
  std::filesystem::path file;
  std::vector<Entry> entries;
  uint64_t unreadable = 0;  // non-blank lines that are not an entry
};

/// The JSON form of an entry, keys in field order, left-out keys missing.
json::Value entry_json(const Entry& entry);

/// The entry one line holds; nothing when the line is not an entry by the log's rules (a
/// required key missing, a key given twice, a value of the wrong type, anything after the
/// object).
std::optional<Entry> parse_entry_line(std::string_view line);

/// The JSON form of the log: file, entries, unreadable.
json::Value log_json(const Log& log);

/// Appends `entry` as one line to `<root>/rust/audit.jsonl`, starting a new line when the file's
/// last line lacks its newline. Holds an exclusive lock on the open file while it appends.
/// Refuses a `rust` folder or audit file that is a link leaving the repository. Throws
/// "creating {}", "opening {}", "locking {}" or "writing {}" over the cause.
void append_audit_entry(const std::filesystem::path& root, const Entry& entry);

/// Sets the entry's time, version and commit (HEAD of the repository, asked of git with a
/// time-limit; left out when git cannot tell) and appends it. Never throws: a failed append
/// prints "warning: the audit log was not written: {}" on standard error and gives false.
bool finish_and_append_entry(const std::filesystem::path& root, Entry entry);

/// Reads the audit log of `path`, a repository root or a unit crate folder (whose manifest names
/// the root). A missing audit file reads as empty. Throws "no folder {}" when `path` does not
/// exist and "reading {}" when the file cannot be read as UTF-8 text.
Log read_audit_log(const std::filesystem::path& path);

/// The repository root a command works on: the `root` of `<path>/zelvane.json` when that reads
/// as a unit manifest, else `path` itself.
std::filesystem::path repo_root_of(const std::filesystem::path& path);

/// The commit HEAD names in `root`: 40 or more hexadecimal digits, or nothing (no git, no
/// repository, no commit, or git still running after its time-out).
std::optional<std::string> head_commit(const std::filesystem::path& root);

}  // namespace zelvane::ledgers
