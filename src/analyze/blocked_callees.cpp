#include "analyze/blocked_callees.h"

#include <set>

#include "analyze/scan.h"
#include "lang/lang.h"
#include "paths/walk.h"
#include "paths/walk_sites.h"
#include "surface/export_notes.h"

namespace zelvane::analyze {

std::vector<model::ExportedFn> foreign_blocked_callees(
    Language language, const std::filesystem::path& root, const lang::ProjectTypes& types,
    std::optional<std::vector<model::ExportedFn>>& repository_list,
    std::span<const model::ExportedFn> functions) {
  if (language == Language::Ts) return {};
  std::set<std::string, std::less<>> called;
  for (const model::ExportedFn& f : functions) {
    for (const std::string& call : f.calls) {
      if (std::size_t dot = call.rfind('.'); dot != std::string::npos)
        called.insert(call.substr(dot + 1));
    }
  }
  if (called.empty()) return {};
  if (!repository_list) repository_list = repository_blocked_functions(language, root, types);
  std::vector<model::ExportedFn> found;
  for (const model::ExportedFn& f : *repository_list) {
    if (called.contains(f.name)) found.push_back(f);
  }
  return found;
}

std::vector<model::ExportedFn> repository_blocked_functions(Language language,
                                                            const std::filesystem::path& root,
                                                            const lang::ProjectTypes& types) {
  std::vector<model::ExportedFn> kept;
  paths::WalkBuilder builder = paths::repo_walk_default(root);
  paths::Walker walker(std::move(builder));
  while (std::optional<paths::WalkItem> item = walker.next()) {
    if (item->error || item->entry.type != paths::EntryType::File) continue;
    std::optional<std::string_view> extension = file_extension(item->entry.name());
    bool source = false;
    for (std::string_view known : extensions(language))
      source = source || (extension && *extension == known);
    if (!source) continue;
    std::optional<SourceText> text = read_source_text(root, item->entry.relative);
    if (!text) continue;
    std::vector<model::ExportedFn> functions =
        with_parsing_context(root / item->entry.relative, [&] {
          return lang::list_unit_functions(language, item->entry.relative, text->text, types);
        }).first;
    std::vector<std::optional<std::string>> notes = surface::explain_blocked_calls(functions, {});
    for (std::size_t i = 0; i < functions.size(); ++i) {
      if (!notes[i]) continue;
      functions[i].blocker = notes[i];
      kept.push_back(std::move(functions[i]));
    }
  }
  return kept;
}

}  // namespace zelvane::analyze
