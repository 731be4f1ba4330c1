// The functions and values a TS/JS file takes by name from the other files of its package
// (`import { a, b as c } from './util'`, `const { a } = require('./util')`), with the files that
// define them: the input generator reads the literals of an imported helper as it reads those of a
// helper of the same file.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "front_end/common/compared_literals.h"
#include "syntax/grammar.h"

namespace zelvane::ts {

/// The names `tree`, the file `path` of the package at `root`, imports from a relative specifier
/// that leads to a file of the package (`./util.js` to `util.ts` too), in source order, a default
/// import (`import f from './f'`, `const f = require('./f')`) as the other file's default export;
/// and the name its own default export is defined by (`export default function f`,
/// `export default f`, `module.exports = f`). A namespace import, and an import of an outside
/// package, give nothing. Never fails.
front_end::FileImports ts_helper_imports(const syntax::SyntaxTree& tree, std::string_view path,
                                         const std::filesystem::path& root);

}  // namespace zelvane::ts
