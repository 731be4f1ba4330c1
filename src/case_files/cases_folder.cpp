/*
 * Locates the cases folder of a repository and maintains its configuration, index, case digests,
 * snapshots and ignore files. JSON files, case files and single side files are read through a
 * guarded read that refuses links out of the folder, and JSON is written by atomic replacement. A
 * snapshot takes two calls: one copies into a pending folder beside the target, the next swaps
 * that folder in, and a stage destroyed in between removes its copy. Listings and digests treat
 * what they cannot read as absent or empty, while writing the JSON and ignore files throws on
 * failure.
 */
#include "case_files/cases_folder.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <span>
#include <system_error>

#include "base/error.h"
#include "base/hash.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "case_files/app_cases_json.h"
#include "case_files/fresh_files.h"
#include "harness/common/utilities.h"
#include "paths/atomic_write.h"
#include "paths/canonical.h"
#include "paths/file_io.h"
#include "paths/guarded_read.h"
#include "toml/document.h"

namespace zelvane::app_record {
namespace fs = std::filesystem;

namespace {

// The order is part of the digest: pieces are hashed in this sequence, so moving or renaming an
// entry changes the digest of cases that have the part. Callers that build a digest through
// CaseDigest must add their parts in the same order to get an equal result.
constexpr std::array<std::string_view, 9> kDigestParts = {
    "toml", "stdin", "stdout", "stderr", "removed", "effects", "body", "in", "out"};

// The leading slash ties each pattern to the folder that holds the `.gitignore`; the first line
// makes the file ignore itself.
constexpr std::array<std::string_view, 3> kRecordGitignoreLines = {
    "/.gitignore", "/app-record.lock", "/.gitignore.zelvane.[0-9]*.[0-9]*.tmp"};

// The bytes of `cases_dir/relative`, read so that a link cannot lead the read out of the cases
// folder; nothing when the file is absent, refused or unreadable.
std::optional<std::string> read_inside(const fs::path& cases_dir, const fs::path& relative) {
  paths::RepoFileRead read = paths::read_repo_file_guarded(cases_dir, relative);
  if (read.kind != paths::RepoFileRead::Kind::Bytes) return std::nullopt;
  return std::move(read.bytes);
}

// The text of the JSON file `name` of `cases_dir`: nothing when its metadata cannot be read,
// "reading {}" over the cause when it cannot be read or a link leads out of the folder.
std::optional<std::string> read_json_file(const fs::path& cases_dir, std::string_view name) {
  const fs::path path = cases_dir / name;
  std::error_code ec;
  if (!fs::exists(path, ec)) return std::nullopt;
  paths::RepoFileRead read = paths::read_repo_file_guarded(cases_dir, name);
  if (read.kind == paths::RepoFileRead::Kind::Bytes) return std::move(read.bytes);
  // Every kind other than Bytes and Refused gets the same message, as could happen when the file
  // goes away between the check above and this read.
  Error error(read.kind == paths::RepoFileRead::Kind::Refused ? read.reason
                                                              : "no such file or folder");
  throw error.add_context(file_action_message(FileAction::Reading, path));
}

// Creates the parent folder first, so that the first write into a repository without a cases
// folder works. A failure of either step carries the path.
void write_json_file(const fs::path& path, std::string_view text) {
  with_file_context(FileAction::Writing, path, [&] {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) throw Error::from_code(ec);
    paths::write_file_atomically(path, text);
  });
}

// Puts the length before both the label and the content, so that different splits cannot feed the
// same bytes: label "in" with content "a" hashes differently from label "i" with content "na".
void feed_piece(Sha256& hash, std::string_view label, std::string_view content) {
  const auto feed_length = [&](std::uint64_t length) {
    std::array<char, 8> bytes{};
    // Taking the bytes by shifts, lowest first, gives the same digest whatever the machine's byte
    // order: 300 becomes 0x2c, 0x01 and six zero bytes.
    for (std::size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<char>((length >> (8 * i)) & 0xff);
    hash.update(std::string_view(bytes.data(), bytes.size()));
  };
  feed_length(label.size());
  hash.update(label);
  feed_length(content.size());
  hash.update(content);
}

// The snapshots of the fresh paths are part of the recording: a clone replays on them.
constexpr std::array<std::string_view, 4> kSnapshotGitignoreLines = {
    "!/files/", "!/files/**", "!/http/files/", "!/http/files/**"};

std::string lines_text(std::span<const std::string_view> lines) {
  std::string text;
  for (const std::string_view line : lines) {
    text += line;
    text += '\n';
  }
  return text;
}

// Creates the `.gitignore` at `path` with `lines`, or appends those it lacks.
void ensure_gitignore_lines(const fs::path& path, std::span<const std::string_view> lines) {
  {
    // O_EXCL makes the test for an existing file and the creation one step, so a file that another
    // process creates meanwhile is not overwritten. A link at `path` also fails with EEXIST and is
    // refused further down.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (fd) {
      const std::string text = lines_text(lines);
      std::string_view rest = text;
      // A write may take only part of the text or be interrupted by a signal, so it goes on from
      // what is left.
      while (!rest.empty()) {
        const ssize_t written = ::write(fd.get(), rest.data(), rest.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0)
          throw Error::last_os_error().add_context(file_action_message(FileAction::Writing, path));
        rest.remove_prefix(static_cast<std::size_t>(written));
      }
      return;
    }
    // Only an existing entry leads on to the appending below. A missing parent folder ends here,
    // as this function creates none.
    if (errno != EEXIST)
      throw Error::last_os_error().add_context(file_action_message(FileAction::Creating, path));
  }
  std::error_code ec;
  // The status is that of the entry itself, not of what a link points to; otherwise a link would
  // pass as a regular file and be replaced by the write below.
  const fs::file_status status = fs::symlink_status(path, ec);
  if (ec) throw Error::from_code(ec);
  if (fs::is_directory(status) || fs::is_symlink(status))
    bail("{} must be a regular file", display_path(path));
  std::string text = paths::read_file_bytes(path);
  const std::vector<std::string_view> present = harness::text_lines(text);
  std::string added;
  for (const std::string_view line : lines) {
    // Whole lines are compared, so "/app-record.lock.bak" does not stand in for
    // "/app-record.lock".
    if (std::ranges::find(present, line) != present.end()) continue;
    added += line;
    added += '\n';
  }
  if (added.empty()) return;
  // Without this the first added line would join an unfinished last one: "mine" would turn into
  // "mine/.gitignore", losing both patterns.
  if (!text.empty() && !text.ends_with('\n')) text += '\n';
  text += added;
  paths::write_file_atomically(path, text);
}

}  // namespace

// A test that fails with an error counts as "no", so an unreadable `spec/cases` selects the other
// folder. When both folders are there, `rust/app-cases` wins.
bool uses_spec_cases(const fs::path& root) {
  std::error_code ec;
  return fs::is_regular_file(root / "spec" / "cases" / kConfigFileName, ec) &&
         !fs::is_directory(root / "rust" / "app-cases", ec);
}

fs::path app_cases_dir(const fs::path& root) {
  return uses_spec_cases(root) ? root / "spec" / "cases" : root / "rust" / "app-cases";
}

// An empty result means there is no configuration yet; one that exists but does not parse throws,
// so callers can tell the two apart.
std::optional<model::Config> read_app_config(const fs::path& root) {
  const fs::path cases_dir = app_cases_dir(root);
  const std::optional<std::string> text = read_json_file(cases_dir, kConfigFileName);
  if (!text) return std::nullopt;
  return with_file_context(FileAction::Parsing, cases_dir / kConfigFileName,
                           [&] { return parse_config(*text); });
}

void write_app_config(const fs::path& cases_dir, const model::Config& config) {
  write_json_file(cases_dir / kConfigFileName, pretty_file_text(config_json(config)));
}

std::optional<model::CaseMeta> read_cases_index(const fs::path& cases_dir) {
  const std::optional<std::string> text = read_json_file(cases_dir, kIndexFileName);
  if (!text) return std::nullopt;
  return with_context([&] { return parse_case_meta(*text); },
                      [&] {
                        return fmt::format("parsing {}: record again with `zelvane app record`",
                                           display_path(cases_dir / kIndexFileName));
                      });
}

// The index is taken by value so that its schema can be overwritten without touching the caller's
// copy.
void write_cases_index(model::CaseMeta index, const fs::path& cases_dir) {
  index.schema = model::kCasesIndexSchema;
  write_json_file(cases_dir / kIndexFileName, pretty_file_text(case_meta_json(index)));
}

// Uses the same framing as `case_digest`, which is what makes the two digests comparable.
void CaseDigest::add(std::string_view label, std::string_view content) {
  feed_piece(hash_, label, content);
}

std::string CaseDigest::finish() {
  return hash_.finish_hex();
}

// A part that is a file gives one piece, a part that is a folder one piece for each listed file,
// and an absent part none. An empty `stderr` file and a missing one therefore give different
// digests.
std::string case_digest(const fs::path& cases_dir, std::string_view name) {
  Sha256 hash;
  std::error_code ec;
  for (const std::string_view part : kDigestParts) {
    const std::string file_name = fmt::format("{}.{}", name, part);
    const fs::path q = cases_dir / file_name;
    if (fs::is_regular_file(q, ec)) {
      // A refused or unreadable file still feeds its label with empty content, so it differs from
      // an absent one.
      feed_piece(hash, part, read_inside(cases_dir, file_name).value_or(""));
    } else if (fs::is_directory(q, ec) && paths::stays_inside_repo(cases_dir, file_name)) {
      // The listing is sorted, so the order in which the file system returns entries does not
      // reach the digest.
      for (const fs::path& file : list_files_sorted(q)) {
        // Labels are relative to the part's folder, so the digest does not depend on where the
        // repository lies: `c.in/a/b.txt` is labelled "in/a/b.txt".
        std::string relative = display_path(file.lexically_relative(q));
        std::ranges::replace(relative, '\\', '/');
        feed_piece(hash, fmt::format("{}/{}", part, relative),
                   paths::try_read_file(file).value_or(""));
      }
    }
  }
  return hash.finish_hex();
}

// Walks with an explicit stack instead of recursion. The order of the walk does not matter, since
// the result is sorted at the end.
std::vector<fs::path> list_files_sorted(const fs::path& folder) {
  std::vector<fs::path> files;
  std::vector<fs::path> stack{folder};
  while (!stack.empty()) {
    const fs::path current = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    fs::directory_iterator it(current, ec);
    if (ec) continue;
    // An error while advancing turns the iterator into the end iterator, so the rest of that
    // folder is left out and the walk goes on with the next.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      std::error_code entry_ec;
      const fs::file_status status = it->symlink_status(entry_ec);
      // Skipping links keeps the walk inside `folder` and stops a link to a parent from making it
      // endless.
      if (entry_ec || fs::is_symlink(status)) continue;
      if (fs::is_directory(status)) {
        stack.push_back(it->path());
      } else {
        files.push_back(it->path());
      }
    }
  }
  std::ranges::sort(files);
  return files;
}

// A moved-from optional still holds a value, so the exchange empties it; otherwise the destructor
// of `other` would delete the folder this stage now owns.
FreshFilesStage::FreshFilesStage(FreshFilesStage&& other) noexcept
    : target_(std::move(other.target_)), pending_(std::exchange(other.pending_, std::nullopt)) {}

// Removal errors are dropped, since a destructor must not throw.
FreshFilesStage::~FreshFilesStage() {
  if (!pending_) return;
  std::error_code ec;
  fs::remove_all(*pending_, ec);
}

FreshFilesStage stage_fresh_files(const fs::path& root, const std::vector<std::string>& fresh,
                                  const fs::path& target) {
  if (fresh.empty()) return FreshFilesStage(target, std::nullopt);
  fs::path pending = target;
  // `+=` extends the name without a separator: `cases/files` becomes `cases/files.pending`, a
  // sibling of the target, so that the commit can be a plain rename.
  pending += ".pending";
  // Constructed first, so that a failed copy leaves no pending folder behind.
  FreshFilesStage stage(target, pending);
  fresh_copies(root, fresh, pending);
  return stage;
}

void commit_fresh_files(FreshFilesStage& stage) {
  if (!stage.pending_) return;
  // From here the stage no longer owns the folder and its destructor does nothing, so the code
  // below must move the folder or remove it.
  const fs::path pending = *std::exchange(stage.pending_, std::nullopt);
  const fs::path& target = stage.target_;
  fs::path old = target;
  old += ".old";
  std::error_code ec;
  // An `.old` folder left by an interrupted commit would make the next rename fail, as a folder
  // that is not empty cannot be renamed over.
  fs::remove_all(old, ec);
  std::error_code moved_aside;
  // This fails on a first commit, when there is no target yet. The result is kept only to know
  // whether there is something to put back.
  fs::rename(target, old, moved_aside);
  std::error_code placed;
  // If an earlier snapshot could not be moved aside and is not empty, this rename fails too, so
  // that problem is reported here.
  fs::rename(pending, target, placed);
  if (placed) {
    if (!moved_aside) fs::rename(old, target, ec);
    fs::remove_all(pending, ec);
    throw Error::from_code(placed).add_context(file_action_message(FileAction::Replacing, target));
  }
  fs::remove_all(old, ec);
}

void ensure_record_gitignore(const fs::path& path) {
  ensure_gitignore_lines(path, kRecordGitignoreLines);
}

void ensure_snapshot_gitignore(const fs::path& cases_dir) {
  ensure_gitignore_lines(cases_dir / ".gitignore", kSnapshotGitignoreLines);
}

fs::path checked_fresh_snapshot(const fs::path& files, const std::vector<std::string>& fresh) {
  if (!fs::is_directory(files))
    bail("no {}: record again to snapshot the fresh files", display_path(files));
  for (const std::string& path : fresh) {
    // A path with a final "/" has its contents copied straight into the snapshot, so no entry of
    // its own name is there to look for.
    if (path.empty() || path.ends_with('/')) continue;
    std::error_code ec;
    const fs::path copy = files / fs::path(path);
    // Looks at the entry itself, so a link whose target is missing still counts as present.
    if (!fs::exists(fs::symlink_status(copy, ec)))
      bail(
          "no {}: the snapshot of the `--fresh` path `{}` is missing, so the runs would start "
          "without it (an ignore rule that kept it out of the repository does this); record "
          "again to snapshot the fresh files, and commit the cases folder with its own "
          "`.gitignore`, which keeps the snapshot in",
          display_path(copy), path);
  }
  return files;
}

bool cases_dir_has_extension(const fs::path& root, std::string_view extension) {
  std::error_code ec;
  fs::directory_iterator it(app_cases_dir(root), ec);
  if (ec) return false;
  // `extension()` includes the dot and only the last suffix: "a.b.json" gives ".json".
  const std::string wanted = fmt::format(".{}", extension);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (it->path().extension() == wanted) return true;
  }
  return false;
}

std::vector<fs::path> list_case_files(const fs::path& cases_dir) {
  std::vector<fs::path> files;
  std::error_code ec;
  fs::directory_iterator it(cases_dir, ec);
  if (ec) return files;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code entry_ec;
    // This test follows links, unlike the one in `list_files_sorted`, so a linked case file is
    // listed and a folder named `x.toml` is not.
    if (it->path().extension() == ".toml" && it->is_regular_file(entry_ec))
      files.push_back(it->path());
  }
  std::ranges::sort(files);
  return files;
}

std::set<fs::path> other_case_bases(const fs::path& cases_dir, const std::set<std::string>& skip) {
  std::set<fs::path> bases;
  for (const fs::path& file : list_case_files(cases_dir)) {
    const std::string stem = file.stem().string();
    if (!is_valid_utf8(stem) || skip.contains(stem)) continue;
    const std::optional<std::string> text = read_inside(cases_dir, file.filename());
    if (!text) continue;
    try {
      const toml::Document document = toml::Document::parse(*text);
      const toml::Value* base = document.value({"fs", "base"});
      if (base == nullptr || base->as_string() == nullptr) continue;
      // An absolute base replaces the cases folder in the join, so "/data/in" stays "/data/in".
      const fs::path joined = cases_dir / *base->as_string();
      bases.insert(joined);
      std::error_code ec;
      // Fails when the folder does not exist, leaving only the joined form. Holding both forms
      // lets a caller match the folder by its written path or by the one behind a link.
      const fs::path canonical = fs::canonical(joined, ec);
      if (!ec) bases.insert(canonical);
    } catch (const Error&) {
      // A case file that is not TOML names no base here; its reader refuses it.
    }
  }
  return bases;
}

// A case whose file status cannot be read is dropped like one whose file is missing.
void drop_missing_index_entries(std::map<std::string, model::CaseEntry>& cases,
                                const fs::path& cases_dir) {
  std::erase_if(cases, [&](const auto& entry) {
    std::error_code ec;
    return !fs::is_regular_file(cases_dir / fmt::format("{}.toml", entry.first), ec);
  });
}

}  // namespace zelvane::app_record
