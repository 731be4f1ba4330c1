// The analyze driver: from a folder of source code to the analysis report, with each unit's
// exports counted and the units to start with chosen.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/parallel.h"
#include "front_end/common/unit_walk.h"
#include "front_end/front_end.h"
#include "model/language.h"
#include "model/report.h"
#include "model/sources.h"

namespace zelvane::analyze {

/// Parsed files `analyze_repository` hands back instead of releasing them once read.
struct KeptParses {
  /// The listed paths (as the listing gives them) whose parsed files are wanted.
  std::vector<std::string> paths;
  /// Filled by the analysis: the parsed files of those paths that were read and parsed.
  std::vector<front_end::ParsedFile> parsed;
  /// Beside each of `parsed`, the functions the export listing read from it as the file's own
  /// (before its unit's declarations apply); none for a file the listing passed over (a test).
  std::vector<std::optional<std::vector<model::ExportedFn>>> listed_functions;
};

/// Analyses the repository at `root` as `language` (detected when none is given). Throws Error
/// for a missing folder ("no folder {}"), a folder that cannot be listed ("reading {}"), a file,
/// a language this build cannot analyse, or a failed listing. Folders and files below the root
/// that cannot be read are named in the report's warnings. The report has no whole-app section.
/// Files are read and parsed on up to `threads` threads; the report is the same for any number.
/// `whole_modules`, when given, receives the TS/JS modules read from the whole text of listed
/// files, by path, for a later unit walk over the same files (`ts::TsModuleCache::whole`).
/// `kept`, when given, receives the parsed files of the paths it names, so that a caller
/// reading those files again need not parse them twice.
model::Report analyze_repository(const std::filesystem::path& root,
                                 std::optional<Language> language,
                                 unsigned threads = machine_threads(),
                                 ts::ModuleTable* whole_modules = nullptr,
                                 KeptParses* kept = nullptr);

/// The sources a run of `analyze_units` listed, and the language it listed them for.
struct ListedSources {
  Language language = Language::Ts;
  model::ProjectSources sources;
};

/// The report of `analyze_repository` as far as it comes without reading any file: the language,
/// the units with their ids and files, and the packages that hold units. Risks, lines, exports
/// and statuses are left out, and so are the warnings about files that could not be read. Throws as
/// `analyze_repository` does for the folder, the language and the listing. `listed`, when given,
/// receives the listing the units were made from (`front_end::list_project_sources`); it is left
/// empty when nothing pointed at a language, as nothing is listed then.
model::Report analyze_units(const std::filesystem::path& root, std::optional<Language> language,
                            std::optional<ListedSources>* listed = nullptr);

/// The ids of the units recommended as first ports, at most 10, best first.
std::vector<std::string> choose_start_here(const std::vector<model::UnitReport>& units);

/// Appends the caution note to every caution unit named in `start_here`.
void status_caution_note(std::vector<model::UnitReport>& units,
                         const std::vector<std::string>& start_here);

/// Whether a lower-cased extension names a compiled or packaged file ("so", "apk", "jar", ...).
bool is_compiled_extension(std::string_view lowered_extension);

/// Why compiled files cannot be ported (no final period).
extern const std::string_view kCompiledExplanation;

}  // namespace zelvane::analyze
