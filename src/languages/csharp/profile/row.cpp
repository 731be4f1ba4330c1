// C#'s row of the profiler table: no profiler runs its workloads here.
#include <fmt/format.h>

#include "profile/profile_row.h"

namespace zelvane::languages::csharp {
namespace {

std::optional<std::string> refusal(std::string_view name) {
  return fmt::format(
      "`{}` does not run C# workloads yet; use `dotnet-trace` or your IDE's profiler and port "
      "the hot loops it shows",
      name);
}

}  // namespace

const profile::ProfileRow kProfileRow = {
    .refusal = refusal,
    .run = profile::no_profiler,
    .child_calls = std::nullopt,
    .compiles_functions = false,
    .exported_functions = profile::listed_exported_functions,
    .profiler_note = "",
};

}  // namespace zelvane::languages::csharp
