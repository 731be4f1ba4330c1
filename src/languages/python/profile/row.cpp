// Python's row of the profiler table.
#include <fmt/format.h>

#include "base/error.h"
#include "languages/python/profile/python_child_calls.h"
#include "paths/file_io.h"
#include "process/process.h"
#include "profile/profile_row.h"
#include "profile/python_rows.h"
#include "profile/workload.h"

namespace zelvane::languages::python {
namespace {

namespace fs = std::filesystem;
using namespace profile;

// Runs the workload under cProfile, then has a small script turn the binary stats into JSON rows
// that are read back. The workload must not be empty, as its first element is taken as the
// interpreter. All intermediate files go into `temp`.
profile::ProfileData run(const fs::path& root, const std::vector<std::string>& workload,
                         const fs::path& temp) {
  // A prefix test, so python3 and python3.12 both pass. A script named directly is refused,
  // because the `-m cProfile` arguments are meant for the interpreter.
  if (!file_name_of(workload[0]).starts_with("python")) {
    bail("for Python, give the interpreter and script: `zelvane profile . -- python3 bench.py`");
  }
  // The profiler options go between interpreter and script: `python3 bench.py 5` runs as `python3
  // -m cProfile -o <temp>/profile.pstats bench.py 5`.
  fs::path stats = temp / "profile.pstats";
  std::vector<std::string> args{"-m", "cProfile", "-o", stats.string()};
  args.insert(args.end(), workload.begin() + 1, workload.end());
  double wall_ms = run_workload(workload_command(root, workload[0], args));

  fs::path script = temp / "pstats_json.py";
  with_file_context(FileAction::Writing, script,
                    [&] { paths::write_file_bytes(script, pstats_json_script()); });
  fs::path rows = temp / "profile.json";
  // The interpreter that wrote the stats also reads them, since the pstats format is not
  // guaranteed to be compatible between Python versions.
  process::Command convert(workload[0]);
  convert.arg(script).arg(stats).arg(rows);
  // Whatever the script prints goes to stderr and stays out of this program's own stdout.
  convert.set_stdout(process::Stdio::parent_stderr());
  if (!process::run_inherit(convert, process::kLongRunTimeout).success()) {
    bail("reading the cProfile output failed");
  }

  ProfileData data = read_profile_rows(root, read_rows_file(rows));
  // The total is the wall time of the workload run, taken before the conversion starts.
  data.total_ms = wall_ms;
  return data;
}

constexpr std::string_view kProfilerNote =
    "Python is profiled with cProfile, which traces every call and slows call-heavy code several "
    "times: the times are of the profiled run, and a function with many small calls looks hotter "
    "than it is.";

}  // namespace

const profile::ProfileRow kProfileRow = {
    .refusal = profile::has_profiler,
    .run = run,
    .child_calls = profile::scan_python_child_calls,
    .compiles_functions = true,
    .exported_functions = profile::listed_exported_functions,
    .profiler_note = kProfilerNote,
};

}  // namespace zelvane::languages::python
