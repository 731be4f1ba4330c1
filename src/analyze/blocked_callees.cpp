/*
 * Finds the repository's functions that have a blocked-call note and whose names the given
 * functions call through a dot. One overload collects the called names and matches them against a
 * list it requests only if needed; the other supplies that list from the caller's optional,
 * filling it on first use. The list comes from a walk over the repository that reuses functions
 * already listed and parses the remaining files.
 */
#include "analyze/blocked_callees.h"

#include <set>

#include "analyze/scan.h"
#include "front_end/front_end.h"
#include "paths/walk.h"
#include "paths/walk_sites.h"
#include "surface/export_notes.h"

namespace zelvane::analyze {

std::vector<model::ExportedFn> foreign_blocked_callees(
    Language language, const std::filesystem::path& root, const ListedExports& listed,
    const front_end::ProjectTypes& types,
    std::optional<std::vector<model::ExportedFn>>& repository_list,
    std::span<const model::ExportedFn> functions) {
  return foreign_blocked_callees(
      language, functions, [&]() -> const std::vector<model::ExportedFn>& {
        // The optional belongs to the caller, so further calls with it skip the walk.
        if (!repository_list)
          repository_list = repository_blocked_functions(language, root, listed, types);
        return *repository_list;
      });
}

std::vector<model::ExportedFn> foreign_blocked_callees(
    Language language, std::span<const model::ExportedFn> functions,
    const std::function<const std::vector<model::ExportedFn>&()>& repository_list) {
  if (language == Language::Ts) return {};
  std::set<std::string, std::less<>> called;
  for (const model::ExportedFn& f : functions) {
    for (const std::string& call : f.calls) {
      // `a.b.run` gives `run`; a call without a dot is left out.
      if (std::size_t dot = call.rfind('.'); dot != std::string::npos)
        called.insert(call.substr(dot + 1));
    }
  }
  // Returning before repository_list() is called saves the whole walk.
  if (called.empty()) return {};
  std::vector<model::ExportedFn> found;
  for (const model::ExportedFn& f : repository_list()) {
    // Matches by bare name, so same-named functions from several files are all returned.
    if (called.contains(f.name)) found.push_back(f);
  }
  return found;
}

std::vector<model::ExportedFn> repository_blocked_functions(Language language,
                                                            const std::filesystem::path& root,
                                                            const ListedExports& listed,
                                                            const front_end::ProjectTypes& types) {
  std::vector<model::ExportedFn> kept;
  paths::WalkBuilder builder = paths::repo_walk_default(root);
  paths::Walker walker(std::move(builder));
  while (std::optional<paths::WalkItem> item = walker.next()) {
    if (item->error || item->entry.type != paths::EntryType::File) continue;
    if (!has_extension_of(language, item->entry.name())) continue;
    const std::string& path = item->entry.relative;
    // Declared outside the branch because `functions` may view it until the end of the iteration.
    std::vector<model::ExportedFn> read;
    std::span<const model::ExportedFn> functions;
    if (auto it = listed.find(path); it != listed.end()) {
      functions = it->second->functions;
    } else {
      std::optional<SourceText> text = read_source_text(root, path);
      if (!text) continue;
      read = with_parsing_context(root / path, [&] {
               return front_end::list_unit_functions(language, path, text->text, types);
             }).first;
      functions = read;
    }
    std::vector<std::optional<std::string>> notes = surface::explain_blocked_calls(functions, {});
    // Notes are matched to functions by index; the blocker is set on the copy, leaving the listed
    // function unchanged.
    for (std::size_t i = 0; i < functions.size(); ++i) {
      if (!notes[i]) continue;
      kept.push_back(functions[i]);
      kept.back().blocker = std::move(notes[i]);
    }
  }
  return kept;
}

}  // namespace zelvane::analyze
