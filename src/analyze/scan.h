// The unit scan: every listed file scanned once, cut into units, totalled per unit, rated, and
// gathered into the body of the analysis report.
#pragma once

#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analyze/classify.h"
#include "base/error.h"
#include "front_end/front_end.h"
#include "model/file_risks.h"
#include "model/language.h"
#include "model/report.h"
#include "model/sources.h"
#include "paths/guarded_read.h"

namespace zelvane::analyze {

/// A source file's text, whether invalid bytes were replaced, and whether it is the file's
/// bytes as they are (nothing decoded or replaced).
struct SourceText {
  std::string text;
  bool replaced = false;
  bool verbatim = false;
};

/// Bytes as text: UTF-8 as is; UTF-16 after a byte-order mark; otherwise UTF-8 with each
/// invalid sequence replaced by U+FFFD (then `replaced` is set).
SourceText decode_source_bytes(std::string_view bytes);

/// The text of a repository file, read through the guard (no link leaving the repository, no
/// special file); none when it cannot be read, with the reason in `refusal` when one is given.
std::optional<SourceText> read_source_text(const std::filesystem::path& root,
                                           std::string_view relative_path,
                                           std::string* refusal = nullptr);

/// `read_source_text` below a root resolved beforehand.
std::optional<SourceText> read_source_text(const paths::ResolvedRoot& root,
                                           std::string_view relative_path, std::string* refusal);

/// What reading one listed file met besides its text.
struct ReadIssue {
  /// It was read with replacement characters.
  bool lossy = false;
  /// Why it could not be read at all.
  std::optional<std::string> unreadable;
};

/// Runs `op`, which does `action` on the file at `path`: an Error it throws, or memory running
/// out ("out of memory"), gets the wording of `action` as context.
template <typename Op>
decltype(auto) with_file_memory_context(FileAction action, const std::filesystem::path& path,
                                        Op&& op) {
  return with_file_context(action, path, [&]() -> decltype(auto) {
    try {
      return std::forward<Op>(op)();
    } catch (const std::bad_alloc&) {
      throw Error("out of memory");
    }
  });
}

/// `with_file_memory_context` for a reading of the parsed file at `path` (its parse, risk scan
/// or export listing): "parsing {path}: ...".
template <typename Op>
decltype(auto) with_parsing_context(const std::filesystem::path& path, Op&& op) {
  return with_file_memory_context(FileAction::Parsing, path, std::forward<Op>(op));
}

/// One listed file read, parsed once and scanned: its risks, and its parsed text for the export
/// listing.
struct ScannedFile {
  model::FileRisks risks;
  front_end::ParsedFile parsed;
};

/// Reads, parses and scans one listed file; none when it cannot be read (`issue.unreadable`
/// says why). Sets `issue.lossy` when it was read with replacement characters. Throws Error
/// ("parsing {path}: ...") when it cannot be parsed, or "reading {path}: out of memory".
/// `root` is resolved once for all the files of a run. The risks are the file's own: a C
/// source still lacks its header's includes (`front_end::complete_c_header_imports`).
std::optional<ScannedFile> analyze_scan_file(const paths::ResolvedRoot& root, Language language,
                                             const model::SourceFile& file, ReadIssue& issue);

/// The unit a non-test file belongs to: the folder of its path (with a final "/") below its
/// package's source folder or folder, or the path itself for a file directly in it; as text that
/// keeps every path apart, whatever bytes its name holds.
std::string unit_id_of(const model::SourceFile& file, const model::SourcePackage& package);

/// One unit of a listing as it comes without reading any file: its id, its package (that of its
/// first file), its files in the listing's order, and whether one of them is a component.
struct CutUnit {
  std::string id;
  std::size_t package = 0;
  std::vector<std::size_t> files;
  bool has_ui = false;
};

/// The units of a listing as they come without reading any file: the listed files by path, the
/// units in the order of their first files, the unit of each file (none for a test file), and
/// the units in the order of their ids. `draft_units` turns the units into `drafts`, which the
/// unit scan fills with what the files hold.
struct UnitCut {
  model::FileTable files;
  std::vector<CutUnit> units;
  std::vector<std::optional<std::size_t>> unit_of_file;
  std::vector<std::size_t> by_id;
  std::vector<UnitDraft> drafts;
  bool drafted = false;
};

/// Cuts the listed `sources` into units, on up to `threads` threads. `unit_ids`, when it holds
/// one entry per listed file, is each file's `unit_id_of` (anything for a test file), worked out
/// beforehand; otherwise the ids are worked out here.
UnitCut cut_units(const model::ProjectSources& sources, unsigned threads,
                  std::vector<std::string> unit_ids = {});

/// Makes the cut's units into empty drafts, taking their ids and files, unless that was done:
/// the unit scan does it when its caller did not do it beforehand.
void draft_units(UnitCut& cut);

/// Builds the report from the listing and one scan result per listed file: packages, units
/// (classified, with waves), dependencies, summary and, for an empty listing, warnings. A file
/// without a result could not be read: it adds nothing, and its unit is marked caution.
/// `exports`, `bridgeable` and `start_here` are left for the driver. The work runs on up to
/// `threads` threads; the report is the same for any number. `unit_ids` as `cut_units` takes
/// them.
model::Report scan_repository_units(const std::filesystem::path& root,
                                    const model::ProjectSources& sources,
                                    const std::vector<std::optional<model::FileRisks>>& results,
                                    Language language, std::optional<Language> given_language,
                                    unsigned threads = 1, std::vector<std::string> unit_ids = {});

/// `scan_repository_units` with the units `cut_units` cut from `sources` beforehand, which it
/// fills with what the files hold; `cut` is left to the caller to release.
model::Report scan_repository_units(const std::filesystem::path& root,
                                    const model::ProjectSources& sources,
                                    const std::vector<std::optional<model::FileRisks>>& results,
                                    Language language, std::optional<Language> given_language,
                                    unsigned threads, UnitCut& cut);

/// Sets the summary's ready, caution, blocked and keep counts from the units' statuses.
void recount_statuses(model::Report& report);

/// Whether a folder of `path` (never the file name) is an architecture folder ("x86", "arm", ...).
bool has_arch_folder(std::string_view path);

}  // namespace zelvane::analyze
