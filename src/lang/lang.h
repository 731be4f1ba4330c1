// The per-language operations the analysis calls: classify an import, scan a file for risks,
// list a file's exports, list a project's sources, and find a dependency's crates-table entry.
// Each is one switch on `Language`; this build refuses the languages it has no front end for.
// TypeScript/JavaScript has its own analysis (ts/), which the callers reach directly.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crates/crates.h"
#include "lang/kotlin/front_end.h"
#include "lang/php/front_end.h"
#include "lang/powershell/front_end.h"
#include "lang/python/front_end.h"
#include "lang/ruby/front_end.h"
#include "model/exported_fn.h"
#include "model/file_risks.h"
#include "model/language.h"
#include "model/sources.h"

namespace zelvane::lang {

/// Whether this build can analyse repositories of `language`.
bool analysis_available(Language language);

/// The refusal for a language this build cannot analyse: "analysis of Go repositories is not
/// available in this build yet".
std::string analysis_unavailable_message(Language language);

/// What one import of `importer` names. `python_context` starts empty and is filled on the
/// first Python import of a scan. Languages without a front end give `Unknown`.
model::ImportKind classify_import(Language language, std::string_view importer,
                                  std::string_view specifier, const model::FileTable& files,
                                  const model::ProjectSources& sources,
                                  std::optional<PythonImportContext>& python_context);

/// The risk lines, imports and signals of one source file (empty for a language without a front
/// end), then its environment, state and clock lines.
model::FileRisks scan_file_risks(Language language, std::string_view text);

/// What one source file exports, with signatures; only Python lists classes.
std::pair<std::vector<model::ExportedFn>, std::vector<model::ExportedClass>> list_unit_functions(
    Language language, std::string_view path, std::string_view text);

/// The project's packages and source files. Throws Error for a failed listing.
model::ProjectSources list_project_sources(Language language, const std::filesystem::path& root);

/// The crates-table entry of an outside dependency of a `language` project; none when the
/// table has none.
std::optional<crates::CrateMatch> dependency_crate_entry(Language language, std::string_view name);

}  // namespace zelvane::lang
