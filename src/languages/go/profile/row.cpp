// Go's row of the profiler table.
#include <fmt/format.h>

#include "base/error.h"
#include "base/utf8.h"
#include "languages/go/profile/go_profile.h"
#include "process/process.h"
#include "profile/profile_row.h"
#include "profile/workload.h"

namespace zelvane::languages::go {
namespace {

namespace fs = std::filesystem;
using namespace profile;

// Profiles a `go test` run by having it write a CPU profile into the temp folder, printing that
// file as text with `go tool pprof -raw`, and turning the parsed samples into per-function figures
// and a total in milliseconds. The workload has to finish first, since pprof reads the file it
// leaves behind.
profile::ProfileData run(const fs::path& root, const std::vector<std::string>& workload,
                         const fs::path& temp) {
  if (file_name_of(workload[0]) != "go" || workload.size() < 2 || workload[1] != "test") {
    bail(
        "for Go, profile a benchmark or test: `zelvane profile . -- go test -run XXX -bench . "
        "./pkg` (Go profiles only from inside the process; `go test` adds -cpuprofile)");
  }
  fs::path pprof = temp / "cpu.pprof";
  std::vector<std::string> args{"test", "-cpuprofile=" + pprof.string()};
  // Skips the first two words, since the program is passed separately and "test" is already in
  // place: `go test -bench . ./pkg` runs as `go test -cpuprofile=<temp>/cpu.pprof -bench . ./pkg`.
  // The added flag comes first because `go test` hands everything after `-args` to the test
  // binary.
  args.insert(args.end(), workload.begin() + 2, workload.end());
  run_workload(workload_command(root, workload[0], args));

  process::Command print("go");
  print.args_from({"tool", "pprof", "-raw"}).arg(pprof).current_dir(root);
  process::CapturedOutput out = process::run_with_capture(print, process::kLongRunTimeout);
  if (!out.status.success()) bail("go tool pprof failed: {}", utf8_lossy(out.stderr));

  ProfileData data;
  std::vector<Sample> samples = read_go_samples(root, utf8_lossy(out.stdout), pprof.string());
  aggregate_samples(samples, data.functions);
  for (const Sample& sample : samples)
    data.total_ms += sample.ms;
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

}  // namespace zelvane::languages::go
