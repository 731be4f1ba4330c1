// The case runner: runs a language's record driver over a list of inputs with a per-case
// time-out, restarts it after a crash or a time-out while replaying the inputs it already
// consumed, and accounts for every input that produced no recorded line.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_lock.h"
#include "harness/dropped.h"
#include "harness/inputs/case_list.h"
#include "json/value.h"
#include "process/child.h"
#include "process/command.h"
#include "process/live_children.h"
#include "process/process.h"

namespace zelvane::harness {

/// Builds the command of one driver run from the mode ("record"), the inputs file and the output
/// file. Throws when the driver cannot be prepared; the run then ends with that error.
using BuildDriverCommand =
    std::function<process::Command(std::string_view mode, const std::filesystem::path& inputs_file,
                                   const std::filesystem::path& output_file)>;

/// The inputs handed to an early driver ahead of its batch, and the thread that writes them.
struct InputFeed;

/// A driver's first run, started before its inputs are ready: it waits for them on its standard
/// input, which takes lines of runs of inputs and then the line "end", the sign that it has them
/// all. A run is a JSON array of a function's name and the argument lists of its plain calls
/// ({"fn", "args"} alone), or of null and inputs as they are. `run_cases` writes the batch there,
/// or only ends it when the inputs handed on ahead (`feed`) are the whole batch. Going away unused
/// ends the driver with its tree and removes its working folder.
struct EarlyDriver {
  EarlyDriver();
  EarlyDriver(const EarlyDriver&) = delete;
  EarlyDriver& operator=(const EarlyDriver&) = delete;
  ~EarlyDriver();

  /// Hands the driver `inputs` while the record goes on, as a line of their own after those
  /// handed before: each in the batch's form, its text of `texts` (one per input, or none) when
  /// that is not empty, else the input without the members named in `omits`. Never throws: a
  /// feed that cannot be written leaves the first attempt to start a driver of its own.
  void feed(std::span<const json::Object> inputs, std::span<const std::string> texts,
            std::span<const std::string_view> omits);

  /// `feed` of the inputs of `piece`, a list of texts, without the members named in `omits` as
  /// its driver takes them (`feed_omits`): each written as `feed` writes its value. Never throws.
  void feed_list(const CaseList& piece);

  /// Closes its input, ends the driver with its tree unless it was seen to end, and removes its
  /// working folder.
  void end();

  std::unique_ptr<process::ListedTemporaryFile> unit_dir;  // its working folder
  /// A lock its driver took before it was built, for the record that runs it to take over: the
  /// lock is held from the build to the end of the run. None for a driver that takes none.
  std::optional<FileLock> lock;
  /// Why its driver could not be prepared, for the record to report without preparing it again:
  /// such a driver never started.
  std::exception_ptr start_error;
  std::unique_ptr<process::SpawnedChild> spawned;
  UniqueFd inputs;                 // the write end of its standard input, until fed
  std::unique_ptr<InputFeed> fed;  // what was handed on ahead, once `feed` was called
  /// Whether what it is handed is kept for the inputs file of its run; without it, that file is
  /// written from the inputs of the run, which give the same text.
  bool keeps_batch = true;
  /// The members of an input its driver never reads, left out of what `feed_list` hands it.
  std::span<const std::string_view> feed_omits;
  /// The program its driver was built into, for the later runs of the record to start without
  /// building it again; empty for a driver whose command builds nothing.
  std::filesystem::path built_program;
  /// The members of an input its driver takes from the input before it when they repeat it, left
  /// out of what `feed_list` hands it where they do (as `run_cases` leaves out `batch_carried`).
  std::span<const std::string_view> feed_carried;
  /// Whether its driver was offered lazy marks for a batch of at least `kLazyMarksBatch` inputs,
  /// as `run_cases` offers a first attempt with `lazy_marks`.
  bool lazy_marks = false;
  /// What its language made its command from, for its record to tell whether the command it
  /// would start for the inputs is that one; empty when there is nothing to tell.
  std::string made_from;
};

/// The members of an input the PHP record driver never reads (`run_cases_php`).
inline constexpr std::string_view kPhpBatchOmits[] = {"module"};

/// The members of an input the JVM record driver never reads (`run_cases_java`,
/// `run_cases_kotlin`): it finds its methods by the function's name alone.
inline constexpr std::string_view kJvmBatchOmits[] = {"module"};

/// Prepares the first run of `build_driver_command` in `work_dir` as `run_cases` would, with the
/// inputs read from standard input ("php://stdin" as the inputs file), and starts it. With
/// `lazy_marks` it is offered lazy marks (`run_cases`) for a batch of at least `kLazyMarksBatch`
/// inputs (ZELVANE_PROGRESS_LAZY_FROM), which it counts once it has them. Nothing when it cannot
/// be started: `run_cases` then starts it itself, and fails as it would have.
std::shared_ptr<EarlyDriver> start_driver_early(const std::filesystem::path& work_dir,
                                                const BuildDriverCommand& build_driver_command,
                                                bool lazy_marks = false);

/// How one watched driver process ended.
struct Watched {
  std::optional<process::ExitStatus> status;  // none when it was stopped for a time-out
  std::optional<std::size_t> current;         // the case running when it was stopped
  bool too_large = false;  // stopped for taking more memory than `kDriverMemoryLimit`
};

/// The most memory (resident bytes) a driver may take; past it the case running is stopped as
/// too large, as a case running past its time-out is.
inline constexpr std::uint64_t kDriverMemoryLimit = std::uint64_t{768} << 20;

/// The longest line a recorded case may take, leaving out what it printed (which has a limit of
/// its own); a longer one is left out of the recording as too large, with its input listed among
/// the timed-out ones (marked `"too_large": true`).
inline constexpr std::size_t kRecordedLineLimit = std::size_t{1} << 20;

/// The resident memory of process `pid` in bytes, from /proc; 0 when it cannot be read.
std::uint64_t resident_bytes(std::uint32_t pid);

/// The progress marks a driver left among its lines ("#" and an index, with a word after it for
/// an input that has no line: "invalid" for one that does not fit, "output" for one that printed
/// past the output limit).
struct Progress {
  std::optional<std::size_t> highest;
  std::set<std::size_t> invalid;  // batch indices marked as having no line
  std::set<std::size_t> loud;     // those of them whose printed output passed the limit
  bool flushed = false;           // marked "flushed": what the driver kept was all written out
};

/// What a driver wrote to its part file: the complete lines (everything up to and including the
/// last newline, none when that is not UTF-8) without the progress marks, and those marks.
struct PartFile {
  std::string lines;
  Progress marks;
};

/// Reads a driver's part file, followed by what its shared buffer in `buffer_file` held and the
/// part file lacks (`reset_shared_progress`); a missing file holds nothing.
PartFile read_part_file(const std::filesystem::path& part_file,
                        const std::filesystem::path& buffer_file);

/// The case a driver announced last through the shared slot `slot_file`, a little-endian count
/// of started cases in 8 bytes that a driver mapping the file stores without a system call;
/// nothing when the file cannot be read or no case started there.
std::optional<std::size_t> read_progress_slot(const std::filesystem::path& slot_file);

/// Makes the files a driver may map shared to report without a system call per case: the slot
/// (8 zero bytes) and the buffer (a header of two zero counts and 1 MiB for lines), replacing
/// what they held.
void reset_shared_progress(const std::filesystem::path& slot_file,
                           const std::filesystem::path& buffer_file);

/// The limit on a driver's start-up before its first case: `case_limit`, at least 30 s.
std::chrono::nanoseconds startup_limit_for(std::chrono::nanoseconds case_limit);

/// Polls the driver until it exits, or stops its whole process tree when the running case (or,
/// before any case, the start-up) takes longer than its limit, or the driver more memory than
/// `kDriverMemoryLimit` while a case runs. The running case is the latest
/// index below `batch_len` that the driver announced in `progress_file` (lines), `slot_file`
/// (a count stored in 8 bytes) or `part_file` (marks); files that do not exist announce nothing.
/// `on_case`, when given, is told the index of each case the driver starts; `limit_of`, when
/// given, gives the limit of the case at an index in place of `case_limit`.
Watched watch_driver(process::Child& child, const std::filesystem::path& progress_file,
                     const std::filesystem::path& slot_file, const std::filesystem::path& part_file,
                     std::size_t batch_len, std::chrono::nanoseconds case_limit,
                     std::chrono::nanoseconds startup_limit,
                     const std::function<void(std::size_t)>& on_case = {},
                     const std::function<std::chrono::nanoseconds(std::size_t)>& limit_of = {});

/// The per-case time-out: ZELVANE_CASE_TIMEOUT in seconds ("2.5", "1e3") when it is positive,
/// finite and below 2^64 s, else 10 s.
std::chrono::nanoseconds case_timeout();

/// Runs the driver that `build_driver_command` prepares over `inputs` until every input is
/// consumed. Writes every recorded line to `out_path`, and "timed-out.json" and "dropped.json"
/// to `work_dir`; returns the inputs that timed out. Once an input times out, the later inputs
/// that outgrow it (`outgrows_timed_out`) are not run and count as timed out too, and the other
/// later inputs of its function have a limit of at most 2 s. Throws "{label} failed (...)", the
/// determinism message, "{label} timed out before starting case 0", "{label} was stopped: the
/// call was cancelled", the errors of making the sandbox, a start error, or a file error;
/// nothing is written to the three result files then.
/// With `sandbox` (the repository root) the driver runs confined (process/sandbox.h): it may
/// write only the work folder and the attempt's own folders, and reads the crate folder.
/// The driver reads the inputs as one JSON array; the members of an input object named in
/// `batch_omits` are left out of it (what the driver never reads), while the inputs themselves,
/// their replays and the result files keep them. `input_texts`, when given, holds one text per
/// input that the first attempt's array takes in place of the input written out again (where it
/// is not empty): the input's line as the driver reads it, without the omitted members. It
/// announces the case it starts (and an input that does not fit, as "<index> invalid") by one of: a
/// line of the file ZELVANE_PROGRESS; a store of the count of started cases, little-endian in 8
/// bytes, into the file ZELVANE_PROGRESS_SLOT mapped shared; or, as ZELVANE_PROGRESS_MARKS offers,
/// a line "#" and the same text among its output lines, ending the output with a mark. Its output
/// lines and marks may also go through the buffer it maps shared from the file
/// ZELVANE_PROGRESS_BUFFER (how many bytes of the output file come before the buffer and how many
/// the buffer holds, little-endian in 8 bytes each, then the buffer, the rest of the file): what it
/// holds when the driver ends, however it ends, follows those bytes of the output file.
/// `early`, when given, is the first attempt already started (`start_driver_early`); a run with
/// `sandbox` ends it and starts its own.
/// `recorded_out`, when given, takes the bytes written to `out_path`.
/// A member of an input named in `batch_carried` is left out of the array where it holds what it
/// held in the input before it, and written as null where the input lacks it and the one before
/// has it: the driver takes a missing one from the input before (null standing for none).
/// With `lazy_marks`, a first attempt of at least `kLazyMarksBatch` inputs is offered
/// ZELVANE_PROGRESS_LAZY=1: the driver may then keep its lines and marks in memory that a thread
/// of its own writes out, and mark the end of what it wrote out at exit with "#<index> flushed".
/// An attempt so offered that ends by itself without that mark may have lost the last lines it
/// ran: its lines are kept, and the cases from the last one marked (or all, with none marked) run
/// again in the next attempt, which is offered nothing.
std::vector<json::Value> run_cases(
    std::span<const json::Value> inputs, const std::filesystem::path& work_dir,
    const std::filesystem::path& out_path, const std::optional<std::filesystem::path>& sandbox,
    std::string_view label, const BuildDriverCommand& build_driver_command,
    std::span<const std::string_view> batch_omits = {},
    std::span<const std::string> input_texts = {}, std::shared_ptr<EarlyDriver> early = nullptr,
    std::string* recorded_out = nullptr, std::span<const std::string_view> batch_carried = {},
    bool lazy_marks = false);

/// `run_cases` over a list of inputs, which may hold them as texts.
std::vector<json::Value> run_cases(
    const CaseList& inputs, const std::filesystem::path& work_dir,
    const std::filesystem::path& out_path, const std::optional<std::filesystem::path>& sandbox,
    std::string_view label, const BuildDriverCommand& build_driver_command,
    std::span<const std::string_view> batch_omits = {},
    std::span<const std::string> input_texts = {}, std::shared_ptr<EarlyDriver> early = nullptr,
    std::string* recorded_out = nullptr, std::span<const std::string_view> batch_carried = {},
    bool lazy_marks = false);

/// The fewest inputs of a first attempt that `run_cases` offers lazy marks: below it, starting the
/// driver's writing thread costs more than the writes it saves.
inline constexpr std::size_t kLazyMarksBatch = 32768;

/// Adds to `dropped` the inputs among the first `len` of `batch_inputs` that have no line in
/// `new_lines`: those from `reached` on as not run, those in `invalid_marks` as not fitting (or,
/// when also in `loud_marks`, as printing past the output limit), and the ones the lines skip as
/// skipped.
void classify_case_result(std::span<const json::Value> batch_inputs, std::size_t len,
                          std::string_view new_lines, std::size_t reached,
                          const std::set<std::size_t>& invalid_marks,
                          std::vector<DroppedCase>& dropped,
                          const std::set<std::size_t>& loud_marks = {});

/// True when `input` calls the function of `timed_out` (not a class) with the same module,
/// keyword arguments and arguments, where the numbers of `timed_out` of at least 65536 in
/// magnitude (sizes; infinities included, NaN not) are matched by numbers of the same sign and
/// at least that magnitude, its smaller numbers by any number, and there is at least one such
/// size: it would run at least as long.
bool outgrows_timed_out(const json::Value& input, const json::Value& timed_out);

/// True when an input and a parsed result line name the same function or class and carry equal
/// `ctor` and `calls` (an input with `class`) or `args` and `kwargs` (a missing key is null).
bool same_case(const json::Value& input, const json::Value& line);

/// The compact JSON array text of `values`.
std::string values_json_text(std::span<const json::Value> values);

/// The last 25 lines of the text file at `path` joined with "\n"; "" when it cannot be read.
std::string stderr_tail(const std::filesystem::path& path);

/// The command of a run of the built Go driver `driver`: `<driver> <mode> <inputs> <out>`, with
/// GOCOVERDIR set to `counters` when given (a driver built to measure its coverage), and
/// ZELVANE_UNREACHED to `unreached` for a guided run (`go_unreached_file`).
BuildDriverCommand go_record_command(
    const std::filesystem::path& driver,
    const std::optional<std::filesystem::path>& counters = std::nullopt,
    const std::optional<std::filesystem::path>& unreached = std::nullopt);

/// The runner over a built Go driver (`go_record_command`); `early` and `recorded_out` as
/// `run_cases` takes them.
std::vector<json::Value> run_cases_go(
    std::span<const json::Value> inputs, const std::filesystem::path& work_dir,
    const std::filesystem::path& out_path, const std::optional<std::filesystem::path>& sandbox,
    const std::filesystem::path& driver, std::shared_ptr<EarlyDriver> early = nullptr,
    std::string* recorded_out = nullptr, const std::optional<std::filesystem::path>& counters = {},
    const std::optional<std::filesystem::path>& unreached = {});

/// What the Python harness prepared for a recording.
struct PythonRecordDriver {
  std::string interpreter;          // "python3" or "python"
  std::filesystem::path script;     // the driver script
  std::string coverage;             // ZELVANE_COVERAGE
  std::string coverage_files;       // ZELVANE_COVERAGE_FILES
  std::filesystem::path crate_dir;  // whose manifest and pinned clock apply
  /// ZELVANE_UNREACHED, for a guided run (`RecordRequest::unreached`); empty for any other.
  std::string unreached;
};

/// The runner over the Python driver: `<interpreter> <script> record <inputs> <out>`, with the
/// coverage variables, PYTHONHASHSEED=0, PYTHONDONTWRITEBYTECODE=1, the crate's pinned clock
/// and the unit's switch variable set to "original" (the manifest is read at every attempt).
std::vector<json::Value> run_cases_python(std::span<const json::Value> inputs,
                                          const std::filesystem::path& work_dir,
                                          const std::filesystem::path& out_path,
                                          const std::optional<std::filesystem::path>& sandbox,
                                          const PythonRecordDriver& driver);

/// The runners whose language prepares the command itself; they differ in the label only:
/// "php driver (record)", "java driver (record)", "ruby driver (record)", "C# driver (record)",
/// "java driver (record)" (Kotlin) and "pwsh driver (record)".
std::vector<json::Value> run_cases_php(
    std::span<const json::Value> inputs, const std::filesystem::path& work_dir,
    const std::filesystem::path& out_path, const std::optional<std::filesystem::path>& sandbox,
    const BuildDriverCommand& build_driver_command, std::span<const std::string> input_texts = {},
    std::shared_ptr<EarlyDriver> early = nullptr, std::string* recorded_out = nullptr);
std::vector<json::Value> run_cases_java(const CaseList& inputs,
                                        const std::filesystem::path& work_dir,
                                        const std::filesystem::path& out_path,
                                        const std::optional<std::filesystem::path>& sandbox,
                                        const BuildDriverCommand& build_driver_command,
                                        std::shared_ptr<EarlyDriver> early = nullptr,
                                        std::string* recorded_out = nullptr);
std::vector<json::Value> run_cases_ruby(std::span<const json::Value> inputs,
                                        const std::filesystem::path& work_dir,
                                        const std::filesystem::path& out_path,
                                        const std::optional<std::filesystem::path>& sandbox,
                                        const BuildDriverCommand& build_driver_command);
std::vector<json::Value> run_cases_csharp(std::span<const json::Value> inputs,
                                          const std::filesystem::path& work_dir,
                                          const std::filesystem::path& out_path,
                                          const std::optional<std::filesystem::path>& sandbox,
                                          const BuildDriverCommand& build_driver_command);
std::vector<json::Value> run_cases_kotlin(const CaseList& inputs,
                                          const std::filesystem::path& work_dir,
                                          const std::filesystem::path& out_path,
                                          const std::optional<std::filesystem::path>& sandbox,
                                          const BuildDriverCommand& build_driver_command);
std::vector<json::Value> run_cases_pwsh(std::span<const json::Value> inputs,
                                        const std::filesystem::path& work_dir,
                                        const std::filesystem::path& out_path,
                                        const std::optional<std::filesystem::path>& sandbox,
                                        const BuildDriverCommand& build_driver_command);

}  // namespace zelvane::harness
