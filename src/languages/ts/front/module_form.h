// How Node loads a TS/JS source file of the application, directly, through tsx or as the output
// of tsc: as a CommonJS module or as an ES module. Code written into the file has to fit it.
#pragma once

#include <filesystem>
#include <string_view>

namespace zelvane::ts {

enum class ModuleForm { CommonJs, EsModule };

/// The form `file` (relative to `root`, with the text `text`) is loaded in: its extension
/// (.mjs/.mts, .cjs/.cts) first; for TypeScript the `module` of its tsconfig (a `node16`-like
/// setting or none defers to the package); then the `type` of the nearest package.json inside
/// the root. A JavaScript file of a package without a `type` is an ES module when a line starts
/// with `import ` or `export `, as Node detects it; a TypeScript one is CommonJS, as tsx and
/// tsc's default load it. Never fails: what cannot be read counts as absent.
ModuleForm module_form(const std::filesystem::path& root, std::string_view file,
                       std::string_view text);

}  // namespace zelvane::ts
