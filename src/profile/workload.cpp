#include "profile/workload.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <utility>

#include "base/error.h"
#include "base/utf8.h"
#include "json/read.h"
#include "paths/file_io.h"
#include "process/process.h"
#include "process/spawn_error.h"

namespace zelvane::profile {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

namespace fs = std::filesystem;

std::string_view file_name_of(std::string_view word) {
  size_t slash = word.find_last_of("/\\");
  return slash == std::string_view::npos ? word : word.substr(slash + 1);
}

// The workload as a command run in the root, its standard output sent to standard error.
process::Command workload_command(const fs::path& root, std::string program,
                                  std::span<const std::string> args) {
  process::Command command(std::move(program));
  command.args_from(args);
  command.current_dir(root);
  command.set_stdout(process::Stdio::parent_stderr());
  return command;
}

// Runs the workload and returns its wall time in milliseconds; a non-zero exit is an error.
double run_workload(const process::Command& command) {
  Clock::time_point start = Clock::now();
  process::ExitStatus status = process::ExitStatus::exited(0);
  try {
    status = process::run_inherit(command, process::kLongRunTimeout);
  } catch (process::SpawnError& error) {
    error.add_context(fmt::format("running {}", command.program));
    throw;
  }
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (!status.success()) bail("the workload failed ({})", status);
  return ms;
}

// The value of an environment variable as the workload's own options start from it: "" when
// unset or not valid UTF-8.
std::string inherited_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !is_valid_utf8(value)) return "";
  return value;
}

// The rows a profiler wrote to `path`, as a non-empty array of row objects. A text that is cut
// short, empty or holds anything else is an error naming the file.
json::Array parse_rows(const fs::path& path, std::string_view text) {
  json::Value value =
      with_file_context(FileAction::Parsing, path, [&] { return json::parse(text); });
  bool rows = value.is_array() && !value.as_array().empty();
  for (const json::Value& row : rows ? value.as_array() : json::Array{})
    rows &= row.is_object();
  if (!rows) bail("{} holds no profile rows: expected a JSON array of objects", display_path(path));
  return std::move(value.as_array());
}

// `parse_rows` of the file at `path`; a file that cannot be read is an error naming it.
json::Array read_rows_file(const fs::path& path) {
  std::string text =
      with_file_context(FileAction::Reading, path, [&] { return paths::read_file_bytes(path); });
  return parse_rows(path, text);
}

}  // namespace zelvane::profile
