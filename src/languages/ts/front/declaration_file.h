// Declaration-file types: the `.d.ts` (or `.d.mts`, `.d.cts`) beside a JavaScript module, whose
// function declarations override the types read from the module itself.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "front_end/common/probe.h"
#include "model/exported_fn.h"

namespace zelvane::ts {

/// The declaration file of the JavaScript module `path` (relative to `root`), relative like it;
/// none for other modules or when no such file exists. Looks through `folders` when given.
std::optional<std::string> jsdoc_declaration_file(const std::filesystem::path& root,
                                                  std::string_view path,
                                                  FolderNames* folders = nullptr);

/// Lays the parameter and return types of the declaration file over `functions` (read from the
/// module `path`), for each function the file declares exactly once. A missing or unreadable
/// declaration file changes nothing; throws Error when it cannot be parsed.
void jsdoc_types_for_module(const std::filesystem::path& root, std::string_view path,
                            std::vector<model::ExportedFn>& functions,
                            FolderNames* folders = nullptr);

}  // namespace zelvane::ts
