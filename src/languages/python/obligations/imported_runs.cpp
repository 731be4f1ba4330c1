/*
 * Matches runs of imported objects against notes in the files that declare them. A first pass
 * resolves the module of each run to a file of the input and collects (file, object) pairs; a
 * second pass keeps the notes whose pair was collected, in the order of the input.
 */
#include "languages/python/obligations/imported_runs.h"

#include <map>
#include <set>
#include <utility>

#include "obligations/module_files.h"

namespace zelvane::obligations::python {

std::vector<SettledRunNote> settled_run_notes(const std::vector<FileRuns>& files,
                                              const std::vector<std::string>& roots) {
  // The keys view paths owned by `files`; if a path occurs twice, emplace keeps its first entry.
  std::map<std::string_view, const FileRuns*> by_path;
  for (const FileRuns& file : files)
    by_path.emplace(file.path, &file);
  std::set<std::pair<std::string_view, std::string_view>> run;  // (file, object name)
  for (const FileRuns& file : files) {
    for (const ImportedRun& imported : file.runs) {
      // Python loads the first candidate that exists; only a file that was read counts.
      for (const std::string& candidate :
           python_module_file_candidates(file.path, imported.module, roots)) {
        const auto found = by_path.find(candidate);
        if (found == by_path.end()) continue;
        // A run that resolves to its own file adds no pair, yet still ends the search, so later
        // candidates are not tried.
        if (found->second != &file) run.emplace(found->first, imported.name);
        break;
      }
    }
  }
  std::vector<SettledRunNote> settled;
  for (const FileRuns& file : files)
    for (const RunElsewhereNote& note : file.notes)
      if (run.contains({file.path, note.name})) settled.push_back({file.path, note});
  return settled;
}

}  // namespace zelvane::obligations::python
