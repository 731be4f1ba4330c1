// Java's row of the profiler table.
#include <fmt/format.h>

#include "base/error.h"
#include "languages/java/profile/java_profile.h"
#include "profile/profile_row.h"
#include "profile/workload.h"

namespace zelvane::languages::java {
namespace {

namespace fs = std::filesystem;
using namespace profile;

profile::ProfileData run(const fs::path& root, const std::vector<std::string>& workload,
                         const fs::path& temp) {
  fs::path folder = temp / "jfr";
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  with_file_context(FileAction::Creating, folder, [&] { fs::create_directory(folder); });
  // The recording is named by a folder: each JVM the workload starts then writes a file of its
  // own in it, named with its process id (a "%p" in a file name is left as it is by JDK 17, so
  // every JVM would write over one file).
  std::string options = inherited_env("JAVA_TOOL_OPTIONS") +
                        fmt::format(
                            " -XX:StartFlightRecording=filename={},settings=profile "
                            "-XX:FlightRecorderOptions=stackdepth=256 -Xlog:jfr+startup=error",
                            folder.string());
  process::Command command =
      workload_command(root, workload[0], std::span<const std::string>(workload).subspan(1));
  command.set_env("JAVA_TOOL_OPTIONS", options);
  run_workload(command);

  std::vector<Sample> samples = read_java_recordings(root, temp);
  ProfileData data;
  aggregate_samples(samples, data.functions);
  data.total_ms = static_cast<double>(samples.size()) * kJavaSampleMs;
  return data;
}

}  // namespace

const profile::ProfileRow kProfileRow = {
    .refusal = profile::has_profiler,
    .run = run,
    .child_calls = std::nullopt,
    .compiles_functions = false,
    .exported_functions = profile::listed_exported_functions,
    .profiler_note = "",
};

}  // namespace zelvane::languages::java
