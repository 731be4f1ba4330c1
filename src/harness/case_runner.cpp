#include "harness/case_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <future>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "base/error.h"
#include "base/numbers.h"
#include "base/parallel.h"
#include "base/scratch.h"
#include "base/text.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "bridge/manifest.h"
#include "codegen/common/naming.h"
#include "harness/common/protocol.h"
#include "harness/common/utilities.h"
#include "harness/inputs/case_list.h"
#include "json/read.h"
#include "json/write.h"
#include "paths/atomic_write.h"
#include "paths/crate_folder.h"
#include "paths/file_io.h"
#include "paths/guarded_read.h"
#include "process/cancel.h"
#include "process/kill_tree.h"
#include "process/live_children.h"
#include "process/live_count.h"
#include "process/process.h"
#include "process/sandbox.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::nanoseconds;

constexpr auto kPollInterval = std::chrono::milliseconds(20);
constexpr nanoseconds kDefaultCaseTimeout = std::chrono::seconds(10);
constexpr nanoseconds kMinStartupLimit = std::chrono::seconds(30);
// A number argument at least this large is taken for a size: a later input of a function that
// timed out on it, with a size at least as large there, would run as long.
constexpr double kLargeNumber = 65536;
// The limit of a case of a function that already timed out once in the run.
constexpr nanoseconds kAfterTimeOutLimit = std::chrono::seconds(2);
constexpr std::size_t kLookAhead = 256;
constexpr std::size_t kTailLines = 25;
// Progress lines are an index and a word: the last one fits many times over.
constexpr std::size_t kProgressTail = 4096;
// A driver may mark its progress in the part file instead, with lines of "#" and a progress
// line, each joined to the recorded line before it in one write; it ends the file with a mark.
constexpr std::string_view kProgressMark = "#";
// A driver may also keep its output lines and marks in a buffer it maps shared from the file
// ZELVANE_PROGRESS_BUFFER, writing them to the part file in large blocks: the mapped pages
// outlive the driver, so what it kept there counts however it ended. The file holds, in 8
// little-endian bytes each, how many bytes of the part file come before the buffer and how many
// bytes the buffer holds, then the buffer.
constexpr std::size_t kBufferHeader = 16;
constexpr std::size_t kBufferBytes = std::size_t{1} << 20;
// The most bytes of inputs an early driver has yet to read before more are handed on, and how
// long its feed waits for it to read some before it gives up feeding it.
constexpr std::size_t kFeedQueueBytes = std::size_t{1} << 20;
constexpr auto kFeedStall = std::chrono::seconds(30);
// The inputs of the driver's batch one thread writes at a time, and the most threads writing.
constexpr std::size_t kBatchPieceInputs = 2048;
constexpr unsigned kBatchThreads = 4;

// A folder that lives for one attempt and is removed, ignoring failures, however it ends (SIGINT
// and SIGTERM included).
class AttemptDir {
 public:
  AttemptDir() = default;
  AttemptDir(const AttemptDir&) = delete;
  AttemptDir& operator=(const AttemptDir&) = delete;
  ~AttemptDir() { remove(); }

  /// The folder it removes, if any.
  std::optional<fs::path> path() const {
    return listed_ ? std::optional<fs::path>(listed_->path()) : std::nullopt;
  }

  /// Makes a scratch folder labelled `label` to remove.
  const fs::path& make(std::string_view label) {
    listed_.emplace([&] { return make_app_temp_dir(label); });
    return listed_->path();
  }

  void remove() {
    if (!listed_) return;
    std::error_code ignored;
    fs::remove_all(listed_->path(), ignored);
    listed_.reset();
  }

 private:
  std::optional<process::ListedTemporaryFile> listed_;
};

// Writes a file that only the driver started after it reads (its inputs, its progress files), as
// `write_scratch_file_pieces` does, the previous one taken away first. The new file then takes a
// free name: renamed over a file, it would have its bytes sent to the disk at once (the file
// system keeps a replaced file's content safe that way), a wait before the driver starts that a
// scratch file never needs. Nothing reads the name in between: a driver that reads these files by
// name starts after they are written (one started early takes its inputs on standard input), and
// the run holds the driver's lock. A folder there stays, and fails the write as before.
void write_driver_file_pieces(const fs::path& path,
                              const std::function<void(const paths::ScratchSink&)>& produce) {
  ::unlink(path.c_str());
  paths::write_scratch_file_pieces(path, produce);
}

void write_driver_file(const fs::path& path, std::string_view bytes) {
  write_driver_file_pieces(path, [&](const paths::ScratchSink& put) { put(bytes); });
}

}  // namespace

void reset_shared_progress(const fs::path& slot_file, const fs::path& buffer_file) {
  write_driver_file(slot_file, std::string(8, '\0'));
  write_driver_file(buffer_file, std::string(kBufferHeader, '\0'));
  with_file_context(FileAction::Writing, buffer_file,
                    [&] { fs::resize_file(buffer_file, kBufferHeader + kBufferBytes); });
}

namespace {

// The files through which one attempt's driver reports, in its run folder.
struct AttemptFiles {
  fs::path part;
  fs::path progress;
  fs::path slot;
  fs::path buffer;
};

AttemptFiles attempt_files(const fs::path& run_dir) {
  return {run_dir / "record-part.jsonl", run_dir / "record-progress",
          run_dir / "record-progress-slot", run_dir / "record-buffer"};
}

// Empties an attempt's progress files and removes its part file.
void reset_attempt_files(const AttemptFiles& files) {
  write_driver_file(files.progress, "");
  reset_shared_progress(files.slot, files.buffer);
  std::error_code ignored;
  fs::remove(files.part, ignored);
}

// The command of one attempt, told where to report.
process::Command attempt_command(const BuildDriverCommand& build_driver_command,
                                 const fs::path& inputs_file, const AttemptFiles& files,
                                 bool lazy = false) {
  process::Command command = build_driver_command("record", inputs_file, files.part);
  command.set_env("ZELVANE_PROGRESS", files.progress);
  command.set_env("ZELVANE_PROGRESS_SLOT", files.slot);
  command.set_env("ZELVANE_PROGRESS_MARKS", "1");
  command.set_env("ZELVANE_PROGRESS_BUFFER", files.buffer);
  if (lazy) command.set_env("ZELVANE_PROGRESS_LAZY", "1");
  return command;
}

// A driver reading its inputs from standard input is given this as the inputs file.
constexpr std::string_view kStdinInputs = "php://stdin";
// The line after the last line of inputs on a driver's standard input.
constexpr std::string_view kInputsEnd = "end\n";

std::optional<std::size_t> index_token(std::string_view line) {
  const std::vector<std::string_view> tokens = split_whitespace(line);
  if (tokens.empty()) return std::nullopt;
  return try_parse_usize(tokens.front());
}

// The index of the case the driver announced last, from the progress file's last line.
std::optional<std::size_t> last_progress_index(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  if (text.ends_with('\r')) text.remove_suffix(1);
  const std::size_t newline = text.rfind('\n');
  if (newline != std::string_view::npos) text.remove_prefix(newline + 1);
  return index_token(text);
}

// The last bytes of the file at `path`, from the start of a line: enough for its last line
// without reading a progress file of millions of lines at every poll. Nothing when it cannot be
// read.
std::optional<std::string> read_file_tail(const fs::path& path) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::nullopt;
  const auto size = static_cast<std::size_t>(std::max<off_t>(info.st_size, 0));
  const std::size_t from = size > kProgressTail ? size - kProgressTail : 0;
  std::string text(size - from, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n =
        ::pread(fd.get(), text.data() + got, text.size() - got, static_cast<off_t>(from + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  // A tail cut inside a line starts after that line's end.
  if (from > 0) {
    const std::size_t newline = text.find('\n');
    text.erase(0, newline == std::string::npos ? text.size() : newline + 1);
  }
  return text;
}

}  // namespace

std::optional<std::size_t> read_progress_slot(const fs::path& path) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  unsigned char bytes[8] = {};
  if (::pread(fd.get(), bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
    return std::nullopt;
  std::uint64_t started = 0;
  for (int i = 7; i >= 0; --i)
    started = started << 8 | bytes[i];
  if (started == 0) return std::nullopt;
  return static_cast<std::size_t>(started - 1);
}

namespace {

// The later of two announced cases.
std::optional<std::size_t> later_case(std::optional<std::size_t> a, std::optional<std::size_t> b) {
  if (!a) return b;
  if (!b) return a;
  return std::max(*a, *b);
}

// Whether a progress line is an index alone, as most are: it is its one word.
bool is_index_alone(std::string_view line) {
  return !line.empty() &&
         std::all_of(line.begin(), line.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Takes one progress line (without its line end) into `progress`.
void read_progress_line(Progress& progress, std::string_view line) {
  if (is_index_alone(line)) {
    if (const std::optional<std::size_t> index = try_parse_usize(line))
      progress.highest = std::max(progress.highest.value_or(0), *index);
    return;
  }
  const std::vector<std::string_view> tokens = split_whitespace(line);
  if (tokens.empty()) return;
  const std::optional<std::size_t> index = try_parse_usize(tokens.front());
  if (!index) return;
  progress.highest = std::max(progress.highest.value_or(0), *index);
  if (tokens.size() >= 2 && tokens[1] == "invalid") progress.invalid.insert(*index);
  if (tokens.size() >= 2 && tokens[1] == "output") {
    progress.invalid.insert(*index);
    progress.loud.insert(*index);
  }
  if (tokens.size() >= 2 && tokens[1] == "flushed") progress.flushed = true;
}

Progress read_progress(std::string_view text) {
  Progress progress;
  for (const std::string_view line : text_lines(text))
    read_progress_line(progress, line);
  return progress;
}

std::uint64_t little_endian_u64(std::string_view bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = 8; i-- > 0;)
    value = value << 8 | static_cast<unsigned char>(bytes[i]);
  return value;
}

// Appends to `bytes` those of the file open as `fd` from `offset` on, `count` of them at most.
void append_range(std::string& bytes, int fd, std::uint64_t offset, std::uint64_t count) {
  const std::size_t from = bytes.size();
  bytes.resize(from + count);
  std::size_t got = 0;
  while (got < count) {
    const ssize_t n =
        ::pread(fd, bytes.data() + from + got, count - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(from + got);
}

// The regular file at `path` opened for reading, following links, and its size; none when it
// cannot be opened or is not a regular file.
std::optional<std::pair<UniqueFd, std::uint64_t>> open_regular(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return std::nullopt;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return std::pair{std::move(fd), static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0))};
}

// What a driver kept in its shared buffer (the file `buffer_file`: its header, then the buffer)
// and had not yet written to its part file of `part_size` bytes; nothing when the header does not
// fit the two. Only the header and those bytes are read.
std::string buffered_tail(const fs::path& buffer_file, std::uint64_t part_size) {
  const auto buffer = open_regular(buffer_file);
  if (!buffer || buffer->second < kBufferHeader) return {};
  std::string header;
  append_range(header, buffer->first.get(), 0, kBufferHeader);
  if (header.size() < kBufferHeader) return {};
  const std::uint64_t before = little_endian_u64(std::string_view(header).substr(0, 8));
  const std::uint64_t held = little_endian_u64(std::string_view(header).substr(8, 8));
  if (held > buffer->second - kBufferHeader || before > part_size) return {};
  // A driver that stopped while writing the buffer out left part of it in the part file.
  const std::uint64_t written = std::min<std::uint64_t>(part_size - before, held);
  std::string tail;
  append_range(tail, buffer->first.get(), kBufferHeader + written, held - written);
  return tail;
}

// Whether a line of `text` starts with a progress mark; marks are rare, and so is their character.
bool holds_mark_line(std::string_view text) {
  for (std::size_t at = text.find(kProgressMark); at != std::string_view::npos;
       at = text.find(kProgressMark, at + 1)) {
    if (at == 0 || text[at - 1] == '\n') return true;
  }
  return false;
}

}  // namespace

PartFile read_part_file(const fs::path& part_file, const fs::path& buffer_file) {
  PartFile part;
  // Read whole at once, with what the buffer adds: a part file holds every line of the attempt.
  std::optional<std::string> text;
  auto part_open = open_regular(part_file);
  const std::uint64_t part_size = part_open ? part_open->second : 0;
  const std::string tail = buffered_tail(buffer_file, part_size);
  if (part_open) {
    text.emplace();
    text->reserve(part_size + tail.size());
    append_range(*text, part_open->first.get(), 0, part_size);
  }
  if (!tail.empty()) {
    if (!text) text.emplace();
    text->append(tail);
  }
  if (!text) return part;
  const std::size_t last = text->rfind('\n');
  if (last == std::string::npos) return part;
  text->resize(last + 1);
  if (holds_mark_line(*text)) {
    std::string lines;
    lines.reserve(text->size());
    for (std::string_view rest = *text; !rest.empty();) {
      const std::size_t end = rest.find('\n') + 1;
      const std::string_view line = rest.substr(0, end);
      if (line.starts_with(kProgressMark)) {
        // Read as the progress file's lines are: without the line end and a "\r" before it.
        std::string_view mark = line.substr(1, line.size() - 2);
        if (mark.ends_with('\r')) mark.remove_suffix(1);
        read_progress_line(part.marks, mark);
      } else {
        lines.append(line);
      }
      rest.remove_prefix(end);
    }
    *text = std::move(lines);
  }
  if (is_valid_utf8(*text)) part.lines = std::move(*text);
  return part;
}

namespace {

// The case a driver marked last in its part file, from the file's end.
std::optional<std::size_t> last_part_mark(const fs::path& part_file) {
  const std::optional<std::string> tail = read_file_tail(part_file);
  if (!tail) return std::nullopt;
  std::string_view text = *tail;
  // A line still being written (a driver may write many at once) counts once it ends.
  const std::size_t end = text.rfind('\n');
  text = end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
  while (!text.empty()) {
    if (text.ends_with('\n')) text.remove_suffix(1);
    const std::size_t newline = text.rfind('\n');
    const std::string_view line =
        newline == std::string_view::npos ? text : text.substr(newline + 1);
    if (line.starts_with(kProgressMark)) return index_token(line.substr(1));
    text = newline == std::string_view::npos ? std::string_view() : text.substr(0, newline);
  }
  return std::nullopt;
}

std::vector<std::string_view> non_empty_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (const std::string_view line : split_on(text, '\n'))
    if (!line.empty()) lines.push_back(line);
  return lines;
}

std::size_t count_non_empty_lines(std::string_view text) {
  std::size_t count = 0;
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string_view::npos;
       start = end + 1, end = text.find('\n', start)) {
    if (end > start) ++count;
  }
  return count + (start < text.size() ? 1 : 0);
}

bool has_visible_char(std::string_view text) {
  return !trim(text).empty();
}

const json::Value& member_or_null(const json::Value& value, std::string_view key) {
  static const json::Value kNull;
  const json::Value* found = value.find(key);
  return found ? *found : kNull;
}

[[noreturn]] void fail_driver(std::string_view label, std::string_view status,
                              std::string_view tail) {
  bail("{} failed ({}):\n{}", label, status, tail);
}

// The line a driver writes on standard error, before it stops, when the original no longer has
// the export a case calls: a missing function is no behaviour of the original to record.
constexpr std::string_view kMissingExportMark = "zelvane-missing-export ";

// Fails the run when the driver's standard error says the original lacks an export.
void fail_on_missing_export(std::string_view tail) {
  for (const std::string_view line : split_on(tail, '\n')) {
    if (!line.starts_with(kMissingExportMark)) continue;
    const std::string_view name = trim(line.substr(kMissingExportMark.size()));
    bail(
        "the original no longer has the export `{}` that the crate was bridged with, so nothing "
        "was recorded: after renaming or removing an export, bridge the unit again (`zelvane "
        "bridge` with --name for a new crate)",
        name);
  }
}

[[noreturn]] void fail_not_deterministic(std::string_view label, std::size_t start,
                                         std::string_view tail) {
  bail(
      "{} stopped on a case it had already recorded when it ran the cases before input {} again "
      "(that input had stopped it): the original does not do the same on the same inputs, so its "
      "recording could not go on:\n{}",
      label, start, tail);
}

[[noreturn]] void fail_cancelled(std::string_view label) {
  bail("{} was stopped: the call was cancelled", label);
}

// A run of the inputs of a list: those from `from` on, `count` of them.
struct CaseRange {
  const CaseList* list = nullptr;
  std::size_t from = 0;
  std::size_t count = 0;

  std::size_t size() const { return count; }
  json::Value at(std::size_t i) const { return list->at(from + i); }
  template <typename Visit>
  decltype(auto) visit(std::size_t i, Visit&& visit) const {
    return list->visit(from + i, std::forward<Visit>(visit));
  }
  /// The values it views, when its list holds values; none otherwise.
  std::span<const json::Value> held() const {
    return list->holds_values() ? list->held_values().subspan(from, count)
                                : std::span<const json::Value>();
  }
};

// The driver's batch: `first` then `second` as one JSON array, long ones written in pieces on
// several threads, a few pieces at a time, each handed to `put` in order. An input of `second`
// whose text `second_texts` holds (not empty) is taken as that text; the others leave out the
// members of `carried` that repeat the input before them.
void write_batch_json(std::span<const json::Value> first, const CaseRange& second,
                      std::span<const std::string_view> omits,
                      std::span<const std::string> second_texts,
                      std::span<const std::string_view> carried,
                      const std::function<void(std::string_view)>& put) {
  const std::size_t count = first.size() + second.size();
  const std::span<const json::Value> held = second.held();
  const bool texts = !second.list->holds_values();
  // Adds the input at `i`, the one before it being the last of `first` or of `second`.
  const auto write_one = [&](std::string& text, std::size_t i) {
    if (i < first.size()) {
      append_batch_input(text, first[i], i != 0 ? &first[i - 1] : nullptr, omits, carried);
      return;
    }
    const std::size_t j = i - first.size();
    if (j < second_texts.size() && !second_texts[j].empty()) {
      text += second_texts[j];
      return;
    }
    if (texts && j != 0) {
      second.list->append_batch_text(text, second.from + j, omits, carried);
      return;
    }
    const json::Value* before = j != 0 ? &held[j - 1] : first.empty() ? nullptr : &first.back();
    if (!texts) {
      append_batch_input(text, held[j], before, omits, carried);
      return;
    }
    append_batch_input(text, second.at(0), before, omits, carried);
  };
  const std::size_t pieces = std::max<std::size_t>(1, count / kBatchPieceInputs);
  const unsigned threads = std::min(machine_threads(), kBatchThreads);
  const std::size_t window = std::size_t{2} * threads;
  std::vector<std::string> texts_of(std::min(pieces, window));
  const ParallelLimits limits{.threads = threads, .byte_budget = UINT64_MAX};
  put("[");
  for (std::size_t base = 0; base < pieces; base += window) {
    const std::size_t in_window = std::min(window, pieces - base);
    for_each_index(
        in_window, limits, [](std::size_t) { return std::uint64_t{1}; },
        [&](std::size_t k) {
          const std::size_t piece = base + k;
          const std::size_t from = count * piece / pieces;
          const std::size_t to = count * (piece + 1) / pieces;
          std::string& text = texts_of[k];
          text.clear();
          for (std::size_t i = from; i < to; ++i) {
            // The texts of a list after its first go on in one run, read a block at a time.
            if (texts && second_texts.empty() && i > first.size()) {
              second.list->append_batch_texts(text, second.from + (i - first.size()),
                                              second.from + (to - first.size()), omits, carried);
              break;
            }
            if (i != 0) text += ',';
            write_one(text, i);
          }
        });
    for (std::size_t k = 0; k < in_window; ++k)
      put(texts_of[k]);
  }
  put("]");
}

// The batch of `write_batch_json` as one text.
std::string batch_json_text(std::span<const json::Value> first, const CaseRange& second,
                            std::span<const std::string_view> omits,
                            std::span<const std::string> second_texts,
                            std::span<const std::string_view> carried = {}) {
  std::string out;
  write_batch_json(first, second, omits, second_texts, carried,
                   [&](std::string_view piece) { out += piece; });
  return out;
}

// Writes the batch of `write_batch_json` to the scratch file `path`, a few pieces at a time.
void write_batch_file(const fs::path& path, std::span<const json::Value> first,
                      const CaseRange& second, std::span<const std::string_view> omits,
                      std::span<const std::string> second_texts,
                      std::span<const std::string_view> carried) {
  write_driver_file_pieces(path, [&](const paths::ScratchSink& put) {
    write_batch_json(first, second, omits, second_texts, carried, put);
  });
}

void append_replayed(std::vector<json::Value>& replay, const CaseRange& rest, std::size_t count,
                     const std::set<std::size_t>& invalid) {
  for (std::size_t i = 0; i < count; ++i)
    if (!invalid.contains(i)) replay.push_back(rest.at(i));
}

}  // namespace

std::uint64_t resident_bytes(std::uint32_t pid) {
  char path[32];
  *fmt::format_to_n(path, sizeof path - 1, "/proc/{}/statm", pid).out = '\0';
  const UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd) return 0;
  char text[128];
  const ssize_t n = ::read(fd.get(), text, sizeof text - 1);
  if (n <= 0) return 0;
  std::string_view fields(text, static_cast<std::size_t>(n));
  const std::size_t space = fields.find(' ');
  if (space == std::string_view::npos) return 0;
  fields.remove_prefix(space + 1);
  std::uint64_t pages = 0;
  std::from_chars(fields.data(), fields.data() + fields.size(), pages);
  static const std::uint64_t page_size = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  return pages * page_size;
}

// Polls the driver until it exits, or stops its whole process tree when the running case (or,
// before any case, the start-up) takes longer than its limit.
Watched watch_driver(process::Child& child, const fs::path& progress_file,
                     const fs::path& slot_file, const fs::path& part_file, std::size_t batch_len,
                     nanoseconds case_limit, nanoseconds startup_limit,
                     const std::function<void(std::size_t)>& on_case,
                     const std::function<nanoseconds(std::size_t)>& limit_of) {
  const Clock::time_point started = Clock::now();
  const UniqueFd exit_signal = process::open_exit_signal(child);
  std::optional<std::pair<std::size_t, Clock::time_point>> current;
  nanoseconds current_limit = case_limit;
  for (;;) {
    if (std::optional<process::ExitStatus> status = child.try_wait())
      return Watched{std::move(status), std::nullopt};
    std::optional<std::size_t> index =
        later_case(read_progress_slot(slot_file), last_part_mark(part_file));
    if (const std::optional<std::string> text = read_file_tail(progress_file))
      index = later_case(index, last_progress_index(*text));
    if (index && !(current && current->first == *index) && *index < batch_len) {
      current = std::pair{*index, Clock::now()};
      current_limit = limit_of ? limit_of(*index) : case_limit;
      if (on_case) on_case(*index);
    }
    const auto elapsed = Clock::now() - (current ? current->second : started);
    const bool too_large = current && resident_bytes(child.id()) > kDriverMemoryLimit;
    if (!too_large && elapsed <= (current ? current_limit : startup_limit)) {
      process::pause_for_child(exit_signal, kPollInterval);
      continue;
    }
    // The driver's children go too: a grandchild left running would keep writing to the
    // work files of the next attempt.
    process::kill_tree(child.id());
    try {
      child.wait();
    } catch (const Error&) {
    }
    return Watched{std::nullopt, current ? std::optional(current->first) : std::nullopt, too_large};
  }
}

nanoseconds startup_limit_for(nanoseconds case_limit) {
  return std::max(case_limit, kMinStartupLimit);
}

nanoseconds case_timeout() {
  const char* raw = std::getenv("ZELVANE_CASE_TIMEOUT");
  if (raw == nullptr || !is_valid_utf8(raw)) return kDefaultCaseTimeout;
  const std::optional<double> seconds = try_parse_f64(raw);
  if (!seconds || !std::isfinite(*seconds) || *seconds <= 0 || *seconds >= 0x1p64)
    return kDefaultCaseTimeout;
  const long double nanos = std::round(static_cast<long double>(*seconds) * 1e9L);
  if (nanos >= static_cast<long double>(nanoseconds::max().count())) return nanoseconds::max();
  return nanoseconds(static_cast<nanoseconds::rep>(nanos));
}

bool same_case(const json::Value& input, const json::Value& line) {
  if (case_name(input) != case_name(line)) return false;
  if (input.find("class") != nullptr)
    return member_or_null(input, "ctor") == member_or_null(line, "ctor") &&
           member_or_null(input, "calls") == member_or_null(line, "calls");
  return member_or_null(input, "args") == member_or_null(line, "args") &&
         member_or_null(input, "kwargs") == member_or_null(line, "kwargs");
}

namespace {

// The lines an attempt recorded anew: how many are not empty, and their text, read only where the
// inputs they skipped are told apart.
struct NewLines {
  std::size_t non_empty = 0;
  std::function<std::string()> text;
};

// `classify_case_result` over a run of a list's inputs. Those that the driver's lines skipped are
// told apart by reading the inputs whole: a list of texts reads them for it.
void classify_range(const CaseRange& batch_inputs, std::size_t len, const NewLines& new_lines,
                    std::size_t reached, const std::set<std::size_t>& invalid_marks,
                    std::vector<DroppedCase>& dropped, const std::set<std::size_t>& loud_marks) {
  len = std::min(len, batch_inputs.size());
  const std::size_t k = std::min(reached, len);
  const auto drop = [&](std::string_view kind, std::size_t i) {
    batch_inputs.visit(
        i, [&](const json::Value& input) { dropped.push_back(make_dropped_case(kind, input)); });
  };
  for (std::size_t i = k; i < len; ++i)
    drop(kDroppedNotRun, i);
  std::size_t marked = 0;
  for (const std::size_t mark : invalid_marks) {
    if (mark >= k) break;
    drop(loud_marks.contains(mark) ? kDroppedOutputLimit : kDroppedUnfit, mark);
    ++marked;
  }
  // The lines are only counted unless some are missing.
  const std::size_t accounted = marked + new_lines.non_empty;
  if (accounted >= k) return;
  const std::size_t missing = k - accounted;
  const std::string text = new_lines.text();
  const std::vector<std::string_view> lines = non_empty_lines(text);

  std::vector<json::Value> read;
  std::span<const json::Value> inputs = batch_inputs.held();
  if (!batch_inputs.list->holds_values()) {
    read.reserve(k);
    for (std::size_t i = 0; i < k; ++i)
      read.push_back(batch_inputs.at(i));
    inputs = read;
  }
  std::vector<json::Value> parsed;
  for (const std::string_view line : lines) {
    try {
      parsed.push_back(json::parse(line));
    } catch (const Error&) {
      // Counted above as a line; it cannot tell which input it belongs to.
    }
  }
  std::vector<std::size_t> skipped;
  std::size_t next_line = 0;
  for (std::size_t w = 0; w < k; ++w) {
    if (invalid_marks.contains(w)) continue;
    if (next_line >= parsed.size()) {
      skipped.push_back(w);
      continue;
    }
    const json::Value& line = parsed[next_line];
    if (same_case(inputs[w], line)) {
      ++next_line;
      continue;
    }
    if (case_name(inputs[w]) == case_name(line)) {
      bool later_match = false;
      const std::size_t last = std::min(k - 1, w + kLookAhead);
      for (std::size_t j = w + 1; j <= last && !later_match; ++j)
        later_match = !invalid_marks.contains(j) && same_case(inputs[j], line);
      if (!later_match) {
        ++next_line;
        continue;
      }
    }
    skipped.push_back(w);
  }
  for (std::size_t i = 0; i < skipped.size() && i < missing; ++i)
    dropped.push_back(make_dropped_case(kDroppedSkipped, inputs[skipped[i]]));
}

}  // namespace

void classify_case_result(std::span<const json::Value> batch_inputs, std::size_t len,
                          std::string_view new_lines, std::size_t reached,
                          const std::set<std::size_t>& invalid_marks,
                          std::vector<DroppedCase>& dropped,
                          const std::set<std::size_t>& loud_marks) {
  const CaseList list(batch_inputs);
  const NewLines lines{count_non_empty_lines(new_lines), [&] { return std::string(new_lines); }};
  classify_range(CaseRange{&list, 0, list.size()}, len, lines, reached, invalid_marks, dropped,
                 loud_marks);
}

std::string values_json_text(std::span<const json::Value> values) {
  std::string text;
  write_json_array(text, values);
  return text;
}

std::string stderr_tail(const fs::path& path) {
  const std::optional<std::string> raw = paths::read_text_file(path);
  if (!raw) return {};
  const std::string text = utf8_lossy(*raw);
  const std::vector<std::string_view> lines = text_lines(text);
  const std::size_t from = lines.size() > kTailLines ? lines.size() - kTailLines : 0;
  return join(std::span(lines).subspan(from), "\n");
}

namespace {

// A plain call among an early driver's inputs: its function, quoted as in its text, and the text of
// its arguments.
struct PlainCall {
  std::string_view function;
  std::string_view quoted_function;
  std::string_view args;
};

// The batch text `text` of an input that holds "fn" and "args" alone (beside the members left
// out) as a plain call, when it is `{"fn":"<function>","args":<args>}` with nothing escaped in the
// function's name; none otherwise.
std::optional<PlainCall> plain_call_text(std::string_view text) {
  constexpr std::string_view kHead = R"({"fn":")";
  constexpr std::string_view kArgs = R"(,"args":)";
  if (!text.starts_with(kHead) || !text.ends_with('}')) return {};
  const std::size_t close = text.find_first_of("\"\\", kHead.size());
  if (close == std::string_view::npos || text[close] != '"') return {};
  if (text.substr(close + 1, kArgs.size()) != kArgs) return {};
  const std::size_t args = close + 1 + kArgs.size();
  // The arguments are a list: a member written after them (a module that changed) is not.
  if (args + 1 >= text.size() || text[args] != '[' || text[text.size() - 2] != ']') return {};
  return PlainCall{.function = text.substr(kHead.size(), close - kHead.size()),
                   .quoted_function = text.substr(kHead.size() - 1, close + 2 - kHead.size()),
                   .args = text.substr(args, text.size() - 1 - args)};
}

// The input of batch text `text` as a plain call (`plain_call_text`) when it holds "fn" and
// "args" alone beside the members left out; none otherwise.
std::optional<PlainCall> plain_call(const json::Object& input, std::string_view text,
                                    std::span<const std::string_view> omits) {
  std::size_t members = 0;
  for (const auto& member : input)
    if (std::find(omits.begin(), omits.end(), member.first) == omits.end()) ++members;
  if (members != 2 || input.find("fn") == nullptr || input.find("args") == nullptr) return {};
  return plain_call_text(text);
}

// The lines an early driver is fed: runs of plain calls of one function as the function's name
// and their argument lists, the other inputs as they are.
class FeedLines {
 public:
  void add(std::string_view text, const std::optional<PlainCall>& call) {
    if (call) {
      if (!open_ || !run_ || *run_ != call->function)
        open_run(call->quoted_function, call->function);
      if (!first_) line_ += ',';
      line_ += call->args;
    } else {
      if (!open_ || run_) open_run("null", std::nullopt);
      if (!first_) line_ += ',';
      line_ += text;
    }
    first_ = false;
  }

  std::string finish() {
    if (open_) line_ += "]]\n";
    return std::move(line_);
  }

 private:
  void open_run(std::string_view head, std::optional<std::string_view> function) {
    if (open_) line_ += "]]\n";
    line_.append("[").append(head).append(",[");
    open_ = true;
    first_ = true;
    run_ = function ? std::optional<std::string>(*function) : std::nullopt;
  }

  std::string line_;
  // The function of the open run of plain calls, a copy: the text it came from changes.
  std::optional<std::string> run_;
  bool open_ = false;
  bool first_ = true;
};

}  // namespace

// What an early driver was handed ahead of its batch: the batch's pieces as they went, and the
// thread that writes them to the driver's standard input in order, a line each.
struct InputFeed {
  InputFeed() = default;
  InputFeed(const InputFeed&) = delete;
  InputFeed& operator=(const InputFeed&) = delete;
  ~InputFeed() { stop_writing(); }

  /// The inputs handed on as one JSON array, the batch's text.
  std::string batch() const {
    std::size_t size = 2;
    for (const std::string& piece : pieces)
      size += piece.size() + 1;
    std::string out;
    out.reserve(size);
    out += '[';
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (i != 0) out += ',';
      out += pieces[i];
    }
    out += ']';
    return out;
  }

  /// Queues `line` for the writer. While more than `kFeedQueueBytes` wait to be written it first
  /// waits for the driver to read them, so that inputs read faster than a slow driver starts are
  /// not all held at once; false, queuing nothing, when the driver read none of them for
  /// `kFeedStall`. A line for a writer that ended, which would never be written, is dropped.
  bool push(std::string line) {
    {
      std::unique_lock lock(mutex);
      if (!drained.wait_for(lock, kFeedStall,
                            [&] { return queued_bytes <= kFeedQueueBytes || writer_done || stop; }))
        return false;
      if (writer_done || stop) return true;
      queued_bytes += line.size();
      lines.push_back(std::move(line));
    }
    wake.notify_one();
    return true;
  }

  /// Writes the "end" line after the others, then closes the driver's input.
  void close_input() {
    {
      const std::lock_guard lock(mutex);
      lines.emplace_back(kInputsEnd);
      closing = true;
    }
    wake.notify_one();
  }

  /// Leaves what is not yet written and waits for the writer to end.
  void stop_writing() {
    stop = true;
    {
      const std::lock_guard lock(mutex);
      closing = true;
    }
    wake.notify_one();
    drained.notify_all();
    if (writer.joinable()) writer.join();
  }

  // Runs on `writer`: the lines go out one after the other until the input is closed, the driver
  // stops reading, or the writing is stopped. The pipe is closed when it returns.
  void write_lines(UniqueFd pipe) {
    // A driver that ends closes its end: the write fails with EPIPE, and the SIGPIPE it raises
    // stays pending on this thread, blocked, instead of ending the program.
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &block, nullptr);
    // However it ends, nothing waits any longer for it to write.
    struct Done {
      InputFeed& feed;
      ~Done() {
        {
          const std::lock_guard lock(feed.mutex);
          feed.writer_done = true;
        }
        feed.drained.notify_all();
      }
    } done{*this};
    for (;;) {
      std::string line;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return !lines.empty() || closing; });
        if (stop || lines.empty()) return;
        line = std::move(lines.front());
        lines.pop_front();
        queued_bytes -= line.size();
      }
      drained.notify_all();
      std::string_view rest = line;
      while (!rest.empty()) {
        if (stop) return;
        const ssize_t n = ::write(pipe.get(), rest.data(), rest.size());
        if (n > 0) {
          rest.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EAGAIN) {
          pollfd ready{pipe.get(), POLLOUT, 0};
          ::poll(&ready, 1, 100);
        } else if (n < 0 && errno != EINTR) {
          return;
        }
      }
    }
  }

  std::vector<std::string> pieces;  // the inputs handed on, a piece of the batch each
  std::size_t count = 0;            // how many inputs they hold
  bool failed = false;              // some could not be handed on
  std::atomic<bool> stop = false;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::string> lines;  // still to write
  std::size_t queued_bytes = 0;   // the bytes of `lines`
  bool closing = false;           // no line comes after those in `lines`
  bool writer_done = false;       // the writer ended
  std::condition_variable drained;
  std::thread writer;
};

EarlyDriver::EarlyDriver() = default;

EarlyDriver::~EarlyDriver() {
  end();
}

void EarlyDriver::feed(std::span<const json::Object> given, std::span<const std::string> texts,
                       std::span<const std::string_view> omits) {
  try {
    if (!fed) {
      fed = std::make_unique<InputFeed>();
      if (!inputs) {
        fed->failed = true;
        return;
      }
      // Non-blocking writes with a poll let the writer give up when told to, even when a
      // process that escaped the kill holds the other end without reading.
      ::fcntl(inputs.get(), F_SETFL, ::fcntl(inputs.get(), F_GETFL) | O_NONBLOCK);
      fed->writer = std::thread([feed = fed.get(), pipe = std::move(inputs)]() mutable {
        feed->write_lines(std::move(pipe));
      });
    }
    if (fed->failed) return;
    // The batch's piece, for the inputs file, and the driver's lines.
    std::string piece;
    FeedLines lines;
    for (std::size_t i = 0; i < given.size(); ++i) {
      if (i != 0) piece += ',';
      const std::size_t from = piece.size();
      if (i < texts.size() && !texts[i].empty())
        piece += texts[i];
      else if (omits.empty())
        json::append_json(piece, json::Value(given[i]));
      else
        append_batch_object(piece, given[i], omits);
      const std::string_view text = std::string_view(piece).substr(from);
      lines.add(text, plain_call(given[i], text, omits));
    }
    std::string line = lines.finish();
    if (keeps_batch) fed->pieces.push_back(std::move(piece));
    fed->count += given.size();
    if (!line.empty() && !fed->push(std::move(line))) fed->failed = true;
  } catch (const std::exception&) {
    if (fed) fed->failed = true;
  }
}

void EarlyDriver::feed_list(const CaseList& piece) {
  // Only a driver that leaves out just the module, or takes it from the input before, takes the
  // texts as they are.
  const auto only_module = [](std::span<const std::string_view> members) {
    return members.size() == 1 && members.front() == "module";
  };
  if (keeps_batch || !(only_module(feed_omits) ? feed_carried.empty()
                                               : feed_omits.empty() && only_module(feed_carried))) {
    std::vector<json::Object> values;
    try {
      values.reserve(piece.size());
      for (std::size_t i = 0; i < piece.size(); ++i)
        values.push_back(piece.at(i).as_object());
    } catch (const std::exception&) {
      if (fed) fed->failed = true;
      return;
    }
    feed(values, {}, feed_omits);
    return;
  }
  try {
    // Started, or marked failed, by an empty feed of the same kind.
    if (!fed) feed({}, {}, feed_omits);
    if (fed->failed) return;
    std::string text;
    FeedLines lines;
    for (std::size_t i = 0; i < piece.size(); ++i) {
      text.clear();
      piece.append_batch_text(text, i, feed_omits, feed_carried);
      lines.add(text, piece.plain_call(i) ? plain_call_text(text) : std::nullopt);
    }
    std::string line = lines.finish();
    fed->count += piece.size();
    if (!line.empty() && !fed->push(std::move(line))) fed->failed = true;
  } catch (const std::exception&) {
    if (fed) fed->failed = true;
  }
}

void EarlyDriver::end() {
  if (fed) fed->stop = true;
  inputs.reset();
  // A driver not yet seen to end is ended with its tree.
  spawned.reset();
  if (fed) fed->stop_writing();
  if (unit_dir) {
    std::error_code ignored;
    fs::remove_all(unit_dir->path(), ignored);
    unit_dir.reset();
  }
}

std::shared_ptr<EarlyDriver> start_driver_early(const fs::path& work_dir,
                                                const BuildDriverCommand& build_driver_command,
                                                bool lazy_marks) {
  auto early = std::make_shared<EarlyDriver>();
  try {
    fs::create_directories(work_dir.parent_path());
    const paths::CrateFolder work(work_dir.parent_path(), work_dir.filename());
    const AttemptFiles files = attempt_files(work_dir);
    reset_attempt_files(files);
    process::Command command = attempt_command(
        build_driver_command, fs::path(std::string(kStdinInputs)), files, lazy_marks);
    if (lazy_marks) command.set_env("ZELVANE_PROGRESS_LAZY_FROM", std::to_string(kLazyMarksBatch));
    early->lazy_marks = lazy_marks;
    if (!command.cwd) {
      early->unit_dir =
          std::make_unique<process::ListedTemporaryFile>([] { return make_app_temp_dir("unit"); });
      command.cwd = early->unit_dir->path();
    }
    command.set_stdout(process::Stdio::null());
    command.set_stderr(process::Stdio::from_fd(
        work.open_file(fs::path("record-stderr"), O_WRONLY | O_CREAT | O_TRUNC)));
    early->spawned = std::make_unique<process::SpawnedChild>(
        process::spawn_checked(command, process::Stdio::piped()));
    early->inputs = early->spawned->child.take_stdin();
  } catch (const std::exception&) {
    return nullptr;
  }
  if (!early->inputs) return nullptr;
  return early;
}

namespace {

// A number argument as its sign and magnitude: an integer, a float, or the marker of an
// infinity; none for anything else (NaN included).
std::optional<std::pair<bool, double>> signed_size(const json::Value& value) {
  double number = 0;
  if (value.is_number()) {
    number = value.as_f64();
  } else if (const json::Value* marker = value.is_object() ? value.find("$num") : nullptr;
             marker && marker->is_string() && value.as_object().size() == 1) {
    if (marker->as_string() == "Infinity")
      number = HUGE_VAL;
    else if (marker->as_string() == "-Infinity")
      number = -HUGE_VAL;
    else
      return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (std::isnan(number)) return std::nullopt;
  return std::pair{std::signbit(number), std::fabs(number)};
}

void mark_too_large(json::Value& input) {
  if (input.is_object()) input.as_object().insert_or_assign("too_large", true);
}

// Takes every line longer than `kRecordedLineLimit` out of `recorded`, listing its case (its
// function, arguments and keyword arguments) in `timed_out` as too large.
void leave_out_long_lines(std::string& recorded, std::vector<json::Value>& timed_out) {
  std::size_t from = 0;
  bool any = false;
  while (from < recorded.size()) {
    const std::size_t end = recorded.find('\n', from);
    const std::size_t stop = end == std::string::npos ? recorded.size() : end;
    if (stop - from > kRecordedLineLimit) {
      any = true;
      break;
    }
    from = stop + 1;
  }
  if (!any) return;
  std::string kept;
  kept.reserve(recorded.size());
  from = 0;
  while (from < recorded.size()) {
    const std::size_t end = recorded.find('\n', from);
    const std::size_t stop = end == std::string::npos ? recorded.size() : end;
    const std::string_view line(recorded.data() + from, stop - from);
    // What the case printed has a limit of its own; the rest of the line is what it gave.
    bool too_large = false;
    json::Object input;
    if (line.size() > kRecordedLineLimit) {
      try {
        json::Value parsed = json::parse(line);
        if (parsed.is_object()) {
          parsed.as_object().erase("output");
          parsed.as_object().erase("stdout");
        }
        too_large = json::to_string(parsed).size() > kRecordedLineLimit;
        for (std::string_view key : {"fn", "class", "args", "kwargs", "ctor", "calls"})
          if (const json::Value* value = parsed.find(key))
            input.insert_or_assign(std::string(key), *value);
      } catch (const Error&) {
        too_large = true;
        input.insert_or_assign("fn", "?");
      }
    }
    if (!too_large) {
      kept.append(line);
      if (end != std::string::npos) kept += '\n';
    } else {
      input.insert_or_assign("too_large", true);
      timed_out.emplace_back(std::move(input));
    }
    from = stop + 1;
  }
  recorded = std::move(kept);
}

}  // namespace

bool outgrows_timed_out(const json::Value& input, const json::Value& timed_out) {
  if (!input.is_object() || !timed_out.is_object()) return false;
  if (input.find("class") || timed_out.find("class")) return false;
  const json::Value* fn = input.find("fn");
  const json::Value* stopped_fn = timed_out.find("fn");
  if (!fn || !stopped_fn || !fn->is_string() || *fn != *stopped_fn) return false;
  if (member_or_null(input, "module") != member_or_null(timed_out, "module") ||
      member_or_null(input, "kwargs") != member_or_null(timed_out, "kwargs"))
    return false;
  const json::Value* args = input.find("args");
  const json::Value* stopped_args = timed_out.find("args");
  if (!args || !stopped_args || !args->is_array() || !stopped_args->is_array()) return false;
  const json::Array& mine = args->as_array();
  const json::Array& theirs = stopped_args->as_array();
  if (mine.size() != theirs.size()) return false;
  bool any_number = false;
  for (std::size_t i = 0; i < mine.size(); ++i) {
    const auto size = signed_size(mine[i]);
    const auto stopped_size = signed_size(theirs[i]);
    if (size && stopped_size && stopped_size->second < kLargeNumber) continue;
    if (size && stopped_size) {
      if (size->first != stopped_size->first || size->second < stopped_size->second) return false;
      any_number = true;
    } else if (mine[i] != theirs[i]) {
      return false;
    }
  }
  return any_number;
}

namespace {

// How the driver of one attempt is watched (`watch_driver`).
struct AttemptWatch {
  const AttemptFiles& files;
  std::size_t batch_size = 0;
  nanoseconds case_limit{};
  nanoseconds startup_limit{};
  std::function<void(std::size_t)> on_case;
  std::function<nanoseconds(std::size_t)> limit_of;

  Watched watch(process::Child& child) const {
    return watch_driver(child, files.progress, files.slot, files.part, batch_size, case_limit,
                        startup_limit, on_case, limit_of);
  }
};

// Runs an attempt on the driver that started while the inputs were read: the batch goes to its
// standard input, or only its end when it was handed on as it was read, and the inputs file is
// written all the same, as a run that reads it leaves it. Ends the driver.
Watched run_early_driver(EarlyDriver& started, const AttemptWatch& watch,
                         const fs::path& inputs_file,
                         const std::function<std::string()>& batch_text,
                         const std::function<void()>& write_batch) {
  std::optional<process::StdinWriter> writer;
  if (started.fed && !started.keeps_batch) {
    started.fed->close_input();
    write_batch();
  } else {
    std::string batch;
    if (started.fed) {
      started.fed->close_input();
      batch = started.fed->batch();
    } else {
      batch = batch_text();
      std::string lines;
      lines.reserve(batch.size() + kInputsEnd.size() + 8);
      lines.append("[null,").append(batch).append("]\n").append(kInputsEnd);
      writer.emplace(std::move(started.inputs), std::move(lines));
    }
    write_driver_file(inputs_file, batch);
  }
  const Watched watched = watch.watch(started.spawned->child);
  if (writer) writer->join();
  started.end();
  return watched;
}

// Starts the attempt's own driver, confined under `sandbox` when one is given, its standard
// error into `stderr_file` of the work folder, and watches it to its end.
Watched spawn_attempt_driver(process::Command command, const AttemptWatch& watch,
                             const std::optional<fs::path>& sandbox, const fs::path& work_dir,
                             const fs::path& run_dir, const paths::CrateFolder& work,
                             const fs::path& stderr_file) {
  AttemptDir unit_dir;
  if (!command.cwd) {
    command.cwd = unit_dir.make("unit");
  }
  if (sandbox) {
    // The driver writes its part and progress files in the attempt's run folder and its own
    // files in the work folder; a working folder of its own is its scratch.
    process::Sandbox confinement{
        .root = *sandbox, .readable = {work_dir.parent_path()}, .writable = {work_dir, run_dir}};
    if (const std::optional<fs::path> own = unit_dir.path()) confinement.writable.push_back(*own);
    command = process::sandboxed_command(command, confinement);
  }
  command.set_stdout(process::Stdio::null());
  command.set_stderr(process::Stdio::from_fd(
      work.open_file(stderr_file.filename(), O_WRONLY | O_CREAT | O_TRUNC)));
  Watched watched;
  {
    process::SpawnedChild spawned = process::spawn_checked(command, process::Stdio::null());
    watched = watch.watch(spawned.child);
  }
  unit_dir.remove();
  return watched;
}

// The lines a run recorded, gathered attempt by attempt into the temporary file that replaces
// `out_path` at the end, so that a long recording is never held whole, a block of the part file
// at a time. A temporary file that cannot be made or written leaves the lines in memory: the
// recording's own write at the end then fails as it would have, or succeeds.
class RecordedLines {
 public:
  RecordedLines(const paths::CrateFolder& work, const fs::path& work_dir, const fs::path& out_path)
      : work_(work), work_dir_(work_dir), out_path_(out_path) {
    try {
      if (out_path.parent_path() == work_dir)
        spool_.emplace(work.fd(), work_dir, out_path.filename().string());
      else
        spool_.emplace(out_path);
    } catch (const Error&) {
      spool_.reset();
    }
  }

  /// What the lines of one attempt added.
  struct Added {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    std::size_t lines = 0;
    std::size_t non_empty = 0;
  };

  /// Adds the lines of the part file, followed by what the buffer in `buffer_file` held and the
  /// part file lacks, as `read_part_file` reads them: up to the last newline, the progress marks
  /// taken out into `marks`, the first `skip` lines left out, and none at all when the lines are
  /// not all UTF-8.
  Added add_part(const fs::path& part_file, const fs::path& buffer_file, std::size_t skip,
                 Progress& marks) {
    Added added;
    added.from = size();
    auto part_open = open_regular(part_file);
    const std::uint64_t part_size = part_open ? part_open->second : 0;
    const std::string tail = buffered_tail(buffer_file, part_size);
    bool utf8 = true;
    std::size_t skipped = 0;
    const auto take_line = [&](std::string_view line) {
      if (line.starts_with(kProgressMark)) {
        // Read as the progress file's lines are: without the line end and a "\r" before it.
        std::string_view mark = line.substr(1, line.size() - 2);
        if (mark.ends_with('\r')) mark.remove_suffix(1);
        read_progress_line(marks, mark);
        return;
      }
      if (!utf8) return;
      if (!is_valid_utf8(line)) {
        utf8 = false;
        drop_from(added.from);
        added.lines = added.non_empty = 0;
        return;
      }
      if (skipped < skip) {
        ++skipped;
        return;
      }
      ++added.lines;
      if (line.size() > 1) ++added.non_empty;
      if (line.size() - 1 > kRecordedLineLimit) long_line_ = true;
      pending_.append(line);
      if (pending_.size() >= kBlockBytes) flush();
    };
    std::string carry;
    const auto take_block = [&](std::string_view block) {
      while (!block.empty()) {
        const std::size_t newline = block.find('\n');
        if (newline == std::string_view::npos) {
          carry.append(block);
          return;
        }
        if (carry.empty()) {
          take_line(block.substr(0, newline + 1));
        } else {
          carry.append(block.substr(0, newline + 1));
          take_line(carry);
          carry.clear();
        }
        block.remove_prefix(newline + 1);
      }
    };
    if (part_open) {
      std::string block;
      for (std::uint64_t at = 0; at < part_size;) {
        block.clear();
        append_range(block, part_open->first.get(), at,
                     std::min<std::uint64_t>(kBlockBytes, part_size - at));
        if (block.empty()) break;
        at += block.size();
        take_block(block);
      }
    }
    take_block(tail);
    flush();
    added.to = size();
    return added;
  }

  /// The bytes from `from` to `to`.
  std::string text(std::uint64_t from, std::uint64_t to) const {
    if (!spool_) return memory_.substr(from, to - from);
    return spool_->read(from, to - from);
  }

  bool empty() const { return size() == 0; }

  /// Whether a line longer than `kRecordedLineLimit` was added.
  bool has_long_line() const { return long_line_; }

  /// Whether the lines are in memory, not in the temporary file.
  bool in_memory() const { return !spool_; }

  /// All the lines, for a recording that is written whole.
  std::string whole() const { return text(0, size()); }

  /// Puts the lines in place at `out_path` as its atomic write would.
  void write_out() { spool_->commit(); }

  /// Writes `recorded` (the lines, changed) to `out_path` in place of the temporary file.
  void write_out(const std::string& recorded) {
    spool_.reset();
    if (out_path_.parent_path() == work_dir_)
      work_.write_file(out_path_.filename(), recorded);
    else
      paths::write_file_atomically(out_path_, recorded);
  }

 private:
  static constexpr std::size_t kBlockBytes = std::size_t{256} << 10;

  std::uint64_t size() const {
    return (spool_ ? spool_->size() : memory_.size()) + pending_.size();
  }

  // Moves what the temporary file holds (its first `keep` bytes) into memory, for good.
  void to_memory(std::uint64_t keep) {
    std::string held = spool_->read(0, keep);
    spool_.reset();
    memory_ = std::move(held);
  }

  void flush() {
    if (pending_.empty()) return;
    if (spool_) {
      const std::uint64_t before = spool_->size();
      try {
        spool_->append(pending_);
        pending_.clear();
        return;
      } catch (const Error&) {
        to_memory(before);
      }
    }
    memory_ += pending_;
    pending_.clear();
  }

  // Takes out every byte from `from` on.
  void drop_from(std::uint64_t from) {
    pending_.clear();
    if (!spool_) {
      memory_.resize(std::min<std::uint64_t>(from, memory_.size()));
      return;
    }
    try {
      spool_->truncate(from);
    } catch (const Error&) {
      to_memory(from);
    }
  }

  const paths::CrateFolder& work_;
  fs::path work_dir_;
  fs::path out_path_;
  std::optional<paths::AtomicFileWriter> spool_;
  std::string memory_;
  std::string pending_;
  bool long_line_ = false;
};

// Writes the recording to `out_path` (`write_recording`) and the timed-out and dropped lists into
// the work folder.
void write_run_results(const paths::CrateFolder& work, const std::function<void()>& write_recording,
                       const std::vector<json::Value>& timed_out, std::size_t given_count,
                       const std::vector<DroppedCase>& dropped) {
  // The two lists are written each on a thread of its own while the recording is: the waits for
  // the disk overlap. A list whose thread cannot be started is written after the recording.
  // Errors are raised in the order the files were written before: the recording's, then the
  // timed-out list's, then the dropped list's.
  const auto write_timed_out = [&] {
    work.write_file("timed-out.json", values_json_text(timed_out));
  };
  const auto write_dropped = [&] { write_dropped_cases(work, given_count, dropped); };
  const auto begin_writing = [](const auto& write) {
    try {
      return std::async(std::launch::async, write);
    } catch (const std::system_error&) {
      return std::future<void>();
    }
  };
  std::future<void> timed_out_list = begin_writing(write_timed_out);
  std::future<void> dropped_list = begin_writing(write_dropped);
  const auto finish = [](std::future<void>& list, const auto& write) {
    if (list.valid())
      list.get();
    else
      write();
  };
  try {
    write_recording();
  } catch (...) {
    if (timed_out_list.valid()) timed_out_list.wait();
    if (dropped_list.valid()) dropped_list.wait();
    throw;
  }
  try {
    finish(timed_out_list, write_timed_out);
  } catch (...) {
    if (dropped_list.valid()) dropped_list.wait();
    throw;
  }
  finish(dropped_list, write_dropped);
}

}  // namespace

namespace {

// Why the last attempt failed, to tell a driver that fails the same way on every start.
struct AttemptFailure {
  std::string status;
  std::string tail;
};

// What the attempts of one run collect.
struct RunLists {
  std::vector<json::Value> replay;  // inputs run again at the start of the next attempt
  std::size_t replayed_lines = 0;   // lines the replayed inputs write again, skipped when read
  std::vector<json::Value> timed_out;
  std::vector<DroppedCase> dropped;
  std::optional<AttemptFailure> last_failure;
};

// The marks of one attempt's progress, relative to its own inputs, after the `prefix` replayed.
struct AttemptMarks {
  std::optional<std::size_t> highest;  // the latest case started, in the whole batch
  std::size_t reached = 0;
  std::set<std::size_t> invalid;
  std::set<std::size_t> loud;
  bool flushed = false;
};

AttemptMarks attempt_marks(const AttemptFiles& files, const PartFile& part, std::size_t prefix) {
  Progress progress = read_progress(
      paths::read_regular_file(files.progress, paths::FinalLink::Follow).value_or(""));
  progress.highest =
      later_case(later_case(progress.highest, part.marks.highest), read_progress_slot(files.slot));
  progress.invalid.insert(part.marks.invalid.begin(), part.marks.invalid.end());
  progress.loud.insert(part.marks.loud.begin(), part.marks.loud.end());
  AttemptMarks marks;
  marks.highest = progress.highest;
  marks.flushed = part.marks.flushed;
  if (progress.highest && *progress.highest + 1 >= prefix)
    marks.reached = *progress.highest + 1 - prefix;
  for (const std::size_t mark : progress.invalid)
    if (mark >= prefix) marks.invalid.insert(mark - prefix);
  for (const std::size_t mark : progress.loud)
    if (mark >= prefix) marks.loud.insert(mark - prefix);
  return marks;
}

// One finished attempt: its own inputs after the replayed ones, the lines it recorded anew and
// its marks.
struct Attempt {
  CaseRange rest;
  std::size_t prefix = 0;
  std::size_t batch_size = 0;
  NewLines new_lines;
  std::size_t new_line_count = 0;
  AttemptMarks marks;
};

// After an attempt stopped at a time-out: the cases before the one that ran into it are
// classified, that one is timed out, and the ones before it run again. Returns its place among
// the attempt's own inputs.
std::size_t after_time_out(const Attempt& done, const Watched& watched, std::string_view label,
                           std::size_t start, const fs::path& stderr_file, RunLists& lists) {
  if (!watched.current) bail("{} timed out before starting case 0", label);
  if (*watched.current < done.prefix)
    fail_not_deterministic(label, start, stderr_tail(stderr_file));
  const std::size_t rel = *watched.current - done.prefix;
  classify_range(done.rest, rel, done.new_lines, rel, done.marks.invalid, lists.dropped,
                 done.marks.loud);
  lists.timed_out.push_back(done.rest.at(rel));
  if (watched.too_large) mark_too_large(lists.timed_out.back());
  append_replayed(lists.replay, done.rest, rel, done.marks.invalid);
  lists.replayed_lines += done.new_line_count;
  return rel;
}

// After an attempt whose driver ended with a failure once cases ran: the cases before the one
// that ended it are classified, and that one is kept when its line was written, else dropped.
// Returns its place among the attempt's own inputs.
std::size_t after_ended_process(const Attempt& done, const process::ExitStatus& status,
                                std::string_view label, std::size_t start,
                                const fs::path& stderr_file, RunLists& lists) {
  const CaseRange& rest = done.rest;
  const NewLines& new_lines = done.new_lines;
  const std::set<std::size_t>& invalid = done.marks.invalid;
  const std::set<std::size_t>& loud = done.marks.loud;
  const std::string status_text = status.to_string();
  const std::string tail = stderr_tail(stderr_file);
  const std::size_t highest = *done.marks.highest;
  if (highest >= done.batch_size) fail_driver(label, status_text, tail);
  if (highest < done.prefix) fail_not_deterministic(label, start, tail);
  const std::size_t rel = highest - done.prefix;
  const std::size_t written = new_lines.non_empty;
  const std::size_t marked_before = std::distance(invalid.begin(), invalid.lower_bound(rel));
  if (written == 0 && rel == 0 && has_visible_char(tail) && lists.last_failure &&
      lists.last_failure->tail == tail)
    fail_driver(label, status_text, tail);
  if (rel < written + marked_before) {
    classify_range(rest, rel + 1, new_lines, rel + 1, invalid, lists.dropped, loud);
    // The input that ended the process is kept but not run again: it would end the next
    // attempt the same way. Its line is the last one written.
    append_replayed(lists.replay, rest, rel, invalid);
    lists.replayed_lines += done.new_line_count - 1;
  } else {
    classify_range(rest, rel, new_lines, rel, invalid, lists.dropped, loud);
    rest.visit(rel, [&](const json::Value& input) {
      lists.dropped.push_back(make_dropped_case(kDroppedEndedProcess, input));
    });
    append_replayed(lists.replay, rest, rel, invalid);
    lists.replayed_lines += done.new_line_count;
  }
  lists.last_failure = AttemptFailure{status_text, tail};
  return rel;
}

// After a time-out, the later inputs of that function that are no smaller in any integer and
// equal in the rest would run as long: they are timed out, not run into the limit one by one.
// The inputs kept are then in `kept`, which `inputs` views through `kept_list`. Returns how many
// were left out.
std::size_t leave_out_outgrowing(const CaseList*& inputs, std::vector<json::Value>& kept,
                                 CaseList& kept_list, std::size_t start, const json::Value& stopped,
                                 std::vector<json::Value>& timed_out) {
  const std::size_t n = inputs->size();
  const auto outgrows = [&](std::size_t i) {
    return inputs->visit(
        i, [&](const json::Value& input) { return outgrows_timed_out(input, stopped); });
  };
  std::size_t first = start;
  while (first < n && !outgrows(first))
    ++first;
  if (first == n) return 0;
  std::vector<json::Value> next;
  next.reserve(n);
  for (std::size_t i = 0; i < first; ++i)
    next.push_back(inputs->at(i));
  for (std::size_t i = first; i < n; ++i) {
    json::Value input = inputs->at(i);
    if (outgrows_timed_out(input, stopped)) {
      timed_out.push_back(std::move(input));
      if (stopped.find("too_large")) mark_too_large(timed_out.back());
    } else
      next.push_back(std::move(input));
  }
  kept = std::move(next);
  kept_list = CaseList(kept);
  inputs = &kept_list;
  return n - kept.size();
}

// What stays the same over the attempts of one run.
struct RunSettings {
  const fs::path& work_dir;
  const paths::CrateFolder& work;
  const std::optional<fs::path>& sandbox;
  std::string_view label;
  const BuildDriverCommand& build_driver_command;
  std::span<const std::string_view> batch_omits;
  std::span<const std::string_view> batch_carried;
  bool lazy_marks = false;
  nanoseconds case_limit{};
  nanoseconds startup_limit{};
  fs::path inputs_file;
  fs::path stderr_file;
};

// The inputs still to run: those given, less those that outgrow one that timed out, which are
// then in `kept`; `texts` stand for them while none is left out.
struct PendingInputs {
  const CaseList* inputs = nullptr;
  std::vector<json::Value> kept;
  CaseList kept_list;
  std::size_t n = 0;
  std::size_t outgrown = 0;
  std::span<const std::string> texts;
  std::size_t start = 0;
  std::set<std::string> timed_out_functions;
};

// Shows how many inputs are done, and those left out by why, as the summary lists them: a
// result too large to record is not one that ran too long.
void show_run_count(process::LiveCount& count, const RunLists& lists, std::size_t done) {
  const auto too_large = static_cast<std::size_t>(
      std::count_if(lists.timed_out.begin(), lists.timed_out.end(), [](const json::Value& input) {
        const json::Value* mark = input.is_object() ? input.find("too_large") : nullptr;
        return mark != nullptr && mark->is_bool() && mark->as_bool();
      }));
  count.update(done, lists.timed_out.size() - too_large, too_large);
}

// How an attempt's driver ran, and whether it was offered to keep its lines in memory.
struct AttemptRun {
  Watched watched;
  bool lazy = false;
};

// Runs the batch of an attempt, the replayed inputs and then `rest`, on the driver `started`
// early when it can take it, else on one it starts.
AttemptRun drive_attempt(const RunSettings& settings, const PendingInputs& pending,
                         const RunLists& lists, const CaseRange& rest, const AttemptFiles& files,
                         const fs::path& run_dir, std::size_t attempt,
                         std::shared_ptr<EarlyDriver> started,
                         const std::function<void(std::size_t)>& show_count) {
  const std::size_t prefix = lists.replay.size();
  const std::size_t start = pending.start;
  // The batch is the replayed inputs, then the rest: written as one array without copying
  // the inputs.
  const std::size_t batch_size = lists.replay.size() + rest.size();
  // The given texts stand for the inputs as they were handed in, from the first one on.
  // (A text may lack a carried member, so a run that carries some writes every input out.)
  const std::span<const std::string> rest_texts =
      pending.texts.size() == pending.n && settings.batch_carried.empty()
          ? pending.texts.subspan(start)
          : std::span<const std::string>();
  AttemptRun run;
  const nanoseconds case_limit = settings.case_limit;
  // A function that timed out once has its later inputs stopped sooner: they would each run
  // into the full limit as well.
  const auto limit_of = [&](std::size_t index) {
    // The replayed inputs ran within the full limit before, and must again.
    if (pending.timed_out_functions.empty() || index < prefix) return case_limit;
    return rest.visit(index - prefix,
                      [&](const json::Value& input) {
                        return pending.timed_out_functions.contains(case_name(input));
                      })
               ? std::min(case_limit, kAfterTimeOutLimit)
               : case_limit;
  };
  const auto on_case = [&](std::size_t index) {
    show_count(pending.outgrown + start + (index > prefix ? index - prefix : 0));
  };
  // A driver handed inputs ahead that are not the whole batch, or that could not all be
  // written, is ended without its "end" line, having run nothing: the attempt starts its own.
  if (started && started->fed &&
      (started->fed->failed || started->fed->count != batch_size || prefix != 0)) {
    started->end();
    started.reset();
  }
  const AttemptWatch watch{.files = files,
                           .batch_size = batch_size,
                           .case_limit = case_limit,
                           .startup_limit = settings.startup_limit,
                           .on_case = on_case,
                           .limit_of = limit_of};
  const auto write_batch = [&] {
    write_batch_file(settings.inputs_file, lists.replay, rest, settings.batch_omits, rest_texts,
                     settings.batch_carried);
  };
  if (started) {
    // It counts its inputs as the check below does: the whole batch.
    run.lazy = started->lazy_marks && settings.lazy_marks && batch_size >= kLazyMarksBatch;
    run.watched = run_early_driver(
        *started, watch, settings.inputs_file,
        [&] {
          return batch_json_text(lists.replay, rest, settings.batch_omits, rest_texts,
                                 settings.batch_carried);
        },
        write_batch);
  } else {
    write_batch();
    reset_attempt_files(files);
    run.lazy = settings.lazy_marks && attempt == 1 && batch_size >= kLazyMarksBatch;
    process::Command command =
        attempt_command(settings.build_driver_command, settings.inputs_file, files, run.lazy);
    run.watched =
        spawn_attempt_driver(std::move(command), watch, settings.sandbox, settings.work_dir,
                             run_dir, settings.work, settings.stderr_file);
  }
  return run;
}

// Settles a finished attempt: where the next one starts, or that the run is done. Returns true
// once every input is settled.
bool settle_attempt(const RunSettings& settings, const Attempt& done, const AttemptRun& run,
                    PendingInputs& pending, RunLists& lists) {
  const AttemptMarks& marks = done.marks;
  const CaseRange& rest = done.rest;
  const std::size_t prefix = done.prefix;
  const std::string_view label = settings.label;
  const fs::path& stderr_file = settings.stderr_file;
  if (!run.watched.status) {
    pending.start +=
        after_time_out(done, run.watched, label, pending.start, stderr_file, lists) + 1;
    pending.timed_out_functions.insert(case_name(lists.timed_out.back()));
    if (const std::size_t left =
            leave_out_outgrowing(pending.inputs, pending.kept, pending.kept_list, pending.start,
                                 json::Value(lists.timed_out.back()), lists.timed_out)) {
      pending.outgrown += left;
      pending.n = pending.kept.size();
      pending.texts = {};
    }
    return false;
  }

  // A driver that kept its lines in memory and ended without writing them all out may have run
  // cases past its last mark whose lines are lost (all of them, when it marked none): the lines
  // it left are kept, and the cases from the one it marked last run again, each written out
  // before the next starts.
  if (run.lazy && !marks.flushed) {
    const std::size_t rel = marks.highest ? std::min(*marks.highest - prefix, rest.size()) : 0;
    classify_range(rest, rel, done.new_lines, rel, marks.invalid, lists.dropped, marks.loud);
    append_replayed(lists.replay, rest, rel, marks.invalid);
    lists.replayed_lines += done.new_line_count;
    pending.start += rel;
    return false;
  }
  const process::ExitStatus& status = *run.watched.status;
  if (!status.success()) fail_on_missing_export(stderr_tail(stderr_file));
  if (!marks.highest) {
    if (!status.success()) fail_driver(label, status.to_string(), stderr_tail(stderr_file));
    classify_range(rest, rest.size(), done.new_lines, 0, marks.invalid, lists.dropped, marks.loud);
    return true;
  }
  if (status.success()) {
    classify_range(rest, rest.size(), done.new_lines, marks.reached, marks.invalid, lists.dropped,
                   marks.loud);
    return true;
  }
  pending.start += after_ended_process(done, status, label, pending.start, stderr_file, lists) + 1;
  return false;
}

// Writes the run's results out: the recording, less the lines too long to keep, which are timed
// out, and the lists of inputs timed out and dropped. Hands the recording to `recorded_out` when
// it is given.
void finish_run(const paths::CrateFolder& work, std::string_view label, RecordedLines& recorded,
                RunLists& lists, std::size_t given, std::string* recorded_out,
                const std::function<void(std::size_t)>& show_count) {
  show_count(given);
  if (lists.last_failure && recorded.empty())
    fail_driver(label, lists.last_failure->status, lists.last_failure->tail);
  // Lines too long to keep are taken out of the recording whole; so is one kept in memory, and
  // one its caller takes.
  if (recorded.has_long_line() || recorded.in_memory() || recorded_out) {
    std::string whole = recorded.whole();
    leave_out_long_lines(whole, lists.timed_out);
    show_count(given);
    write_run_results(
        work, [&] { recorded.write_out(whole); }, lists.timed_out, given, lists.dropped);
    if (recorded_out) *recorded_out = std::move(whole);
  } else {
    write_run_results(
        work, [&] { recorded.write_out(); }, lists.timed_out, given, lists.dropped);
  }
}

}  // namespace

std::vector<json::Value> run_cases(
    std::span<const json::Value> given_inputs, const fs::path& work_dir, const fs::path& out_path,
    const std::optional<fs::path>& sandbox, std::string_view label,
    const BuildDriverCommand& build_driver_command, std::span<const std::string_view> batch_omits,
    std::span<const std::string> input_texts, std::shared_ptr<EarlyDriver> early,
    std::string* recorded_out, std::span<const std::string_view> batch_carried, bool lazy_marks) {
  return run_cases(CaseList(given_inputs), work_dir, out_path, sandbox, label, build_driver_command,
                   batch_omits, input_texts, std::move(early), recorded_out, batch_carried,
                   lazy_marks);
}

std::vector<json::Value> run_cases(
    const CaseList& given_inputs, const fs::path& work_dir, const fs::path& out_path,
    const std::optional<fs::path>& sandbox, std::string_view label,
    const BuildDriverCommand& build_driver_command, std::span<const std::string_view> batch_omits,
    std::span<const std::string> input_texts, std::shared_ptr<EarlyDriver> early,
    std::string* recorded_out, std::span<const std::string_view> batch_carried, bool lazy_marks) {
  // The work folder stays open from here: the run's errors and its lists land in the folder that
  // was checked, even when a link is put in its place meanwhile.
  with_file_context(FileAction::Creating, work_dir.parent_path(),
                    [&] { fs::create_directories(work_dir.parent_path()); });
  const paths::CrateFolder work(work_dir.parent_path(), work_dir.filename());
  const nanoseconds case_limit = case_timeout();
  const RunSettings settings{.work_dir = work_dir,
                             .work = work,
                             .sandbox = sandbox,
                             .label = label,
                             .build_driver_command = build_driver_command,
                             .batch_omits = batch_omits,
                             .batch_carried = batch_carried,
                             .lazy_marks = lazy_marks,
                             .case_limit = case_limit,
                             .startup_limit = startup_limit_for(case_limit),
                             .inputs_file = work_dir / "record-inputs.json",
                             .stderr_file = work_dir / "record-stderr"};
  PendingInputs pending{.inputs = &given_inputs, .n = given_inputs.size(), .texts = input_texts};

  RecordedLines recorded(work, work_dir, out_path);
  RunLists lists;
  std::size_t attempt = 0;
  // A confined run starts its driver itself.
  if (sandbox) early.reset();
  process::LiveCount count("record", pending.n);
  const auto show_count = [&](std::size_t done) { show_run_count(count, lists, done); };

  while (pending.start < pending.n) {
    if (process::current_call_cancelled()) fail_cancelled(label);
    ++attempt;
    fs::path run_dir = work_dir;
    AttemptDir sandbox_dir;
    if (sandbox) {
      run_dir = sandbox_dir.make(fmt::format("record-{}", attempt));
    }
    const AttemptFiles files = attempt_files(run_dir);
    const std::size_t prefix = lists.replay.size();
    const CaseRange rest{pending.inputs, pending.start, pending.n - pending.start};
    const AttemptRun run = drive_attempt(settings, pending, lists, rest, files, run_dir, attempt,
                                         std::exchange(early, nullptr), show_count);
    if (process::current_call_cancelled()) {
      sandbox_dir.remove();
      fail_cancelled(label);
    }

    PartFile part;
    const RecordedLines::Added added =
        recorded.add_part(files.part, files.buffer, lists.replayed_lines, part.marks);
    std::error_code ignored;
    fs::remove(files.buffer, ignored);
    const Attempt done{
        .rest = rest,
        .prefix = prefix,
        .batch_size = prefix + rest.size(),
        .new_lines = NewLines{added.non_empty,
                              [&recorded, added] { return recorded.text(added.from, added.to); }},
        .new_line_count = added.lines,
        .marks = attempt_marks(files, part, prefix)};
    sandbox_dir.remove();
    if (settle_attempt(settings, done, run, pending, lists)) break;
  }

  finish_run(work, label, recorded, lists, given_inputs.size(), recorded_out, show_count);
  return std::move(lists.timed_out);
}

BuildDriverCommand go_record_command(const fs::path& driver,
                                     const std::optional<fs::path>& counters,
                                     const std::optional<fs::path>& unreached) {
  return [driver, counters, unreached](std::string_view mode, const fs::path& inputs_file,
                                       const fs::path& output_file) {
    process::Command command(driver);
    command.arg(mode).arg(inputs_file).arg(output_file);
    if (counters) command.set_env("GOCOVERDIR", counters->string());
    if (unreached) command.set_env("ZELVANE_UNREACHED", unreached->string());
    return command;
  };
}

std::vector<json::Value> run_cases_go(std::span<const json::Value> inputs, const fs::path& work_dir,
                                      const fs::path& out_path,
                                      const std::optional<fs::path>& sandbox,
                                      const fs::path& driver, std::shared_ptr<EarlyDriver> early,
                                      std::string* recorded_out,
                                      const std::optional<fs::path>& counters,
                                      const std::optional<fs::path>& unreached) {
  return run_cases(inputs, work_dir, out_path, sandbox, "Go driver (record)",
                   go_record_command(driver, counters, unreached), {}, {}, std::move(early),
                   recorded_out);
}

std::vector<json::Value> run_cases_python(std::span<const json::Value> inputs,
                                          const fs::path& work_dir, const fs::path& out_path,
                                          const std::optional<fs::path>& sandbox,
                                          const PythonRecordDriver& driver) {
  return run_cases(
      inputs, work_dir, out_path, sandbox, "python",
      [&](std::string_view mode, const fs::path& inputs_file, const fs::path& output_file) {
        process::Command command(driver.interpreter);
        command.arg(driver.script).arg(mode).arg(inputs_file).arg(output_file);
        command.set_env("ZELVANE_COVERAGE", driver.coverage);
        command.set_env("ZELVANE_COVERAGE_FILES", driver.coverage_files);
        if (!driver.unreached.empty()) command.set_env("ZELVANE_UNREACHED", driver.unreached);
        command.set_env("PYTHONHASHSEED", "0");
        command.set_env("PYTHONDONTWRITEBYTECODE", "1");
        pin_case_env(command, driver.crate_dir);
        const model::Manifest manifest = bridge::read_unit_manifest(driver.crate_dir);
        command.set_env(codegen::unit_switch_variable(manifest.crate_name), "original");
        return command;
      });
}

std::vector<json::Value> run_cases_php(std::span<const json::Value> inputs,
                                       const fs::path& work_dir, const fs::path& out_path,
                                       const std::optional<fs::path>& sandbox,
                                       const BuildDriverCommand& build_driver_command,
                                       std::span<const std::string> input_texts,
                                       std::shared_ptr<EarlyDriver> early,
                                       std::string* recorded_out) {
  // The PHP driver calls its targets by name: the module is of no use to it.
  return run_cases(inputs, work_dir, out_path, sandbox, "php driver (record)", build_driver_command,
                   kPhpBatchOmits, input_texts, std::move(early), recorded_out);
}

#define ZELVANE_LABELLED_RUNNER(name, label)                                                      \
  std::vector<json::Value> name(std::span<const json::Value> inputs, const fs::path& work_dir,    \
                                const fs::path& out_path, const std::optional<fs::path>& sandbox, \
                                const BuildDriverCommand& build_driver_command) {                 \
    return run_cases(inputs, work_dir, out_path, sandbox, label, build_driver_command);           \
  }

ZELVANE_LABELLED_RUNNER(run_cases_ruby, "ruby driver (record)")
ZELVANE_LABELLED_RUNNER(run_cases_csharp, "C# driver (record)")
ZELVANE_LABELLED_RUNNER(run_cases_pwsh, "pwsh driver (record)")
#undef ZELVANE_LABELLED_RUNNER

std::vector<json::Value> run_cases_java(const CaseList& inputs, const fs::path& work_dir,
                                        const fs::path& out_path,
                                        const std::optional<fs::path>& sandbox,
                                        const BuildDriverCommand& build_driver_command,
                                        std::shared_ptr<EarlyDriver> early,
                                        std::string* recorded_out) {
  return run_cases(inputs, work_dir, out_path, sandbox, "java driver (record)",
                   build_driver_command, kJvmBatchOmits, {}, std::move(early), recorded_out);
}

std::vector<json::Value> run_cases_kotlin(const CaseList& inputs, const fs::path& work_dir,
                                          const fs::path& out_path,
                                          const std::optional<fs::path>& sandbox,
                                          const BuildDriverCommand& build_driver_command) {
  return run_cases(inputs, work_dir, out_path, sandbox, "java driver (record)",
                   build_driver_command, kJvmBatchOmits);
}

}  // namespace zelvane::harness
