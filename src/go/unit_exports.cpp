/*
 * Reduces the front end's exports of one source file to plain names, pushing a function's name and
 * line in the same step so that functions[i] and lines[i] stay paired; classes get a name only.
 */
#include "go/unit_exports.h"

#include <fmt/format.h>

#include "base/error.h"
#include "front_end/front_end.h"
#include "paths/file_io.h"

namespace zelvane::go {

UnitExportNames list_file_exports(const std::filesystem::path& root, Language language,
                                  const std::string& file, std::string_view text) {
  UnitExportNames names;
  const auto [functions, classes] = front_end::module_file_exports(language, root, file, text);
  for (const model::ExportedFn& function : functions) {
    names.functions.push_back(function.name);
    names.lines.push_back(function.line);
  }
  for (const model::ExportedClass& cls : classes)
    names.classes.push_back(cls.name);
  return names;
}

}  // namespace zelvane::go
