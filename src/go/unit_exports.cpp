#include "go/unit_exports.h"

#include <fmt/format.h>

#include "base/error.h"
#include "lang/lang.h"
#include "lang/ts/classes.h"
#include "lang/ts/unit_exports.h"
#include "paths/file_io.h"

namespace zelvane::go {

UnitExportNames list_file_exports(const std::filesystem::path& root, Language language,
                                  const std::string& file, std::string_view text) {
  UnitExportNames names;
  std::vector<model::ExportedFn> functions;
  std::vector<model::ExportedClass> classes;
  if (language == Language::Ts) {
    functions = ts::ts_unit_exports(root, file, text, {});
    classes = ts::read_ts_unit_exports(file, text);
  } else {
    std::tie(functions, classes) = lang::list_unit_functions(language, file, text, {});
  }
  for (const model::ExportedFn& function : functions) {
    names.functions.push_back(function.name);
    names.lines.push_back(function.line);
  }
  for (const model::ExportedClass& cls : classes)
    names.classes.push_back(cls.name);
  return names;
}

Pick pick_from_sources(const std::filesystem::path& root, Language language,
                       const std::string& function) {
  const model::ProjectSources sources = lang::list_project_sources(language, root);
  for (const model::SourceFile& file : sources.files) {
    if (file.kind != model::FileKind::Source) continue;
    const std::optional<std::string> text = paths::try_read_file(root / file.path);
    if (!text) continue;
    UnitExportNames names;
    try {
      names = list_file_exports(root, language, file.path, *text);
    } catch (const Error&) {
      continue;  // A file that does not parse exports nothing the bridge could take.
    }
    for (std::size_t i = 0; i < names.functions.size(); ++i) {
      if (names.functions[i] != function) continue;
      Pick pick;
      pick.function = function;
      pick.file = file.path;
      pick.line = names.lines[i];
      pick.why = "named with `--function`";
      return pick;
    }
  }
  bail("`{}` is not an exported function of the repository's {} sources", function,
       display_name(language));
}

}  // namespace zelvane::go
