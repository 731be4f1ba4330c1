// The table of the languages' obligations readers: one row per language, defined in the
// language's own folder (`languages/<language>/obligations/row.cpp`), that the scan
// (`obligations/scan.cpp`) and the evidence read. Every member must be given; a language without
// a row fails the link.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "front_end/front_end.h"
#include "front_end/language_state.h"
#include "model/file_risks.h"
#include "model/followed_import.h"
#include "model/language.h"
#include "model/report.h"
#include "model/required.h"
#include "model/sources.h"
#include "obligations/facts.h"
#include "obligations/file_surface.h"
#include "obligations/gaps.h"
#include "obligations/module_routes.h"
#include "obligations/scan_gap.h"
#include "obligations/sources.h"

namespace zelvane::obligations {

/// What a file's readers are given: the file, and what the scan knows of the repository.
struct FileReadInputs {
  std::string_view path;  // root-relative
  std::string_view text;
  Language language;
  const front_end::ProjectTypes& types;
  /// The names of the repository's Python packages (folders with an `__init__.py`).
  const std::set<std::string>& packages;
  /// Whether the facts are the language's own, read from the parse the exports come from.
  bool facts_from_tree = false;
};

/// What a file's readers make of it.
struct FileRead {
  FileSurface surface;
  std::vector<model::ImportRef> imports;
  std::optional<FactsReading> facts;
};

/// Reads the exports and imports of one file into `out`, and, when `facts_from_tree` and the
/// parse serves, its facts; true when it read them, false to leave the facts to the scan's facts
/// reader.
using ReadFileFn = bool (*)(const FileReadInputs& in, FileRead& out);
/// The language's own facts reader, which the scan takes when its caller gives none.
using ReadFactsFn = FactsReading (*)(std::string_view path, std::string_view text);
/// The package an import `specifier` belongs to; none for a relative import.
using PackageOfImportFn = std::optional<std::string> (*)(std::string_view specifier);
/// Whether the star re-export `specifier` of `importer` leads to a file of `inventory`, with the
/// repository's source roots `roots`.
using ReexportInventoriedFn = bool (*)(std::string_view importer, std::string_view specifier,
                                       const std::vector<std::string>& roots,
                                       const std::unordered_set<std::string>& inventory);

/// What a scan's import follower starts from: the repository's canonical root, its source roots
/// (Python's) and its listing, whose packages and their dependencies are declared.
struct ImportFollowingInputs {
  const std::filesystem::path& root;
  const std::vector<std::string>& source_roots;
  const model::ProjectSources& listing;
};
/// The import follower of one scan, in the language's own form.
using StartFollowingFn =
    std::unique_ptr<front_end::LanguageState> (*)(const ImportFollowingInputs& in);
/// A copy of `follower`, for a thread that reads files beside the others: following an import
/// fills the follower's caches, so no two threads use one follower at once.
using CopyFollowerFn =
    std::unique_ptr<front_end::LanguageState> (*)(const front_end::LanguageState& follower);
/// Where the import `specifier` of the file `importer` leads; with `quiet` no note is made.
using FollowImportFn = model::ImportResolution (*)(front_end::LanguageState& follower,
                                                   std::string_view importer,
                                                   std::string_view specifier, bool quiet);
/// Whether the import `specifier` of `importer` leads to a file or folder of the repository,
/// trying `names` in order (the specifier alone when empty).
using ImportReachesRepositoryFn = bool (*)(front_end::LanguageState& follower,
                                           std::string_view importer, std::string_view specifier,
                                           const std::vector<std::string>& names);
/// How the scan follows the imports of its files into the repository's other files.
struct ImportFollowing {
  Required<StartFollowingFn> start;
  Required<CopyFollowerFn> copy;
  Required<FollowImportFn> follow;
  Required<ImportReachesRepositoryFn> reaches_repository;
};

/// Joins the routes the routers of `files` export with the paths other files mount them at;
/// `resolve` gives the file an import of a file loads.
using JoinModuleMountsFn = ModuleMountJoin (*)(const std::vector<FileModuleRoutes>& files,
                                               const ModuleResolver& resolve);

/// What the packaging files of a repository declare: the files run as its commands, the places
/// not read and whether it declares commands at all.
struct PackagingManifest {
  std::vector<std::string> entry_files;
  std::vector<ScanGap> gaps;
  bool declares = false;
};
/// Reads the packaging files of the repository at `root`, listed as `listing`, with the scan's
/// sources `files` and the application's entry points.
using ReadManifestFn = PackagingManifest (*)(const std::filesystem::path& root,
                                             const model::ProjectSources& listing,
                                             const std::vector<std::string>& files,
                                             const std::vector<model::EntryPoint>& entry_points);

/// What the languages' own gaps are listed from: the canonical `root`, its listing, the module
/// sources listed, every path the scan queued and the obligations walk of `root`.
struct GapInputs {
  const std::filesystem::path& root;
  const model::ProjectSources& listing;
  const PathSet& listed_sources;
  const PathSet& queued;
  const ScanSources& sources;
};
/// Appends the gaps of one of the sections only some languages have to `gaps`.
using GapsFn = void (*)(const GapInputs& in, std::vector<ScanGap>& gaps);

/// Whether the obligations walk of `root` skips the root-relative `folder` as a build folder.
using SkippedFolderFn = bool (*)(Language language, const std::filesystem::path& root,
                                 std::string_view folder);

/// The name of the detector of a language's exports, as the ledger lists it.
using ExportDetectorFn = std::string (*)(Language language);
/// The name of the detector of a language's error paths; none when it has none.
using ErrorPathDetectorFn = std::optional<std::string> (*)();

/// What one read file (`path`, root-relative) runs of other files, and the caveats on its own
/// objects that such a run settles.
struct FileRuns {
  std::string path;
  std::vector<ImportedRun> runs;
  std::vector<RunElsewhereNote> notes;
};
/// A caveat of the file at `path` that a run in another file settles.
struct SettledRunNote {
  std::string path;
  RunElsewhereNote note;
};
/// The caveats of `files` that a run in another of them settles, with the repository's source
/// roots `roots`.
using SettledRunNotesFn = std::vector<SettledRunNote> (*)(const std::vector<FileRuns>& files,
                                                          const std::vector<std::string>& roots);

/// How one language's obligations are read.
struct ObligationsRow {
  Required<ReadFileFn> read_file;
  /// None: the scan has no facts reader for the language unless its caller gives one.
  Required<std::optional<ReadFactsFn>> read_facts;
  /// How the scan follows the imports of its files into the repository's other files; none when
  /// it does not follow them.
  Required<std::optional<ImportFollowing>> import_following;
  /// Joins the routers files mount from other files with the routes those export, once every
  /// file is read; none for a language whose readers report no such mounts.
  Required<std::optional<JoinModuleMountsFn>> join_module_mounts;
  Required<PackageOfImportFn> package_of_import;
  Required<ReexportInventoriedFn> reexport_inventoried;
  /// None: the scan reads no packaging files for the language.
  Required<std::optional<ReadManifestFn>> read_manifest;
  /// Whether the error paths are found by a line scan of the exported functions' bodies, the
  /// language's readers listing none.
  Required<bool> error_paths_by_line;
  /// Whether the scan's sources are listed the way most languages share, and may be walked
  /// before the analysis settles on the language.
  Required<bool> lists_sources_plainly;
  /// The package entry points that no read source backs.
  Required<GapsFn> entry_point_gaps;
  /// The test folders other code can import, whose files are not read.
  Required<GapsFn> importable_test_gaps;
  Required<SkippedFolderFn> skips_folder;
  /// Whether the obligations walk leaves out the `target` folders (Cargo's builds).
  Required<bool> walk_skips_target;
  Required<ExportDetectorFn> export_detector;
  Required<ErrorPathDetectorFn> error_path_detector;
  /// The flag parser whose option spellings are never read as another option's value, when the
  /// flags are its alone; "" for none.
  Required<std::string_view> strict_flag_parser;
  /// A command's flags are read only after its name, each subcommand parsing its own.
  Required<bool> flags_follow_their_command;
  /// A recorded error given as text reads `Type: message`.
  Required<bool> error_text_names_type;
  /// The start of the caveat the readers give where a command-line parser object leaves its
  /// file, whose flags may then attach anywhere; "" when they give none.
  Required<std::string_view> parser_escape_text;
  /// Joins what files run of each other (a program module running a command another module
  /// declares).
  Required<SettledRunNotesFn> settled_run_notes;
};

/// `settled_run_notes` of a language whose readers list no runs across files: none.
std::vector<SettledRunNote> no_settled_run_notes(const std::vector<FileRuns>& files,
                                                 const std::vector<std::string>& roots);

/// `entry_point_gaps` and `importable_test_gaps` of a language without such a section: none.
void no_gaps(const GapInputs& in, std::vector<ScanGap>& gaps);

/// `skips_folder` of a language whose build folders are known by name
/// (`LanguageFacts::skipped_folders`).
bool skips_named_folder(Language language, const std::filesystem::path& root,
                        std::string_view folder);

/// `export_detector` of a language whose readers list functions: `<language>-function-exports`.
std::string function_exports_detector(Language language);

/// `error_path_detector` of a language whose error paths are found by a line scan.
std::optional<std::string> line_scan_detector();

/// `error_path_detector` of a language without one: none.
std::optional<std::string> no_error_path_detector();

/// The row of `language`.
const ObligationsRow& obligations_row(Language language);

/// `read_file` of a language whose readers list functions and classes: those as exports, and no
/// imports.
bool read_listed_functions(const FileReadInputs& in, FileRead& out);

/// `package_of_import` of a language whose imports are not followed: none.
std::optional<std::string> no_package_of_import(std::string_view specifier);

/// `reexport_inventoried` of a language whose exports hold no star re-exports: nothing to check.
bool no_star_reexports(std::string_view importer, std::string_view specifier,
                       const std::vector<std::string>& roots,
                       const std::unordered_set<std::string>& inventory);

}  // namespace zelvane::obligations

namespace zelvane::languages {
#define ZELVANE_OBLIGATIONS_ROW(value, folder)              \
  namespace folder {                                        \
  extern const obligations::ObligationsRow kObligationsRow; \
  }
ZELVANE_LANGUAGES(ZELVANE_OBLIGATIONS_ROW)
#undef ZELVANE_OBLIGATIONS_ROW
}  // namespace zelvane::languages
