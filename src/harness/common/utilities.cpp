#include "harness/common/utilities.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

#include "base/error.h"
#include "base/scratch.h"
#include "base/text.h"
#include "base/utf8.h"
#include "codegen/common/naming.h"
#include "json/read.h"
#include "paths/atomic_write.h"
#include "paths/guarded_read.h"
#include "process/live_children.h"

namespace zelvane::harness {

void force_original_mode(process::Command& command, const model::Manifest& manifest) {
  command.set_env(codegen::unit_switch_variable(manifest.crate_name), "original");
}

std::vector<std::filesystem::path> python_module_candidates(const std::filesystem::path& base,
                                                            std::string_view name) {
  std::filesystem::path module = base;
  bool any = false;
  for (const std::string_view segment : split_on(name, '.')) {
    if (segment.empty()) continue;
    module /= segment;
    any = true;
  }
  if (!any) return {};
  std::filesystem::path file = module;
  file += ".py";
  return {std::move(file), module / "__init__.py"};
}

void copy_file_stamped(const std::filesystem::path& source,
                       const std::filesystem::path& destination, FileTime mtime) {
  std::filesystem::path temporary = destination;
  temporary.replace_extension(fmt::format("tmp-{}", ::getpid()));
  try {
    with_file_context(FileAction::Copying, source, [&] {
      std::filesystem::copy_file(source, temporary,
                                 std::filesystem::copy_options::overwrite_existing);
    });
  } catch (const Error&) {
    // A copy that stopped half-way leaves nothing behind.
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw;
  }
  const struct timespec times[2] = {
      {.tv_sec = 0, .tv_nsec = UTIME_OMIT},
      {.tv_sec = static_cast<time_t>(mtime.seconds),
       .tv_nsec = static_cast<long>(mtime.nanoseconds)},
  };
  // The time is a hint for staleness checks; a file system that refuses it still gets the file.
  (void)::utimensat(AT_FDCWD, temporary.c_str(), times, 0);
  with_file_context(FileAction::Replacing, destination,
                    [&] { std::filesystem::rename(temporary, destination); });
}

std::string stdout_last_word(process::CapturedOutput&& output) {
  const std::string text = utf8_lossy(output.stdout);
  std::string().swap(output.stdout);
  std::string().swap(output.stderr);
  const std::string_view trimmed = trim(text);
  const size_t space = trimmed.rfind(' ');
  return std::string(space == std::string_view::npos ? trimmed : trimmed.substr(space + 1));
}

std::string found_version_suffix(std::string_view found) {
  return fmt::format(" (found {})", found);
}

namespace {

// Names the scratch files' temporaries of this process, apart from the atomic writer's.
std::atomic<std::uint64_t> scratch_counter{0};

}  // namespace

ListedScratchDir::ListedScratchDir(std::string_view label)
    : listed_([&] { return make_app_temp_dir(label); }) {}

ListedScratchDir::~ListedScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(listed_.path(), ignored);
}

void write_scratch_file(const std::filesystem::path& path, std::string_view bytes) {
  const std::filesystem::path temporary = paths::temporary_path_for(
      path, (std::uint64_t{1} << 63) | scratch_counter.fetch_add(1, std::memory_order_relaxed));
  int fd = -1;
  const process::ListedTemporaryFile listed(temporary, [&] {
    ::unlink(temporary.c_str());
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) throw Error::last_os_error();
  });
  try {
    std::string_view rest = bytes;
    while (!rest.empty()) {
      const ssize_t written = ::write(fd, rest.data(), rest.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        throw Error::last_os_error();
      }
      rest.remove_prefix(static_cast<std::size_t>(written));
    }
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0 && errno != EINTR) throw Error::last_os_error();
    if (::rename(temporary.c_str(), path.c_str()) != 0) throw Error::last_os_error();
  } catch (...) {
    if (fd >= 0) ::close(fd);
    ::unlink(temporary.c_str());
    throw;
  }
}

void hash_file_stamp(Sha256& hash, const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    hash.update(fmt::format("{}\nabsent\n", path.string()));
    return;
  }
  hash.update(fmt::format("{}\n{} {} {}.{} {} {}\n", path.string(), info.st_mode, info.st_size,
                          info.st_mtim.tv_sec, info.st_mtim.tv_nsec, info.st_dev, info.st_ino));
}

std::optional<std::string> kept_answer(const std::filesystem::path& stored,
                                       const std::optional<std::string>& stamp,
                                       const std::function<std::optional<std::string>()>& ask) {
  if (stamp) {
    const std::optional<std::string> text =
        paths::read_regular_file(stored, paths::FinalLink::Refuse);
    if (text && text->starts_with(*stamp + "\n")) return text->substr(stamp->size() + 1);
  }
  std::optional<std::string> answer = ask();
  if (stamp && answer) {
    try {
      write_scratch_file(stored, *stamp + "\n" + *answer);
    } catch (const Error&) {
      // Not kept: the next call asks again.
    }
  }
  return answer;
}

void write_file_if_changed(const std::filesystem::path& path, std::string_view bytes) {
  if (paths::read_regular_file(path, paths::FinalLink::Follow) == bytes) return;
  paths::write_file_atomically(path, bytes);
}

std::optional<std::string> read_text_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(text).str();
}

std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string path_line_label(const std::filesystem::path& path, uint64_t line) {
  return fmt::format("{}:{}", display_path(path), line);
}

const Regex& ruby_require_relative_pattern() {
  static const Regex pattern(R"re((?m)^[ \t]*require_relative[ \t(]+['"]([^'"]+)['"])re");
  return pattern;
}

const Regex& cargo_path_dependency_pattern() {
  static const Regex pattern(R"re(\bpath\s*=\s*"([^"]+)")re");
  return pattern;
}

const Regex& python_import_pattern() {
  static const Regex pattern(
      R"((?m)^[ \t]*(?:from[ \t]+(\.*)([\w.]*)[ \t]+import[ \t]+\(?([\w, \t]+)|import[ \t]+([\w., \t]+)))");
  return pattern;
}

std::optional<std::string> read_utf8_file(const std::filesystem::path& path) {
  std::optional<std::string> text = paths::read_regular_file(path, paths::FinalLink::Follow);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  return text;
}

std::optional<json::Value> read_json_file(const std::filesystem::path& path) {
  const std::optional<std::string> text = read_utf8_file(path);
  if (!text) return std::nullopt;
  try {
    return json::parse(*text);
  } catch (const Error&) {
    return std::nullopt;
  }
}

}  // namespace zelvane::harness
