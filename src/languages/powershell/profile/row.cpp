// PowerShell's row of the profiler table: no profiler runs its workloads here.
#include <fmt/format.h>

#include "profile/profile_row.h"

namespace zelvane::languages::powershell {
namespace {

// Gives a text for every `name`, so no profiler is accepted. The doubled braces are fmt escapes:
// the reader sees `Measure-Command { pwsh -NoProfile -c 1 }`, and only the first `{}` is filled.
std::optional<std::string> refusal(std::string_view name) {
  return fmt::format(
      "`{}` does not run PowerShell workloads yet. Time one `pwsh` start first "
      "(`Measure-Command {{ pwsh -NoProfile -c 1 }}`): when a tool starts a shell per "
      "command, start-up is the slow part and no port fixes it; keep one shell open. For a "
      "script whose own logic is slow, time its functions with `Measure-Command` and port "
      "those",
      name);
}

}  // namespace

// The refusal and the `run` entry must agree: a profiler that starts to support PowerShell needs a
// change in both.
const profile::ProfileRow kProfileRow = {
    .refusal = refusal,
    .run = profile::no_profiler,
    .child_calls = std::nullopt,
    .compiles_functions = false,
    .exported_functions = profile::listed_exported_functions,
    .profiler_note = "",
};

}  // namespace zelvane::languages::powershell
