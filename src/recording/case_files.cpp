#include "recording/case_files.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/error.h"
#include "base/text.h"
#include "base/unique_fd.h"
#include "json/read.h"
#include "paths/crate_folder.h"
#include "paths/file_io.h"

namespace zelvane::recording {

namespace fs = std::filesystem;

fs::path cases_path(const fs::path& crate_dir) {
  return crate_dir / kCasesFile;
}

fs::path work_dir(const fs::path& crate_dir) {
  paths::refuse_links_leaving_crate(crate_dir, kWorkDir);
  return crate_dir / kWorkDir;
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

PreviousRecording::PreviousRecording(const fs::path& crate_dir) {
  const fs::path work = work_dir(crate_dir);
  with_file_context(FileAction::Creating, work, [&] { fs::create_directories(work); });
  struct Saved {
    std::vector<process::SavedFile>& files;
    bool done = false;
    ~Saved() {
      std::error_code ignored;
      if (!done)
        for (const process::SavedFile& file : files)
          if (file.saved) fs::remove(*file.saved, ignored);
    }
  } saved{files_};
  for (const fs::path& original : recording_files(crate_dir)) {
    process::SavedFile file{original, std::nullopt};
    std::error_code ec;
    if (fs::exists(fs::symlink_status(original, ec))) {
      const fs::path copy =
          work / fmt::format("previous-{}-{}", ::getpid(), original.filename().string());
      std::error_code ignored;
      fs::remove(copy, ignored);
      fs::create_hard_link(original, copy, ec);
      if (ec) {
        with_file_context(FileAction::Writing, copy, [&] {
          fs::copy_file(original, copy, fs::copy_options::overwrite_existing);
        });
      }
      file.saved = copy;
    }
    files_.push_back(std::move(file));
  }
  listed_.emplace(files_);
  saved.done = true;
  std::error_code ignored;
  fs::remove(timed_out_path(crate_dir), ignored);
  fs::remove(dropped_path(crate_dir), ignored);
}

PreviousRecording::~PreviousRecording() {
  if (listed_) put_back();
}

void PreviousRecording::put_back() {
  std::error_code ignored;
  for (const process::SavedFile& file : files_) {
    if (file.saved) {
      // Renaming a hard link over the same file leaves both names: the saved one goes after.
      fs::rename(*file.saved, file.original, ignored);
      fs::remove(*file.saved, ignored);
    } else {
      fs::remove(file.original, ignored);
    }
  }
  listed_.reset();
}

void PreviousRecording::keep_new() {
  listed_.reset();
  std::error_code ignored;
  for (const process::SavedFile& file : files_)
    if (file.saved) fs::remove(*file.saved, ignored);
}

void check_recording_file(const fs::path& cases_file) {
  const auto refuse_irregular = [&] {
    bail(
        "{} is not a regular file, so it is not read as a recording; replace it with the file "
        "`zelvane record` writes",
        cases_file.string());
  };
  struct stat info {};
  if (::stat(cases_file.c_str(), &info) != 0) {
    if (errno == ENOENT) return;
    throw Error::last_os_error().add_context(fmt::format("reading {}", cases_file.string()));
  }
  if (!S_ISREG(info.st_mode)) refuse_irregular();
  // Opened without blocking, so that a file swapped for a FIFO since the check cannot hang here.
  int raw;
  do {
    raw = ::open(cases_file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0)
    throw Error::last_os_error().add_context(fmt::format("reading {}", cases_file.string()));
  const UniqueFd fd(raw);
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) refuse_irregular();
  std::vector<char> block(std::size_t{1} << 20);
  std::uint64_t line = 1;
  std::uint64_t length = 0;
  for (;;) {
    const ssize_t got = ::read(fd.get(), block.data(), block.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      throw Error::last_os_error().add_context(fmt::format("reading {}", cases_file.string()));
    }
    if (got == 0) return;
    const char* at = block.data();
    const char* const end = at + got;
    while (at < end) {
      const void* found = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
      const char* stop = found != nullptr ? static_cast<const char*>(found) : end;
      length += static_cast<std::uint64_t>(stop - at);
      if (length > kMaxCaseLineBytes)
        bail(
            "line {} of {} is longer than {} MiB, the most one recorded case may take; record "
            "the unit again, or remove that case",
            line, cases_file.string(), kMaxCaseLineBytes >> 20);
      if (found == nullptr) break;
      ++line;
      length = 0;
      at = stop + 1;
    }
  }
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

}  // namespace zelvane::recording
