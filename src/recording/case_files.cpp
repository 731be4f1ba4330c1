#include "recording/case_files.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "base/unique_fd.h"
#include "json/read.h"
#include "paths/crate_folder.h"
#include "paths/file_io.h"
#include "recording/case_scan.h"
#include "recording/recorded_from.h"

namespace zelvane::recording {

namespace fs = std::filesystem;

fs::path cases_path(const fs::path& crate_dir) {
  return paths::CrateLayout(crate_dir).cases();
}

fs::path work_dir(const fs::path& crate_dir) {
  paths::refuse_links_leaving_crate(crate_dir, kWorkDir);
  return paths::CrateLayout(crate_dir).work_dir();
}

fs::path dropped_path(const fs::path& crate_dir) {
  return work_dir(crate_dir) / kDroppedFile;
}

fs::path timed_out_path(const fs::path& crate_dir) {
  return work_dir(crate_dir) / kTimedOutFile;
}

std::vector<fs::path> recording_files(const fs::path& crate_dir) {
  return {cases_path(crate_dir), timed_out_path(crate_dir), dropped_path(crate_dir)};
}

RecordedCase recorded_case_from_value(const json::Value& line) {
  if (!line.is_object()) bail("invalid type: {}, expected a recorded case", json::describe(line));
  const auto member = [&](std::string_view key) -> std::optional<json::Value> {
    if (const json::Value* found = line.find(key)) return *found;
    return std::nullopt;
  };
  RecordedCase recorded;
  recorded.fn = member("fn");
  recorded.args = member("args");
  recorded.kwargs = member("kwargs");
  recorded.ok = member("ok");
  recorded.error = member("error");
  recorded.error_type = member("error_type");
  recorded.panic = member("panic");
  const json::Value* post = line.find("post");
  recorded.post = post != nullptr && post->is_bool() && post->as_bool();
  recorded.args_after = member("args_after");
  recorded.kwargs_after = member("kwargs_after");
  recorded.stdout_text = member("stdout");
  recorded.output = member("output");
  recorded.class_name = member("class");
  recorded.ctor = member("ctor");
  recorded.calls = member("calls");
  recorded.results = member("results");
  return recorded;
}

std::vector<json::Value> read_case_values(std::string_view text) {
  std::vector<json::Value> values;
  for (json::Line& line : json::parse_lines(text))
    values.push_back(std::move(line.value));
  return values;
}

std::uint64_t count_nonblank_lines(std::string_view text) {
  std::uint64_t count = 0;
  for (const std::string_view line : split_on(text, '\n'))
    if (!trim(line).empty()) ++count;
  return count;
}

std::optional<std::string> read_previous_cases(const fs::path& cases_file) {
  return paths::try_read_file(cases_file);
}

namespace {

// Removes the file `name` of `work`, whatever happens.
void remove_quietly(const paths::CrateFolder& work, const std::string& name) noexcept {
  try {
    work.remove_file(name);
  } catch (const Error&) {
    // left behind; a later run replaces it
  }
}

// The process id written as `digits` when that process is no longer running: not this one, not
// one that runs, not one that cannot be signalled for want of permission (it runs too).
std::optional<long> gone_process(std::string_view digits) {
  if (digits.empty() || digits.size() > 10) return std::nullopt;
  long pid = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    pid = pid * 10 + (c - '0');
  }
  if (pid <= 0 || pid > 1'000'000'000 || pid == ::getpid()) return std::nullopt;
  if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) return std::nullopt;
  return pid;
}

// Whether `name` is a scratch file of a record run that is no longer running:
// "coverage-sources-<pid>-<n>.json", or "recording.jsonl.zelvane.<pid>.<n>.tmp" (the temporary
// file of a write that was cut short).
bool left_by_gone_record(std::string_view name) {
  const auto digits = [](std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  const auto owner_of = [&](std::string_view prefix, char separator, std::string_view suffix) {
    if (!name.starts_with(prefix) || !name.ends_with(suffix) ||
        name.size() < prefix.size() + suffix.size())
      return false;
    const std::string_view middle =
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    const std::size_t split = middle.find(separator);
    if (split == std::string_view::npos || !digits(middle.substr(split + 1))) return false;
    return gone_process(middle.substr(0, split)).has_value();
  };
  return owner_of("coverage-sources-", '-', ".json") ||
         owner_of("recording.jsonl.zelvane.", '.', ".tmp");
}

}  // namespace

std::size_t remove_interrupted_leftovers(const fs::path& crate_dir) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(paths::CrateLayout(crate_dir).work_dir(), ec))) return 0;
  const paths::CrateFolder work(crate_dir, kWorkDir);
  std::vector<std::string> left;
  for (fs::directory_iterator it(work.path(), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind_error;
    if (!it->is_regular_file(kind_error) || it->is_symlink(kind_error)) continue;
    const std::string name = it->path().filename().string();
    if (left_by_gone_record(name)) left.push_back(name);
  }
  std::size_t removed = 0;
  for (const std::string& name : left) {
    try {
      work.remove_file(name);
      ++removed;
    } catch (const Error&) {
      // left behind; the next record tries again
    }
  }
  return removed;
}

std::vector<long> restore_interrupted_recording(const fs::path& crate_dir) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(paths::CrateLayout(crate_dir).work_dir(), ec)))
    return {};
  const paths::CrateFolder work(crate_dir, kWorkDir);
  std::vector<fs::path> originals = recording_files(crate_dir);
  originals.push_back(crate_dir / kRecordedFromFile);
  // The saved files of runs that ended without putting them back or removing them: named
  // "previous-<pid>-<file>" by a process that is no longer running.
  std::map<long, std::vector<std::pair<std::string, fs::path>>> interrupted;
  for (fs::directory_iterator it(work.path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with("previous-")) continue;
    const std::string_view rest = std::string_view(name).substr(9);
    const size_t dash = rest.find('-');
    if (dash == std::string_view::npos) continue;
    const std::optional<long> gone = gone_process(rest.substr(0, dash));
    if (!gone) continue;
    const long pid = *gone;
    const std::string_view own = rest.substr(dash + 1);
    for (const fs::path& original : originals)
      if (original.filename() == own) interrupted[pid].emplace_back(name, original);
  }
  std::vector<long> restored;
  for (const auto& [pid, saved] : interrupted) {
    // The run had cleared the lists before it started: one it saved nothing of was absent then,
    // and what stands there now is the unfinished run's.
    for (const std::string_view list : {kTimedOutFile, kDroppedFile}) {
      const bool kept = std::any_of(saved.begin(), saved.end(), [&](const auto& file) {
        return file.second.filename() == list;
      });
      if (!kept) remove_quietly(work, std::string(list));
    }
    for (const auto& [name, original] : saved) {
      const bool in_work = original.parent_path() == work.path();
      // Renaming a hard link over the same file leaves both names: the saved one goes after.
      if (::renameat(work.fd(), name.c_str(), in_work ? work.fd() : AT_FDCWD,
                     in_work ? original.filename().c_str() : original.c_str()) != 0 &&
          errno != ENOENT)
        continue;
      remove_quietly(work, name);
    }
    restored.push_back(pid);
  }
  return restored;
}

PreviousRecording::PreviousRecording(const fs::path& crate_dir) {
  work_.emplace(crate_dir, kWorkDir);
  const paths::CrateFolder& work = *work_;
  struct Saved {
    const paths::CrateFolder& work;
    std::vector<process::SavedFile>& files;
    bool done = false;
    ~Saved() {
      if (!done)
        for (const process::SavedFile& file : files)
          if (file.saved) remove_quietly(work, file.saved->filename());
    }
  } saved{work, files_};
  // recorded-from.json describes the recording beside it, so it is kept and put back with it;
  // unlike the lists it stays in place for the run, which leaves it as it is without a
  // fingerprint.
  std::vector<fs::path> originals = recording_files(crate_dir);
  originals.push_back(crate_dir / kRecordedFromFile);
  for (const fs::path& original : originals) {
    process::SavedFile file{original, std::nullopt};
    std::error_code ec;
    if (fs::exists(fs::symlink_status(original, ec))) {
      const std::string name =
          fmt::format("previous-{}-{}", ::getpid(), original.filename().string());
      remove_quietly(work, name);
      if (::linkat(AT_FDCWD, original.c_str(), work.fd(), name.c_str(), 0) != 0)
        work.copy_in(original, name);
      file.saved = work.path() / name;
    }
    files_.push_back(std::move(file));
  }
  listed_.emplace(files_);
  saved.done = true;
  remove_quietly(work, std::string(kTimedOutFile));
  remove_quietly(work, std::string(kDroppedFile));
}

std::optional<fs::path> PreviousRecording::saved(const fs::path& original) const {
  for (const process::SavedFile& file : files_)
    if (file.original == original) return file.saved;
  return std::nullopt;
}

PreviousRecording::~PreviousRecording() {
  if (listed_) put_back();
}

void PreviousRecording::put_back() {
  const paths::CrateFolder& work = *work_;
  for (const process::SavedFile& file : files_) {
    // The lists go back into the folder held open; the files beside the crate's manifest by path.
    const bool in_work = file.original.parent_path() == work.path();
    const std::string own_name = file.original.filename();
    if (file.saved) {
      const std::string name = file.saved->filename();
      // Renaming a hard link over the same file leaves both names: the saved one goes after.
      ::renameat(work.fd(), name.c_str(), in_work ? work.fd() : AT_FDCWD,
                 in_work ? own_name.c_str() : file.original.c_str());
      remove_quietly(work, name);
    } else if (in_work) {
      remove_quietly(work, own_name);
    } else {
      std::error_code ignored;
      fs::remove(file.original, ignored);
    }
  }
  listed_.reset();
}

void PreviousRecording::keep_new() {
  if (!listed_) return;
  // Under the lists' lock: a signal between unlisting and removing would leave the saved copies.
  // Each file is removed on a thread of its own, the first on this one: removing a large saved
  // recording frees its blocks, and the others need not wait for that. A thread that cannot be
  // started leaves its file to be removed here.
  listed_->dismiss([&] {
    std::vector<std::jthread> removals;
    std::vector<std::string> here;
    for (const process::SavedFile& file : files_) {
      if (!file.saved) continue;
      std::string name = file.saved->filename();
      if (here.empty()) {
        here.push_back(std::move(name));
        continue;
      }
      try {
        removals.emplace_back([this, name] { remove_quietly(*work_, name); });
      } catch (const std::system_error&) {
        here.push_back(std::move(name));
      }
    }
    for (const std::string& name : here)
      remove_quietly(*work_, name);
  });
  listed_.reset();
}

namespace {

// Whether `cases_file` is a regular file that opens for reading and is no longer than the longest
// line allowed, so that it cannot hold a longer one; false leaves the answer to a full scan.
bool opens_within_line_limit(const fs::path& cases_file) {
  int raw;
  do {
    raw = ::open(cases_file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) return false;
  const UniqueFd fd(raw);
  struct stat info {};
  return ::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) &&
         static_cast<std::uint64_t>(info.st_size) <= kMaxCaseLineBytes;
}

}  // namespace

void check_recording_file(const fs::path& cases_file) {
  // Only a file large enough to hold a line past the limit is read through.
  if (opens_within_line_limit(cases_file)) return;
  scan_recording_file(cases_file, {});
}

std::uint64_t count_timed_out(const fs::path& work) {
  const std::optional<std::string> text = paths::try_read_file(work / kTimedOutFile);
  if (!text) return 0;
  try {
    const json::Value value = json::parse(*text);
    return value.is_array() ? value.as_array().size() : 0;
  } catch (const Error&) {
    return 0;
  }
}

TimedOutCounts count_timed_out_kinds(const fs::path& work) {
  TimedOutCounts counts;
  const std::optional<std::string> text = paths::try_read_file(work / kTimedOutFile);
  if (!text) return counts;
  try {
    const json::Value value = json::parse(*text);
    if (!value.is_array()) return counts;
    for (const json::Value& input : value.as_array()) {
      const json::Value* mark = input.is_object() ? input.find("too_large") : nullptr;
      ++(mark != nullptr && mark->is_bool() && mark->as_bool() ? counts.too_large
                                                               : counts.ran_long);
    }
  } catch (const Error&) {
    return {};
  }
  return counts;
}

}  // namespace zelvane::recording
