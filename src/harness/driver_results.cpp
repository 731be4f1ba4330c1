#include "harness/driver_results.h"

#include <fmt/format.h>

#include "base/error.h"
#include "harness/common/protocol.h"
#include "json/read.h"
#include "paths/guarded_read.h"

namespace zelvane::harness {
namespace {

bool is_error_case(const json::Value& line) {
  if (line.find("error") != nullptr || line.find("panic") != nullptr) return true;
  const json::Value* results = line.find("results");
  if (results == nullptr || !results->is_array()) return false;
  for (const json::Value& result : results->as_array()) {
    if (result.find("error") != nullptr) return true;
  }
  return false;
}

std::string line_name(const json::Value& line) {
  for (std::string_view key : {"fn", "class"}) {
    const json::Value* name = line.find(key);
    if (name != nullptr && name->is_string()) return name->as_string();
  }
  return {};
}

std::vector<json::Value> read_timed_out(const std::filesystem::path& crate_dir) {
  std::vector<json::Value> out;
  std::optional<std::string> text =
      paths::read_regular_file(work_dir_of(crate_dir) / "timed-out.json", paths::FinalLink::Follow);
  if (!text) return out;
  json::Value parsed;
  try {
    parsed = json::parse(*text);
  } catch (const Error&) {
    return out;
  }
  if (!parsed.is_array()) return out;
  for (const json::Value& element : parsed.as_array()) {
    const json::Value* fn = element.find("fn");
    const json::Value* args = element.find("args");
    out.push_back(json::Object{{"fn", fn != nullptr ? *fn : json::Value()},
                               {"args", args != nullptr ? *args : json::Value()}});
  }
  return out;
}

}  // namespace

RecordOutcome read_driver_results(const std::filesystem::path& crate_dir,
                                  const std::filesystem::path& cases_file, std::uint64_t traps,
                                  std::vector<std::string> regex_functions,
                                  std::optional<json::Value> coverage) {
  const std::string text = with_file_context(FileAction::Reading, cases_file, [&] {
    return paths::read_whole_regular_file(cases_file, paths::FinalLink::Follow);
  });
  RecordOutcome outcome;
  outcome.path = cases_file;
  std::size_t start = 0;
  std::size_t number = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    ++number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) continue;
    json::Value value = with_context([&] { return json::parse(line); },
                                     [&] { return fmt::format("line {}", number); });
    ++outcome.cases;
    if (is_error_case(value)) ++outcome.errors;
    ++outcome.per_function[line_name(value)];
  }
  outcome.timed_out = read_timed_out(crate_dir);
  outcome.traps = traps;
  outcome.regex_functions = std::move(regex_functions);
  outcome.coverage = std::move(coverage);
  return outcome;
}

}  // namespace zelvane::harness
