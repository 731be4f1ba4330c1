/*
 * Turns the counters left by runs of a covered Go driver into a JSON line report, and translates a
 * list of unreached lines into the names the driver uses. The counters' folder is emptied by the
 * reset, filled by the driver's runs and then read by write_go_line_report, so a report has to be
 * made before the next reset. That function has the covdata tool write a text file, go_line_report
 * parses it, and the result goes to the coverage folder. Failures of the tool end in no report,
 * not in an error to the caller.
 */
#include "languages/go/driver/coverage.h"

#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "harness/common/protocol.h"
#include "json/write.h"
#include "languages/go/driver/build.h"
#include "languages/go/glue/go_types.h"
#include "paths/atomic_write.h"
#include "paths/file_io.h"
#include "process/process.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;

// The guided runs' line reports of this process so far: each is kept under a name of its own.
std::atomic<std::uint64_t> g_guided_reports{0};

// Reads a plain unsigned decimal. The whole text has to be used up, so "12x", an empty text, a
// sign or a value too large for 64 bits gives nothing.
std::optional<std::uint64_t> number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The line of a "line.column" position.
std::optional<std::uint64_t> line_of(std::string_view position) {
  // For "4.29" this reads 4. With no dot, find gives npos and the whole text is taken as the line.
  return number(position.substr(0, position.find('.')));
}

// The top-level functions of a gofmt-formatted source: from a line starting with "func " to the
// first line after it that is "}" alone.
std::vector<std::pair<std::uint64_t, std::uint64_t>> go_functions(std::string_view text) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
  // Lines count from 1, which leaves 0 free to mean that no function is open.
  std::uint64_t number = 0;
  std::uint64_t open = 0;  // the first line of the function open; 0 while none is
  for (std::string_view line : split_on(text, '\n')) {
    ++number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (open == 0 && line.starts_with("func ")) {
      // A function written on one line, such as "func f() {}", has no closing line of its own, so
      // its span is that single line.
      if (line.ends_with("}")) {
        spans.emplace_back(number, number);
      } else {
        open = number;
      }
    } else if (open != 0 && line == "}") {
      // Only a brace in the first column closes the function; the braces of inner blocks are
      // indented in formatted source and do not match. A function still open at the end of the
      // text gives no span.
      spans.emplace_back(open, number);
      open = 0;
    }
  }
  return spans;
}

// The covdata tool. `go tool covdata` takes a start of the go command each time, longer than the
// tool's own run: the program it names is kept beside the driver built by the same toolchain
// ("<driver>.covdata") and run itself while it is there.
process::Command covdata_command(const fs::path& driver) {
  fs::path kept = driver;
  // Appends to the file name itself, where the / operator would make a path below the driver.
  kept += ".covdata";
  std::error_code ec;
  std::optional<std::string> program = paths::read_utf8_file(kept);
  if (program) *program = std::string(trim(*program));
  // The kept path is trusted only while it names a regular file. After a toolchain is removed or
  // its cache cleaned, the path is asked for again and the kept file rewritten.
  if (!program || program->empty() || !fs::is_regular_file(*program, ec)) {
    program.reset();
    process::Command named = go_command_env();
    // With -n the go command prints the tool's path and does not run it. It is asked from the
    // driver's folder.
    named.arg("tool").arg("-n").arg("covdata").current_dir(driver.parent_path());
    try {
      const process::CapturedOutput out =
          process::run_with_capture(named, process::kShortRunTimeout);
      const std::string path(trim(out.stdout));
      if (out.status.success() && !path.empty() && fs::is_regular_file(path, ec)) {
        // Set before the path is stored, so if storing it throws an Error the program found is
        // still used for this run.
        program = path;
        paths::write_file_atomically(kept, path + "\n");
      }
    } catch (const Error&) {
      // The go command runs the tool itself.
    }
  }
  if (program) return process::Command(*program);
  process::Command command = go_command_env();
  command.arg("tool").arg("covdata");
  return command;
}

}  // namespace

fs::path go_coverage_counters(const fs::path& crate_dir) {
  return work_dir_of(crate_dir) / "go-coverage";
}

void reset_go_coverage_counters(const fs::path& crate_dir) {
  const fs::path folder = go_coverage_counters(crate_dir);
  std::error_code ec;
  // Both calls report through ec and do not throw, so a folder that cannot be emptied does not
  // stop the caller.
  fs::remove_all(folder, ec);
  fs::create_directories(folder, ec);
}

json::Object go_line_report(std::string_view textfmt, std::string_view import_path,
                            const fs::path& package_folder) {
  // Sets, because blocks overlap and share lines: duplicates fall away, and the order they keep is
  // needed by the lower_bound search below. Each reached line is also a code line, as both are
  // filled in one loop.
  struct Lines {
    std::set<std::uint64_t> code;
    std::set<std::uint64_t> reached;
  };
  std::map<std::string, Lines> files;
  // The slash at the end keeps "example.com/mod/y.go" from passing as a file of "example.com/m".
  const std::string prefix = std::string(import_path) + "/";
  for (std::string_view line : split_on(textfmt, '\n')) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    // "<import path>/<file>.go:<line>.<col>,<line>.<col> <statements> <count>"
    const std::size_t colon = line.rfind(':');
    if (colon == std::string_view::npos || line.starts_with("mode:")) continue;
    const std::string_view name = line.substr(0, colon);
    const std::vector<std::string_view> fields = split_on(line.substr(colon + 1), ' ');
    // A second slash after the prefix means a package in a folder below the unit's, such as the
    // driver's own, so the block is skipped.
    if (fields.size() != 3 || !name.starts_with(prefix) ||
        name.find('/', prefix.size()) != std::string_view::npos)
      continue;
    const std::size_t comma = fields[0].find(',');
    if (comma == std::string_view::npos) continue;
    const auto first = line_of(fields[0].substr(0, comma));
    const auto last = line_of(fields[0].substr(comma + 1));
    const auto count = number(fields[2]);
    if (!first || !last || !count || *last < *first) continue;
    Lines& lines = files[(package_folder / name.substr(prefix.size())).string()];
    // Both ends count. A block 4.29,5.19 that ran marks 4 and 5 as code and reached; 5.19,7.3 with
    // count 0 then adds 6 and 7 as code only, and 5 stays reached.
    for (std::uint64_t n = *first; n <= *last; ++n) {
      lines.code.insert(n);
      if (*count != 0) lines.reached.insert(n);
    }
  }
  json::Object report;
  for (auto& [name, lines] : files) {
    json::Array code(lines.code.begin(), lines.code.end());
    json::Array reached(lines.reached.begin(), lines.reached.end());
    json::Object entry{{"lines", std::move(code)}, {"reached", std::move(reached)}};
    json::Array functions;
    // The spans come from the source on disk as it is now. A file that cannot be read counts as
    // empty text, and its entry then has no "functions" member.
    for (const auto& [first, last] : go_functions(paths::read_utf8_file(name).value_or(""))) {
      const auto ran = lines.reached.lower_bound(first);
      functions.emplace_back(json::Object{
          {"first", first}, {"last", last}, {"ran", ran != lines.reached.end() && *ran <= last}});
    }
    if (!functions.empty()) entry.insert_or_assign("functions", std::move(functions));
    report.insert_or_assign(name, json::Value(std::move(entry)));
  }
  return report;
}

fs::path go_unreached_file(const fs::path& unreached, const model::Manifest& manifest) {
  std::error_code ec;
  const fs::path unit_folder(codegen::go_unit_folder(manifest));
  // Links are resolved because the listed files are compared with this folder by path. If that
  // fails, the folder as given is used, only tidied as text.
  const fs::path real_folder = fs::canonical(unit_folder, ec);
  const fs::path folder = ec ? unit_folder.lexically_normal() : real_folder;
  const std::string import_path = go_unit_import_path(manifest);
  json::Object named;
  // A list that is missing or is no object gives an empty object, which is still written, so the
  // returned path can be read either way.
  const std::optional<json::Value> listed = paths::read_json_file(unreached);
  if (listed && listed->is_object()) {
    for (const auto& [file, lines] : listed->as_object()) {
      const fs::path path(file);
      // The parent must equal the folder exactly, so files in folders below it are left out too.
      if (path.parent_path() != folder) continue;
      named.insert_or_assign(import_path + "/" + path.filename().string(), lines);
    }
  }
  fs::path out = unreached;
  out += ".go.json";
  paths::write_file_atomically(out, json::to_string(json::Value(std::move(named))));
  return out;
}

void write_go_line_report(const fs::path& crate_dir, const model::Manifest& manifest,
                          const fs::path& driver, bool guided) {
  const fs::path counters = go_coverage_counters(crate_dir);
  std::error_code ec;
  // A missing folder makes is_empty return false and set ec, so ec has to be tested as well.
  if (fs::is_empty(counters, ec) || ec) return;
  // The process id keeps two processes working on the same crate from writing over each other's
  // text.
  const fs::path text_file = work_dir_of(crate_dir) / fmt::format("go-coverage-{}.txt", ::getpid());
  try {
    process::Command command = covdata_command(driver);
    command.arg("textfmt");
    command.arg("-i=" + counters.string()).arg("-o=" + text_file.string());
    const process::CapturedOutput out =
        process::run_with_capture(command, process::kShortRunTimeout);
    if (out.status.success()) {
      const std::optional<std::string> text = paths::read_utf8_file(text_file);
      std::error_code canonical_error;
      const fs::path unit_folder(codegen::go_unit_folder(manifest));
      const fs::path folder = fs::canonical(unit_folder, canonical_error);
      const json::Object report = go_line_report(text.value_or(""), go_unit_import_path(manifest),
                                                 canonical_error ? unit_folder : folder);
      if (!report.empty()) {
        const fs::path coverage = work_dir_of(crate_dir) / "coverage";
        fs::create_directories(coverage);
        // A plain report has one name per process, so a later one replaces it. Guided reports take
        // the next number from the shared counter, starting at 0, and stand side by side.
        paths::write_file_atomically(
            coverage / (guided ? fmt::format("go-{}-guided-{}.json", ::getpid(),
                                             g_guided_reports.fetch_add(1))
                               : fmt::format("go-{}.json", ::getpid())),
            json::to_string(json::Value(report)));
      }
    }
  } catch (const Error&) {
    // No report: the recording then holds no coverage, and says so.
  } catch (const fs::filesystem_error&) {
  }
  // Placed after the try block so that the text goes away after a caught error too; a file that
  // was never made is no problem for the form taking ec.
  fs::remove(text_file, ec);
}

}  // namespace zelvane::harness
