// The join of what Python files run of each other: a program module (`__main__.py`, a launcher)
// that imports a click group from the module declaring it and runs it settles the caveat that
// module gave because it runs the group nowhere itself.
#pragma once

#include <string>
#include <vector>

#include "obligations/obligations_row.h"

namespace zelvane::obligations::python {

/// The caveats of `files` that a run in another of them settles: a run whose module is, of the
/// module's candidate files under `roots`, first a file of `files`, and names an object that
/// file's caveat is about.
std::vector<SettledRunNote> settled_run_notes(const std::vector<FileRuns>& files,
                                              const std::vector<std::string>& roots);

}  // namespace zelvane::obligations::python
