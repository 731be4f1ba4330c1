// Java import classification: the Java platform, a class file or package folder of a unit, or
// an outside package named by the crates table or its first two segments.
#include "crates/crates.h"
#include "front_end/common/source_paths.h"
#include "languages/java/front/front_end.h"

namespace zelvane::front_end {
namespace {

bool is_platform_import(std::string_view import) {
  std::string_view first = import.substr(0, import.find('.'));
  return syntax::one_of(first, {"java", "javax", "jdk", "sun"}) || import.starts_with("com.sun.");
}

}  // namespace

model::ImportKind java_import_kind(std::string_view import, const model::FileTable& files,
                                   const std::vector<model::SourcePackage>& packages) {
  if (is_platform_import(import)) return model::ImportStandard{};
  std::string_view stem = import;
  while (stem.ends_with(".*"))
    stem.remove_suffix(2);
  std::string path(stem);
  for (char& c : path) {
    if (c == '.') c = '/';
  }
  if (auto unit = find_class_path_unit(files, path, packages, ".java"))
    return model::ImportInternal{*unit};
  if (auto known = crates::longest_known_prefix("java", import))
    return model::ImportExternal{std::string(*known)};
  std::size_t first_dot = import.find('.');
  std::size_t second_dot =
      first_dot == std::string_view::npos ? first_dot : import.find('.', first_dot + 1);
  return model::ImportExternal{std::string(import.substr(0, second_dot))};
}

}  // namespace zelvane::front_end
