// The table of the languages' profilers: one row per language, defined in the language's own
// folder (`languages/<language>/profile/row.cpp`), that `profile/profile_command.cpp` reads. Every
// member must be given; a language without a row fails the link.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/language.h"
#include "model/required.h"
#include "profile/child_processes.h"
#include "profile/stats.h"
#include "profile/verdicts.h"

namespace zelvane::profile {

/// Runs `workload` (program first) in `root` under the language's profiler, with `temp` for its
/// files, and folds what it wrote into the function table.
using ProfilerFn = ProfileData (*)(const std::filesystem::path& root,
                                   const std::vector<std::string>& workload,
                                   const std::filesystem::path& temp);
/// The refusal of a language without a profiler here, naming the command `name`; none for a
/// language with one.
using ProfilerRefusalFn = std::optional<std::string> (*)(std::string_view name);

/// The calls that start child processes in `text`, the source of the repository file `path`.
using ChildCallsFn = std::vector<ChildCall> (*)(std::string_view text, std::string_view path);

/// The exported functions of the hot file `path` (its text `text`) of the repository at `root`,
/// with the reason each stays in the source language.
using ExportedFunctionsFn = std::vector<ExportedWithNote> (*)(const std::filesystem::path& root,
                                                              Language language,
                                                              const std::string& path,
                                                              const std::string& text);

/// How one language's workloads are profiled.
struct ProfileRow {
  Required<ProfilerRefusalFn> refusal;
  Required<ProfilerFn> run;
  /// None: the language's sources are not scanned for child processes.
  Required<std::optional<ChildCallsFn>> child_calls;
  /// Whether its functions may be compiled to native code by a decorator (numba, JAX, Cython),
  /// which the advice on hot functions takes into account.
  Required<bool> compiles_functions;
  Required<ExportedFunctionsFn> exported_functions;
  /// What the report's reader should know of the times the profiler measures; "" for nothing.
  Required<std::string_view> profiler_note;
};

/// The row of `language`.
const ProfileRow& profile_row(Language language);

/// `exported_functions` of a language whose front end lists a file's functions alone.
std::vector<ExportedWithNote> listed_exported_functions(const std::filesystem::path& root,
                                                        Language language, const std::string& path,
                                                        const std::string& text);

/// `refusal` of a language with a profiler: none.
std::optional<std::string> has_profiler(std::string_view name);

/// `run` of a language without a profiler, whose refusal comes first: never runs.
[[noreturn]] ProfileData no_profiler(const std::filesystem::path& root,
                                     const std::vector<std::string>& workload,
                                     const std::filesystem::path& temp);

}  // namespace zelvane::profile

namespace zelvane::languages {
#define ZELVANE_PROFILE_ROW(value, folder)      \
  namespace folder {                            \
  extern const profile::ProfileRow kProfileRow; \
  }
ZELVANE_LANGUAGES(ZELVANE_PROFILE_ROW)
#undef ZELVANE_PROFILE_ROW
}  // namespace zelvane::languages
