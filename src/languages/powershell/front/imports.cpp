// PowerShell import classification: a dot-sourced or imported script path resolves to a listed
// file; a module name is built in or an outside module.
#include "base/ascii.h"
#include "effects/patterns.h"
#include "front_end/common/source_paths.h"
#include "languages/powershell/front/front_end.h"

namespace zelvane::front_end {
namespace {

using model::FileTable;
using model::ImportExternal;
using model::ImportInternal;
using model::ImportKind;
using model::ImportStandard;
using model::ImportUnknown;

// Sorts a PowerShell import text into one of four kinds. Relative paths are looked up in the file
// table and end as internal or unknown. Other texts are taken as module names and end as standard
// or external, so a misspelt module name counts as external.
bool is_builtin_module(std::string_view name) {
  std::string lowered = ascii_lower(name);
  if (lowered.size() > 20 && lowered.starts_with("microsoft.powershell.")) return true;
  return lowered == "threadjob" || lowered == "psreadline" || lowered == "cimcmdlets" ||
         lowered == "powershellget" || lowered == "packagemanagement";
}

ImportKind resolve_script_path(std::string_view importer, std::string_view import,
                               const FileTable& files) {
  // Repeated "./" prefixes go before the join, so "././a.ps1" is joined as "a.ps1".
  while (import.starts_with("./"))
    import.remove_prefix(2);
  std::string_view folder = folder_of(importer);
  std::string joined =
      folder.empty() ? std::string(import) : std::string(folder) + "/" + std::string(import);
  std::optional<std::string> target = normalise_joined_path(joined);
  if (!target) return ImportUnknown{};
  std::string_view last = *target;
  if (std::size_t slash = last.rfind('/'); slash != std::string_view::npos)
    last.remove_prefix(slash + 1);
  // Order decides between candidates. Import "./Tools" from a script in "lib" tries "lib/Tools",
  // "lib/Tools.psm1", "lib/Tools.ps1" and then "lib/Tools/Tools.psm1", the module folder form.
  for (const std::string& key : {*target, *target + ".psm1", *target + ".ps1",
                                 *target + "/" + std::string(last) + ".psm1"}) {
    if (auto found = files.find(key); found != files.end()) return ImportInternal{found->second};
  }
  // A manifest path that the table does not hold stands for the module beside it: "lib/Tools.psd1"
  // is looked up as "lib/Tools.psm1".
  if (target->ends_with(".psd1")) {
    std::string module = target->substr(0, target->size() - 5) + ".psm1";
    if (auto found = files.find(module); found != files.end()) return ImportInternal{found->second};
  }
  return ImportUnknown{};
}

}  // namespace

ImportKind powershell_import_kind(std::string_view importer, std::string_view import,
                                  const FileTable& files) {
  // Tests for forward slashes suffice for paths from powershell_script_path, which has already
  // turned backslashes round.
  if ((import.size() >= 2 && import.starts_with("./")) ||
      (import.size() >= 3 && import.starts_with("../"))) {
    return resolve_script_path(importer, import, files);
  }
  if (is_builtin_module(import)) return ImportStandard{};
  return ImportExternal{std::string(import)};
}

}  // namespace zelvane::front_end
