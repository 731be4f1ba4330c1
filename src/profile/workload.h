// Running a workload under a profiler: the command in the repository's root, its wall time, the
// options it inherits, and the rows files the profilers write.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "json/value.h"
#include "process/command.h"

namespace zelvane::profile {

/// The last part of a path-like word ("/usr/bin/python3" gives "python3").
std::string_view file_name_of(std::string_view word);

/// The workload as a command run in `root`, its standard output sent to standard error.
process::Command workload_command(const std::filesystem::path& root, std::string program,
                                  std::span<const std::string> args);

/// Runs the workload and returns its wall time in milliseconds. Throws "running {}" over a failed
/// start and "the workload failed ({})" for a non-zero exit.
double run_workload(const process::Command& command);

/// The value of an environment variable as the workload's own options start from it: "" when
/// unset or not valid UTF-8.
std::string inherited_env(const char* name);

/// The rows a profiler wrote to `path`, as a non-empty array of row objects. Throws, naming the
/// file, for a text that is cut short, empty or holds anything else.
json::Array parse_rows(const std::filesystem::path& path, std::string_view text);

/// `parse_rows` of the file at `path`; throws, naming it, when it cannot be read.
json::Array read_rows_file(const std::filesystem::path& path);

}  // namespace zelvane::profile
