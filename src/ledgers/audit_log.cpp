/*
 * Keeps the audit log as one JSON object per line and converts entries to and from that form.
 * Writing goes through `finish_and_append_entry`, which stamps the entry and calls
 * `append_audit_entry`; that function checks where the file lies, opens it, locks it and only then
 * looks at its end and writes. Reading finds the repository root, splits the text into lines and
 * parses each one alone, so a damaged line is counted and the others survive. `entry_json` and
 * `parse_entry_line` mirror each other, so a member added to one needs its counterpart in the
 * other.
 */
#include "ledgers/audit_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "base/console.h"
#include "base/error.h"
#include "base/stamp.h"
#include "base/text.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "bridge/manifest.h"
#include "cli/definition.h"
#include "json/read.h"
#include "json/write.h"
#include "paths/canonical.h"
#include "paths/guarded_read.h"
#include "process/process.h"

namespace zelvane::ledgers {
namespace {

json::Array text_array(const std::vector<std::string>& list) {
  return json::Array(list.begin(), list.end());
}

json::Value count_json(const Count& count) {
  return json::Object{{"matched", count.matched}, {"total", count.total}};
}

// Thrown inside the reader when a line breaks the log's rules; never leaves this file.
struct NotAnEntry {};

// The `need_` readers return the wanted type or throw, which lets `parse_entry_line` read member
// after member and turn any mismatch into one empty result. The reference points into `v`, so the
// parsed value must outlive its use.
const std::string& need_string(const json::Value& v) {
  if (!v.is_string()) throw NotAnEntry{};
  return v.as_string();
}

bool need_bool(const json::Value& v) {
  if (!v.is_bool()) throw NotAnEntry{};
  return v.as_bool();
}

uint64_t need_u64(const json::Value& v) {
  if (!v.is_u64()) throw NotAnEntry{};
  return v.as_u64();
}

// A single item that is not a string rejects the whole list, and with it the line.
std::vector<std::string> need_texts(const json::Value& v) {
  if (!v.is_array()) throw NotAnEntry{};
  std::vector<std::string> out;
  for (const json::Value& item : v.as_array())
    out.push_back(need_string(item));
  return out;
}

const json::Object& need_object(const json::Value& v) {
  if (!v.is_object()) throw NotAnEntry{};
  return v.as_object();
}

// A member set to null counts as present here and is then rejected by the type check of the
// `need_` reader around it.
const json::Value& required(const json::Object& object, std::string_view key) {
  const json::Value* v = object.find(key);
  if (v == nullptr) throw NotAnEntry{};
  return *v;
}

// An optional member: missing or null reads as absent.
const json::Value* optional_member(const json::Object& object, std::string_view key) {
  const json::Value* v = object.find(key);
  return v == nullptr || v->is_null() ? nullptr : v;
}

Count need_count(const json::Value& v) {
  const json::Object& o = need_object(v);
  return Count{need_u64(required(o, "matched")), need_u64(required(o, "total"))};
}

// The verdict and both counters must be present. The two lists may be missing, because
// `entry_json` leaves them out when they are empty.
GateResult need_gate(const json::Value& v) {
  const json::Object& o = need_object(v);
  GateResult gate{need_bool(required(o, "passed")),
                  need_u64(required(o, "checks_passed")),
                  need_u64(required(o, "checks")),
                  {},
                  {}};
  if (const json::Value* failed = o.find("failed")) gate.failed = need_texts(*failed);
  if (const json::Value* skipped = o.find("skipped")) gate.skipped = need_texts(*skipped);
  return gate;
}

// Whether `folder` (resolved as far as it exists) lies inside the canonical `root`.
bool resolves_inside(const std::filesystem::path& root, const std::filesystem::path& path) {
  // The weakly canonical form resolves the part of the path that exists and keeps the rest as
  // written, so the check also works for a log or folder that has yet to be created.
  std::error_code ec;
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
  return ec || paths::path_starts_with(resolved, root);
}

// The path an open descriptor names, from /proc.
std::optional<std::filesystem::path> open_file_path(int fd) {
  std::error_code ec;
  std::filesystem::path path =
      std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  if (ec) return std::nullopt;
  return path;
}

[[noreturn]] void refuse_outside_link(const std::filesystem::path& path) {
  bail("{} is a link that leaves the repository; the audit log is written only inside it",
       display_path(path));
}

}  // namespace

// Time, command, change and version are written for every entry, even when empty. Other members
// appear only when they hold something: a false `forced` or an empty `files` is left out, and the
// parser's defaults restore it.
json::Value entry_json(const Entry& e) {
  json::Object out;
  out.insert_or_assign("time", e.time);
  out.insert_or_assign("command", e.command);
  out.insert_or_assign("change", e.change);
  if (e.unit) out.insert_or_assign("unit", *e.unit);
  if (e.crate) out.insert_or_assign("crate", *e.crate);
  if (e.crate_dir) out.insert_or_assign("crate_dir", *e.crate_dir);
  if (!e.functions.empty()) out.insert_or_assign("functions", text_array(e.functions));
  if (!e.files.empty()) out.insert_or_assign("files", text_array(e.files));
  if (e.forced) out.insert_or_assign("forced", true);
  if (e.selection) out.insert_or_assign("selection", *e.selection);
  if (e.skipped_gate) out.insert_or_assign("skipped_gate", true);
  if (e.cases) out.insert_or_assign("cases", count_json(*e.cases));
  if (e.gate) {
    json::Object gate{{"passed", e.gate->passed},
                      {"checks_passed", e.gate->checks_passed},
                      {"checks", e.gate->checks}};
    if (!e.gate->failed.empty()) gate.insert_or_assign("failed", text_array(e.gate->failed));
    if (!e.gate->skipped.empty()) gate.insert_or_assign("skipped", text_array(e.gate->skipped));
    out.insert_or_assign("gate", std::move(gate));
  }
  if (!e.routes.empty()) out.insert_or_assign("routes", text_array(e.routes));
  if (!e.units.empty()) out.insert_or_assign("units", text_array(e.units));
  out.insert_or_assign("version", e.version);
  if (e.commit) out.insert_or_assign("commit", *e.commit);
  if (!e.notes.empty()) out.insert_or_assign("notes", text_array(e.notes));
  return out;
}

// Members with unknown names are not looked at, so they do not make a line unreadable. A repeated
// key does, since it would leave open which of its values counts.
std::optional<Entry> parse_entry_line(std::string_view line) {
  try {
    const json::Value value =
        json::parse(line, json::ParseOptions{.duplicate_keys = json::DuplicateKeys::Refuse});
    const json::Object& o = need_object(value);
    Entry e;
    e.time = need_string(required(o, "time"));
    e.command = need_string(required(o, "command"));
    e.change = need_string(required(o, "change"));
    e.version = need_string(required(o, "version"));
    // The scalar and object members accept null as absent, but lists and flags are fetched with
    // plain `find`: `"unit": null` is fine, while `"files": null` voids the line.
    if (const json::Value* v = optional_member(o, "unit")) e.unit = need_string(*v);
    if (const json::Value* v = optional_member(o, "crate")) e.crate = need_string(*v);
    if (const json::Value* v = optional_member(o, "crate_dir")) e.crate_dir = need_string(*v);
    if (const json::Value* v = o.find("functions")) e.functions = need_texts(*v);
    if (const json::Value* v = o.find("files")) e.files = need_texts(*v);
    if (const json::Value* v = o.find("forced")) e.forced = need_bool(*v);
    if (const json::Value* v = optional_member(o, "selection")) e.selection = need_string(*v);
    if (const json::Value* v = o.find("skipped_gate")) e.skipped_gate = need_bool(*v);
    if (const json::Value* v = optional_member(o, "cases")) e.cases = need_count(*v);
    if (const json::Value* v = optional_member(o, "gate")) e.gate = need_gate(*v);
    if (const json::Value* v = o.find("routes")) e.routes = need_texts(*v);
    if (const json::Value* v = o.find("units")) e.units = need_texts(*v);
    if (const json::Value* v = optional_member(o, "commit")) e.commit = need_string(*v);
    if (const json::Value* v = o.find("notes")) e.notes = need_texts(*v);
    return e;
  } catch (const NotAnEntry&) {
    return std::nullopt;
  } catch (const Error&) {
    return std::nullopt;
  }
}

json::Value log_json(const Log& log) {
  json::Array entries;
  for (const Entry& e : log.entries)
    entries.push_back(entry_json(e));
  return json::Object{{"file", display_path(log.file)},
                      {"entries", std::move(entries)},
                      {"unreadable", log.unreadable}};
}

// Throws on failure; `finish_and_append_entry` is what turns that into a warning. The steps depend
// on their order: location checks, open, checks on the opened file, lock, then the look at the
// file's end and the write.
void append_audit_entry(const std::filesystem::path& root, const Entry& entry) {
  const std::filesystem::path file = root / std::string(kAuditFile);
  const std::filesystem::path folder = file.parent_path();
  std::error_code ec;
  const std::filesystem::path canonical_root = std::filesystem::canonical(root, ec);
  const bool guard = !ec;
  // The folder is checked before it is created, because creating it through a link would already
  // make directories outside the repository. The file gets its own check afterwards, as it can be
  // a link itself inside a proper folder.
  if (guard && !resolves_inside(canonical_root, folder)) refuse_outside_link(folder);
  with_file_context(FileAction::Creating, folder,
                    [&] { std::filesystem::create_directories(folder); });
  if (guard && !resolves_inside(canonical_root, file)) refuse_outside_link(file);
  // A link to nothing would have the open create its target wherever it points.
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(file, ec)) &&
      !std::filesystem::exists(file, ec)) {
    bail("{} is a link to nothing; the audit log is written only inside the repository",
         display_path(file));
  }

  // Append mode puts each write at the current end of the file. Read access is needed as well,
  // because the last byte is read back below.
  UniqueFd fd(::open(file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (!fd) throw Error::last_os_error().add_context(file_action_message(FileAction::Opening, file));
  struct stat info;
  // Asks the open descriptor rather than the path, so the answer concerns the very file that will
  // be written. A pipe or device can be opened too, but has no end to append to.
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    throw Error("not a regular file").add_context(file_action_message(FileAction::Opening, file));
  }
  // The checks above and the open are two steps: the file actually opened must lie inside too.
  if (guard) {
    const std::optional<std::filesystem::path> opened = open_file_path(fd.get());
    if (opened && !paths::path_starts_with(*opened, canonical_root)) refuse_outside_link(file);
  }
  // The lock covers the length, the last byte and the write together, so writers that take it
  // cannot mix their lines. It lasts until the descriptor is closed, since nothing here unlocks
  // it. A signal can interrupt the wait, in which case it starts again.
  int locked;
  do {
    locked = ::flock(fd.get(), LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    throw Error::last_os_error().add_context(file_action_message(FileAction::Locking, file));
  }

  std::string buffer;
  buffer.reserve(128);
  json::append_json(buffer, entry_json(entry));
  buffer += '\n';
  // Has to be read after the lock is held, or another writer could move the end in between.
  const off_t length = ::lseek(fd.get(), 0, SEEK_END);
  if (length < 0) throw Error::last_os_error();
  if (length > 0) {
    char last = '\n';
    if (::pread(fd.get(), &last, 1, length - 1) != 1) throw Error::last_os_error();
    // An append that was cut short leaves the file without a final newline. If it ends in
    // `{"time":`, the buffer becomes a newline, the entry and a newline: the fragment stays one
    // unreadable line and the new entry stands on its own. An empty file skips this, so the log
    // does not start with a blank line.
    if (last != '\n') buffer.insert(buffer.begin(), '\n');
  }
  size_t written = 0;
  // One write may take only part of the buffer. If 120 of 300 bytes are accepted, the next call
  // passes the 180 bytes from offset 120. A result of zero is treated as a failure, since
  // repeating it could loop without end.
  while (written < buffer.size()) {
    const ssize_t n = ::write(fd.get(), buffer.data() + written, buffer.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      throw Error::last_os_error().add_context(file_action_message(FileAction::Writing, file));
    }
    written += static_cast<size_t>(n);
  }
}

// The commit is optional in an entry, so a folder without a repository, a repository without
// commits or a git that cannot be run simply leaves it out.
std::optional<std::string> head_commit(const std::filesystem::path& root) {
  process::Command git("git");
  git.args_from({"-C"}).arg(root).args_from({"rev-parse", "--verify", "--quiet", "HEAD"});
  try {
    const process::CapturedOutput out = process::run_with_capture(git, std::chrono::seconds(30));
    if (!out.status.success() || !is_valid_utf8(out.stdout)) return std::nullopt;
    const std::string_view text = trim(out.stdout);
    // Forty hex digits is the length of a SHA-1 commit id. The test is a lower bound, so the 64
    // digits of a SHA-256 repository pass too.
    if (text.size() < 40) return std::nullopt;
    for (const char c : text) {
      // The cast matters: passing a negative `char` to `isxdigit` is undefined behavior.
      if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    }
    return std::string(text);
  } catch (const Error&) {
    return std::nullopt;
  }
}

// Takes the entry by value because it overwrites time, version and commit, whatever the caller put
// there. Git runs before the append, so a slow call does not hold the log's lock. Failures of the
// append are printed and reported as false, which keeps a finished command from failing over its
// log.
bool finish_and_append_entry(const std::filesystem::path& root, Entry entry) {
  std::error_code ec;
  std::filesystem::path canonical = std::filesystem::canonical(root, ec);
  if (ec) canonical = root;
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  // A clock set before 1970 gives negative seconds; the cast alone would wrap them to a huge
  // number, so they become 0.
  entry.time = utc_timestamp(seconds < 0 ? 0 : static_cast<uint64_t>(seconds));
  entry.version = std::string(cli::kProgramVersion);
  entry.commit = head_commit(canonical);
  try {
    append_audit_entry(canonical, entry);
    return true;
  } catch (const Error& e) {
    print_err(fmt::format("warning: the audit log was not written: {}\n", e.render()));
  } catch (const std::exception& e) {
    print_err(fmt::format("warning: the audit log was not written: {}\n", e.what()));
  }
  return false;
}

// Lets a caller pass either a unit crate or a repository. A folder holding a manifest file leads
// to the root named in it; without one, or when it cannot be read, the path itself is taken as the
// root.
std::filesystem::path repo_root_of(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path / std::string(bridge::kManifestFile), ec)) return path;
  try {
    return bridge::read_unit_manifest(path).root;
  } catch (const Error&) {
    return path;
  }
}

// Throws when `path` does not exist or the log's reading is refused. Lines that do not parse are
// no error: they only raise `unreadable`.
Log read_audit_log(const std::filesystem::path& path) {
  std::error_code ec;
  // The status is taken without following links, so a link whose target is gone still counts as
  // existing here.
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
    bail("{}", file_action_message(FileAction::NoFolder, path));
  }
  std::filesystem::path root = repo_root_of(path);
  std::filesystem::path canonical = std::filesystem::canonical(root, ec);
  if (!ec) root = canonical;
  Log log;
  log.file = root / std::string(kAuditFile);
  paths::RepoTextRead read = paths::read_repo_text_file(root, std::string(kAuditFile));
  if (read.kind == paths::RepoTextRead::Kind::Refused) {
    throw Error(read.reason).add_context(file_action_message(FileAction::Reading, log.file));
  }
  const std::string text = std::move(read.text);
  for (std::string_view line : split_on(text, '\n')) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Blank lines, including the empty piece after the final newline, are neither entries nor
    // unreadable.
    if (trim(line).empty()) continue;
    if (std::optional<Entry> entry = parse_entry_line(line)) {
      log.entries.push_back(std::move(*entry));
    } else {
      ++log.unreadable;
    }
  }
  return log;
}

}  // namespace zelvane::ledgers
