// What one import of a listed TS/JS file points at, for the analysis: another listed file
// (through a relative path or a tsconfig path alias), a package of the workspace, an outside
// package, the runtime, or nothing that can be followed.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "front_end/front_end.h"
#include "model/sources.h"

namespace zelvane::ts {

/// The file index of the first listed candidate for a TS/JS module path: the path itself, its
/// ".js" or ".jsx" ending swapped for the TypeScript one, then each source extension, then an
/// index file of each extension.
std::optional<std::size_t> ts_import_candidates(std::string_view path,
                                                const model::FileTable& files);

/// The front-end row's `classify_import`: the target of `specifier` imported by the listed file
/// `importer`, the tsconfig path aliases of each importing folder kept in `state` once read.
/// Never fails.
model::ImportKind classify_ts_import(std::string_view importer, std::string_view specifier,
                                     const front_end::ImportScope& scope,
                                     std::unique_ptr<front_end::LanguageState>& state);

}  // namespace zelvane::ts
