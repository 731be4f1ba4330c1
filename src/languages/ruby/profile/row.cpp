// Ruby's row of the profiler table.
#include <fmt/format.h>

#include "base/error.h"
#include "languages/ruby/profile/ruby_tracer.h"
#include "paths/file_io.h"
#include "profile/profile_row.h"
#include "profile/python_rows.h"
#include "profile/workload.h"

namespace zelvane::languages::ruby {
namespace {

namespace fs = std::filesystem;
using namespace profile;

// Writes the tracer into `temp`, has Ruby load it through `RUBYOPT`, runs the workload and turns
// the rows file into profile data. The workload must hold at least its program, which
// `workload[0]` reads.
profile::ProfileData run(const fs::path& root, const std::vector<std::string>& workload,
                         const fs::path& temp) {
  fs::path tracer = temp / "zelvane_profile.rb";
  with_file_context(FileAction::Writing, tracer,
                    [&] { paths::write_file_bytes(tracer, ruby_tracer_module()); });
  fs::path rows = temp / "profile.json";
  process::Command command =
      workload_command(root, workload[0], std::span<const std::string>(workload).subspan(1));
  // Appended to the inherited value, so options already set there still reach Ruby.
  command.set_env("RUBYOPT", inherited_env("RUBYOPT") + " -r" + tracer.string());
  command.set_env(std::string(kProfileOutVariable), rows);
  double wall_ms = run_workload(command);

  // A failed read gains this hint, since a workload that starts no Ruby leaves no rows file.
  std::string text = with_context(
      [&] { return paths::read_file_bytes(rows); },
      [] { return std::string("the Ruby tracer wrote nothing: is the workload a Ruby process?"); });
  ProfileData data = read_profile_rows(root, parse_rows(rows, text));
  // These two are set after the rows are read, so the total is the measured wall time rather than
  // a sum of rows.
  data.unattributed_child_ms = 0;
  data.total_ms = wall_ms;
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

}  // namespace zelvane::languages::ruby
