// Where the recorded whole-app cases do not pin the original's behaviour: every recorded output
// that holds a wildcard line ("..."), and every recorded output that could not be examined.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "obligations/evidence/sources.h"
#include "obligations/standing/standing.h"

namespace zelvane::obligations::evidence {

/// One item per recorded output of the CLI and HTTP cases (and per file a CLI case wrote) that
/// holds a "..." line, and one per output or source that could not be read, sorted by id. Never
/// fails.
std::vector<standing::WildcardItem> read_app_cases_evidence(const std::filesystem::path& root,
                                                            const RecordedCaseSources& sources);

/// Appends the regular files below `folder` (repository-relative) to `files`, in name order,
/// walking 32 levels of subfolders; what cannot be listed, or lies deeper, becomes an item.
void walk_written_files(const std::filesystem::path& root, const std::string& folder,
                        std::size_t depth, std::vector<std::string>& files,
                        const std::string& case_id, std::vector<standing::WildcardItem>& items);

/// Examines the file `path`: a missing file gives nothing, a refused one an unread item.
void wildcard_in_file(const std::filesystem::path& root, const std::string& case_id,
                      const std::string& field, const std::string& path,
                      std::vector<standing::WildcardItem>& items);

/// Adds an item when the UTF-8 text `bytes` has a line that is exactly "...".
void wildcard_in_text(const std::string& case_id, const std::string& field, std::string_view bytes,
                      std::vector<standing::WildcardItem>& items);

}  // namespace zelvane::obligations::evidence
