/*
 * Turns the counters of a gcc coverage build into line reports by running gcov in the work folder
 * and merging the JSON documents it prints. add_gcov_lines does the merging for both paths:
 * write_c_line_report feeds it the counters of a whole recording, read_c_guided_counters one case
 * at a time, to learn which cases reach a line not reached before. Files are matched by real path,
 * so the manifest's, gcov's and the unreached list's names all go through real_path. Old counters
 * must be gone before the record program runs, and new ones are read after it ends. A failing gcov
 * costs coverage, not the recording.
 */
#include "languages/c/driver/coverage.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "harness/common/protocol.h"
#include "json/read.h"
#include "json/write.h"
#include "paths/atomic_write.h"
#include "paths/file_io.h"
#include "process/process.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;

// The guided runs' line reports of this process so far: each is kept under a name of its own.
std::atomic<std::uint64_t> g_guided_reports{0};

// The cases' counters one gcov run reads at most.
constexpr std::size_t kGcovBatch = 256;

// Two spellings of one file must give the same key, or its lines would be split or missed. A path
// that cannot be resolved on disk is still tidied as text: "/repo/w/../grade.c" becomes
// "/repo/grade.c".
fs::path real_path(const fs::path& path) {
  std::error_code ec;
  fs::path real = fs::canonical(path, ec);
  return ec ? path.lexically_normal() : real;
}

std::vector<fs::path> counter_files(const fs::path& work_dir) {
  std::vector<fs::path> files;
  std::error_code ec;
  // The walk does not go into subfolders, so the per-case counters of a guided run are not picked
  // up here. A missing folder sets the error code and gives an empty list.
  for (fs::directory_iterator it(work_dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with("record-") && name.ends_with(".gcda")) files.push_back(it->path());
  }
  return files;
}

// Reads back the "functions" list that add_gcov_lines wrote, so that a later document can be
// merged into it. The key is the pair of first and last line; a span listed twice counts as run if
// either entry ran.
std::map<std::pair<std::uint64_t, std::uint64_t>, bool> spans_of(const json::Value* list) {
  std::map<std::pair<std::uint64_t, std::uint64_t>, bool> out;
  if (list == nullptr || !list->is_array()) return out;
  for (const json::Value& item : list->as_array()) {
    const json::Value* first = item.find("first");
    const json::Value* last = item.find("last");
    const json::Value* ran = item.find("ran");
    if (first == nullptr || last == nullptr || !first->is_u64() || !last->is_u64()) continue;
    // A new key starts as false, so the line below can fold old and new into one rule.
    bool& known = out[{first->as_u64(), last->as_u64()}];
    known = known || (ran != nullptr && ran->is_bool() && ran->as_bool());
  }
  return out;
}

// The set sorts the numbers and drops duplicates, which keeps the written reports in a fixed
// order. A missing list, or one that is no array, counts as empty.
std::set<std::uint64_t> numbers(const json::Value* list) {
  std::set<std::uint64_t> out;
  if (list == nullptr || !list->is_array()) return out;
  for (const json::Value& n : list->as_array())
    if (n.is_u64()) out.insert(n.as_u64());
  return out;
}

// The unreached lines of a guided run's file, by the files' real paths.
std::map<fs::path, std::set<std::uint64_t>> unreached_of(const fs::path& file) {
  std::map<fs::path, std::set<std::uint64_t>> out;
  const std::optional<json::Value> listed = paths::read_json_file(file);
  if (!listed || !listed->is_object()) return out;
  for (const auto& [name, lines] : listed->as_object()) {
    // Files without lines are left out, so an empty map means there is nothing left to reach.
    // read_c_guided_counters relies on that to stop early.
    std::set<std::uint64_t> numbers_of_file = numbers(&lines);
    if (!numbers_of_file.empty()) out[real_path(fs::path(name))] = std::move(numbers_of_file);
  }
  return out;
}

// The case index of a counters file named "<folder>/<index>/<name>.gcda" of the counters' folder.
std::optional<std::size_t> case_of(std::string_view data_file) {
  // For "guided-counters/12/record-a.gcda" the last slash is at 18 and the one before it at 15, so
  // the two characters from 16 on, "12", are the index.
  const std::size_t end = data_file.rfind('/');
  if (end == std::string_view::npos) return std::nullopt;
  const std::size_t start = data_file.rfind('/', end - 1);
  const std::string_view digits =
      data_file.substr(start == std::string_view::npos ? 0 : start + 1,
                       end - (start == std::string_view::npos ? 0 : start + 1));
  std::size_t index = 0;
  const auto [at, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
  // The folder name must be a number to its last character: "12a" stops the parse early and an
  // empty name fails it, and both give no index.
  if (ec != std::errc() || at != digits.data() + digits.size()) return std::nullopt;
  return index;
}

// The counters files of each case in the counters' folder, each with the notes file gcov reads
// it with put beside it; named from the work folder. The record program's own counters
// ("record-record.gcda"), as large as its cases are many, are left out, and so is a case whose
// counters are those of a case before it byte for byte: it ran the same lines, so it reaches
// nothing that case did not.
std::vector<std::string> case_counter_files(const fs::path& work_dir, const fs::path& folder,
                                            std::size_t cases) {
  std::vector<std::string> files;
  std::set<std::string> seen;
  // A case without a folder, such as one that saved no counters, gives no data files and is passed
  // over below.
  for (std::size_t i = 0; i < cases; ++i) {
    const fs::path dir = folder / std::to_string(i);
    std::vector<fs::path> data_files;
    std::string counters;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path& data = it->path();
      if (data.extension() != ".gcda" || data.filename() == "record-record.gcda") continue;
      data_files.push_back(data);
    }
    // Directory order is unspecified. Sorting makes equal counters join into equal strings,
    // without which the duplicate check below would miss them.
    std::sort(data_files.begin(), data_files.end());
    for (const fs::path& data : data_files)
      (counters += data.filename().string()) += paths::try_read_file(data).value_or("");
    // The insert is the duplicate test itself: it fails when an earlier case gave the same names
    // and bytes. Cases with no data files are skipped before it, so they leave no entry in the
    // set.
    if (data_files.empty() || !seen.insert(std::move(counters)).second) continue;
    for (const fs::path& data : data_files) {
      fs::path notes = data;
      notes.replace_extension(".gcno");
      // The build wrote the notes file once, into the work folder, while gcov looks for it next to
      // the data file.
      const fs::path own = work_dir / notes.filename();
      std::error_code link_error;
      fs::create_hard_link(own, notes, link_error);
      // The copy takes over where no hard link can be made, and it resets the error code when it
      // works. With no notes file in the work folder both fail, and the data file is left out.
      if (link_error) fs::copy_file(own, notes, link_error);
      if (link_error) continue;
      // gcov runs in the work folder, so the relative name is enough for it, and case_of finds the
      // case's index in that name when gcov repeats it.
      files.push_back(fs::relative(data, work_dir, ec).string());
    }
  }
  return files;
}

}  // namespace

fs::path c_guided_counters(const fs::path& work_dir) {
  return work_dir / "guided-counters";
}

std::vector<bool> read_c_guided_counters(const fs::path& crate_dir, const model::Manifest& manifest,
                                         const fs::path& unreached_file, std::size_t cases) {
  // Every case starts as having reached nothing new, so a case that was skipped as a duplicate or
  // that gcov did not read stays false.
  std::vector<bool> reached(cases, false);
  const fs::path work_dir = work_dir_of(crate_dir);
  const fs::path folder = c_guided_counters(work_dir);
  std::map<fs::path, std::set<std::uint64_t>> unreached = unreached_of(unreached_file);
  std::set<fs::path> watched;
  for (const model::ExportedFn& fn : manifest.exports)
    watched.insert(real_path(manifest.root / fn.file));
  // gcov's documents of each case, one a line.
  std::map<std::size_t, std::string> documents;
  const std::vector<std::string> files = case_counter_files(work_dir, folder, cases);
  try {
    // Batches keep the command line short: 600 files take three runs, of 256, 256 and 88. With no
    // unreached lines gcov is not run at all.
    for (std::size_t from = 0; from < files.size() && !unreached.empty(); from += kGcovBatch) {
      process::Command command("gcov");
      command.arg("--json-format").arg("--stdout").current_dir(work_dir);
      for (std::size_t i = from; i < files.size() && i < from + kGcovBatch; ++i)
        command.arg(files[i]);
      const process::CapturedOutput out =
          process::run_with_capture(command, process::kShortRunTimeout);
      // A failed run ends the reading, but the documents collected from earlier batches still
      // count.
      if (!out.status.success()) break;
      for (std::string_view line : split_on(out.stdout, '\n')) {
        if (trim(line).empty()) continue;
        // A line that does not parse loses just itself; the outer handler would give up on all the
        // batches still to come.
        try {
          const json::Value document = json::parse(line);
          const json::Value* data = document.find("data_file");
          if (data == nullptr || !data->is_string()) continue;
          const std::optional<std::size_t> index = case_of(data->as_string());
          // A case can have several counters files, one for each source, so its documents are
          // joined before they are judged. The bound check keeps a stray folder number from
          // indexing past `reached`.
          if (index && *index < cases) (documents[*index] += line) += '\n';
        } catch (const Error&) {
        }
      }
    }
  } catch (const Error&) {
    // No counters read: no case reached anything new.
  }
  std::string kept;
  // The map goes through the cases by rising index, so when two cases reach the same line the
  // earlier one gets the credit.
  for (const auto& [index, text] : documents) {
    if (unreached.empty()) break;
    // Each case gets a fresh report. A shared one would carry over the lines of the cases before
    // it.
    json::Object report;
    add_gcov_lines(report, text, watched);
    bool hit = false;
    for (const auto& [file, entry] : report) {
      const auto found = unreached.find(fs::path(file));
      if (found == unreached.end()) continue;
      // The erase has to stand before the `||`: were `hit` tested first, the case's remaining
      // lines would stay in the unreached set and a later case would be credited for them.
      for (const std::uint64_t line : numbers(entry.find("reached")))
        hit = found->second.erase(line) != 0 || hit;
      // A file whose lines are all reached goes out of the map, so that the map becomes empty
      // exactly when no line is left. `found` is not used after this.
      if (found->second.empty()) unreached.erase(found);
    }
    if (!hit) continue;
    reached[index] = true;
    kept += text;
  }
  std::error_code ec;
  // The folder goes whether or not a case was kept, so that its counters are not taken for those
  // of a later run.
  fs::remove_all(folder, ec);
  if (kept.empty()) return reached;
  // The kept documents are merged afresh because the per-case reports above were thrown away one
  // by one.
  json::Object report;
  add_gcov_lines(report, kept, watched);
  try {
    const fs::path coverage = work_dir / "coverage";
    fs::create_directories(coverage);
    // The process id and the running number together keep guided runs, in one process or in
    // several, from overwriting each other's reports.
    paths::write_file_atomically(
        coverage / fmt::format("c-{}-guided-{}.json", ::getpid(), g_guided_reports.fetch_add(1)),
        json::to_string(json::Value(std::move(report))));
  } catch (const Error&) {
    // No report: the kept cases' lines count as never run.
  } catch (const fs::filesystem_error&) {
  }
  return reached;
}

bool c_coverage_measured() {
  // gcov is asked once per process and the answer is kept. The build with coverage and the guided
  // counters folder both depend on it, so it must not change between the two.
  static const bool answers = [] {
    try {
      process::Command command("gcov");
      command.arg("--version");
      return process::run_with_capture(command, process::kShortRunTimeout).status.success();
    } catch (const Error&) {
      return false;
    }
  }();
  return answers;
}

// write_c_line_report takes every matching file as part of the current recording, so leftovers
// would report lines that this run did not execute. A file that cannot be removed is passed over.
void remove_c_coverage_counters(const fs::path& work_dir) {
  std::error_code ec;
  for (const fs::path& file : counter_files(work_dir))
    fs::remove(file, ec);
}

void add_gcov_lines(json::Object& report, std::string_view gcov_json,
                    const std::set<fs::path>& watched) {
  for (std::string_view line : split_on(gcov_json, '\n')) {
    if (trim(line).empty()) continue;
    // Each line is a document of its own, so one that does not parse is skipped without losing its
    // neighbours.
    json::Value document;
    try {
      document = json::parse(line);
    } catch (const Error&) {
      continue;
    }
    const json::Value* files = document.find("files");
    const json::Value* cwd = document.find("current_working_directory");
    if (files == nullptr || !files->is_array()) continue;
    for (const json::Value& file : files->as_array()) {
      const json::Value* name = file.find("file");
      const json::Value* lines = file.find("lines");
      if (name == nullptr || !name->is_string() || lines == nullptr || !lines->is_array()) continue;
      // gcov may name a file relative to the folder the compiler ran in, which the document gives:
      // "../grade.c" in "/repo/w" becomes "/repo/grade.c" once real_path has tidied it.
      fs::path path(name->as_string());
      if (path.is_relative() && cwd != nullptr && cwd->is_string())
        path = fs::path(cwd->as_string()) / path;
      path = real_path(path);
      if (!watched.contains(path)) continue;
      // This refers to the entry inside the report, created if it is new. What earlier documents
      // put there is read into sets, extended, and written back at the end of the loop body.
      json::Value& entry = report[path.string()];
      if (!entry.is_object()) entry = json::Value(json::Object{});
      std::set<std::uint64_t> code = numbers(entry.find("lines"));
      std::set<std::uint64_t> reached = numbers(entry.find("reached"));
      auto spans = spans_of(entry.find("functions"));
      if (const json::Value* functions = file.find("functions");
          functions != nullptr && functions->is_array()) {
        for (const json::Value& function : functions->as_array()) {
          const json::Value* first = function.find("start_line");
          const json::Value* last = function.find("end_line");
          const json::Value* count = function.find("execution_count");
          if (first == nullptr || last == nullptr || !first->is_u64() || !last->is_u64()) continue;
          bool& ran = spans[{first->as_u64(), last->as_u64()}];
          // Counts are reduced to ran or not ran, and one document that ran the function is
          // enough: counts of 0 and 3 for the same span give true.
          ran = ran || (count != nullptr && count->is_u64() && count->as_u64() != 0);
        }
      }
      for (const json::Value& counted : lines->as_array()) {
        const json::Value* number = counted.find("line_number");
        const json::Value* count = counted.find("count");
        if (number == nullptr || !number->is_u64()) continue;
        code.insert(number->as_u64());
        if (count != nullptr && count->is_u64() && count->as_u64() != 0)
          reached.insert(number->as_u64());
      }
      json::Array listed;
      for (const auto& [span, ran] : spans)
        listed.emplace_back(
            json::Object{{"first", span.first}, {"last", span.second}, {"ran", ran}});
      // Replaces the whole entry, which is correct because the three sets already hold its old
      // contents.
      entry = json::Value(json::Object{{"lines", json::Array(code.begin(), code.end())},
                                       {"reached", json::Array(reached.begin(), reached.end())},
                                       {"functions", std::move(listed)}});
    }
  }
}

void write_c_line_report(const fs::path& crate_dir, const model::Manifest& manifest) {
  const fs::path work_dir = work_dir_of(crate_dir);
  const std::vector<fs::path> counters = counter_files(work_dir);
  if (counters.empty()) return;
  std::set<fs::path> watched;
  for (const model::ExportedFn& fn : manifest.exports)
    watched.insert(real_path(manifest.root / fn.file));
  json::Object report;
  try {
    // gcov is run for each counters file on its own, so a run that exits with a failure costs the
    // lines of that file alone. An Error thrown on the way leaves no report at all.
    for (const fs::path& counter : counters) {
      process::Command command("gcov");
      command.arg("--json-format").arg("--stdout").arg(counter.filename()).current_dir(work_dir);
      const process::CapturedOutput out =
          process::run_with_capture(command, process::kShortRunTimeout);
      if (out.status.success()) add_gcov_lines(report, out.stdout, watched);
    }
    // With no watched file in gcov's output there is no report, rather than an empty one.
    if (report.empty()) return;
    const fs::path coverage = work_dir / "coverage";
    fs::create_directories(coverage);
    paths::write_file_atomically(coverage / fmt::format("c-{}.json", ::getpid()),
                                 json::to_string(json::Value(std::move(report))));
  } catch (const Error&) {
    // No report: the recording then holds no coverage, and says so.
  } catch (const fs::filesystem_error&) {
  }
}

}  // namespace zelvane::harness
