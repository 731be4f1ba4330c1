// The obligations scan: takes inventory of what the original application in a repository
// offers to the outside, reading its files (nothing is run), and returns the ledger.
#pragma once

#include <filesystem>
#include <optional>

#include "model/language.h"
#include "obligations/facts.h"
#include "obligations/ledger.h"

namespace zelvane::obligations {

/// The ledger of the repository at `root`. `language` absent: the analysis detects it.
/// `facts_reader` absent: the default reader of the language (none for most languages). Files
/// are read side by side on every core and merged in queue order.
/// Throws when the root cannot be resolved ("listing the obligations of {}"), when the
/// analysis or the listing fails; what fails for one file becomes an unresolved place.
Ledger scan_obligations(const std::filesystem::path& root, std::optional<Language> language,
                        const std::optional<FactsReader>& facts_reader);

/// `scan_obligations` with the default facts reader.
Ledger scan_obligations_default(const std::filesystem::path& root,
                                std::optional<Language> language);

/// The id of an error path: "error:{path}#{function}:{first 60 characters of text}".
std::string error_path_id(std::string_view path, std::string_view function, std::string_view text);

}  // namespace zelvane::obligations
