#include "go/unit_exports.h"

#include <fmt/format.h>

#include "base/error.h"
#include "lang/lang.h"
#include "languages/ts/front/classes.h"
#include "languages/ts/front/unit_exports.h"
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

}  // namespace zelvane::go
