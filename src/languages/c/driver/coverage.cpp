#include "languages/c/driver/coverage.h"

#include <fmt/format.h>
#include <unistd.h>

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
#include "process/process.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;

fs::path real_path(const fs::path& path) {
  std::error_code ec;
  fs::path real = fs::canonical(path, ec);
  return ec ? path.lexically_normal() : real;
}

std::vector<fs::path> counter_files(const fs::path& work_dir) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::directory_iterator it(work_dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with("record-") && name.ends_with(".gcda")) files.push_back(it->path());
  }
  return files;
}

std::map<std::pair<std::uint64_t, std::uint64_t>, bool> spans_of(const json::Value* list) {
  std::map<std::pair<std::uint64_t, std::uint64_t>, bool> out;
  if (list == nullptr || !list->is_array()) return out;
  for (const json::Value& item : list->as_array()) {
    const json::Value* first = item.find("first");
    const json::Value* last = item.find("last");
    const json::Value* ran = item.find("ran");
    if (first == nullptr || last == nullptr || !first->is_u64() || !last->is_u64()) continue;
    bool& known = out[{first->as_u64(), last->as_u64()}];
    known = known || (ran != nullptr && ran->is_bool() && ran->as_bool());
  }
  return out;
}

std::set<std::uint64_t> numbers(const json::Value* list) {
  std::set<std::uint64_t> out;
  if (list == nullptr || !list->is_array()) return out;
  for (const json::Value& n : list->as_array())
    if (n.is_u64()) out.insert(n.as_u64());
  return out;
}

}  // namespace

bool c_coverage_measured() {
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

void remove_c_coverage_counters(const fs::path& work_dir) {
  std::error_code ec;
  for (const fs::path& file : counter_files(work_dir))
    fs::remove(file, ec);
}

void add_gcov_lines(json::Object& report, std::string_view gcov_json,
                    const std::set<fs::path>& watched) {
  for (std::string_view line : split_on(gcov_json, '\n')) {
    if (trim(line).empty()) continue;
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
      fs::path path(name->as_string());
      if (path.is_relative() && cwd != nullptr && cwd->is_string())
        path = fs::path(cwd->as_string()) / path;
      path = real_path(path);
      if (!watched.contains(path)) continue;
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
    for (const fs::path& counter : counters) {
      process::Command command("gcov");
      command.arg("--json-format").arg("--stdout").arg(counter.filename()).current_dir(work_dir);
      const process::CapturedOutput out =
          process::run_with_capture(command, process::kShortRunTimeout);
      if (out.status.success()) add_gcov_lines(report, out.stdout, watched);
    }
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
