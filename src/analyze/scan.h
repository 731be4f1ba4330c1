// The unit scan: every listed file scanned once, cut into units, totalled per unit, rated, and
// gathered into the body of the analysis report.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/file_risks.h"
#include "model/language.h"
#include "model/report.h"
#include "model/sources.h"

namespace zelvane::analyze {

/// A source file's text and whether invalid bytes were replaced.
struct SourceText {
  std::string text;
  bool replaced = false;
};

/// Bytes as text: UTF-8 as is; UTF-16 after a byte-order mark; otherwise UTF-8 with each
/// invalid sequence replaced by U+FFFD (then `replaced` is set).
SourceText decode_source_bytes(std::string_view bytes);

/// The text of a repository file, read through the guard (no link leaving the repository, no
/// special file); none when it cannot be read, with the reason in `refusal` when one is given.
std::optional<SourceText> read_source_text(const std::filesystem::path& root,
                                           std::string_view relative_path,
                                           std::string* refusal = nullptr);

/// What reading the listed files met besides their text.
struct ReadIssues {
  /// The files read with replacement characters.
  std::vector<std::string> lossy;
  /// The files that could not be read at all.
  std::vector<model::UnreadableEntry> unreadable;
};

/// Scans one listed file; none when it cannot be read (then it is added to
/// `issues.unreadable`). Adds its path to `issues.lossy` when it was read with replacement
/// characters. With `text`, hands over the text that was scanned.
std::optional<model::FileRisks> analyze_scan_file(const std::filesystem::path& root,
                                                  Language language, const model::SourceFile& file,
                                                  ReadIssues& issues, std::string* text = nullptr);

/// Builds the report from the listing and one scan result per listed file: packages, units
/// (classified, with waves), dependencies, summary and, for an empty listing, warnings. A file
/// without a result could not be read: it adds nothing, and its unit is marked caution.
/// `exports`, `bridgeable` and `start_here` are left for the driver.
model::Report scan_repository_units(const std::filesystem::path& root,
                                    const model::ProjectSources& sources,
                                    const std::vector<std::optional<model::FileRisks>>& results,
                                    Language language, std::optional<Language> given_language);

/// Sets the summary's ready, caution, blocked and keep counts from the units' statuses.
void recount_statuses(model::Report& report);

/// Whether a folder of `path` (never the file name) is an architecture folder ("x86", "arm", ...).
bool has_arch_folder(std::string_view path);

}  // namespace zelvane::analyze
