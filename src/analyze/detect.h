// A repository's language from the marker files in its root folder and, failing them, from a
// census of its source files.
#pragma once

#include <filesystem>
#include <optional>

#include "model/language.h"

namespace zelvane::analyze {

/// The language of the repository whose root folder is `root`, or none. Never fails.
std::optional<Language> detect_project_language(const std::filesystem::path& root);

}  // namespace zelvane::analyze
