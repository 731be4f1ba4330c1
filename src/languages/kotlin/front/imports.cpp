// Kotlin import classification: another unit's file or package folder, the JVM or Kotlin
// standard library, or an outside package named by the crates table or its first two segments.
#include "base/text.h"
#include "crates/crates.h"
#include "front_end/common/source_paths.h"
#include "languages/kotlin/front/front_end.h"

namespace zelvane::front_end {

// Tries the kinds in a fixed order and returns the first that fits: standard library, project file
// or package, then outside package. The last step accepts whatever is left, so even an empty
// import gets a kind.
model::ImportKind kotlin_import_kind(std::string_view import, const model::FileTable& files,
                                     const model::ProjectSources& sources) {
  std::string_view t = trim(import.substr(0, import.find(" as ")));
  bool wildcard = t.size() > 1 && t.ends_with(".*");
  std::string_view first = t.substr(0, t.find('.'));
  // Whole first segments are compared, so `kotlinx.serialization` does not pass for `kotlin`.
  if (first == "jdk" || first == "sun" || first == "java" || first == "javax" ||
      first == "kotlin" || (t.size() >= 8 && t.starts_with("com.sun."))) {
    return model::ImportStandard{};
  }
  std::string_view stem = t;
  while (stem.ends_with(".*"))
    stem.remove_suffix(2);
  std::string path(stem);
  for (char& c : path) {
    if (c == '.') c = '/';
  }
  if (auto unit = find_class_path_unit(files, path, sources.packages, ".kt"))
    return model::ImportInternal{*unit};
  // An import may name a member of a file, so the last segment is dropped once:
  // `com/acme/Text/capitalize` is retried as `com/acme/Text`. A wildcard already names the whole
  // path.
  if (!wildcard) {
    if (std::size_t slash = path.rfind('/'); slash != std::string::npos) {
      if (auto unit = find_class_path_unit(files, std::string_view(path).substr(0, slash),
                                           sources.packages, ".kt"))
        return model::ImportInternal{*unit};
    }
  }
  if (auto known = crates::longest_known_prefix("kotlin", t))
    return model::ImportExternal{std::string(*known)};
  std::size_t first_dot = t.find('.');
  // With no second dot this is `npos`, and `substr` then keeps the whole text.
  std::size_t second_dot =
      first_dot == std::string_view::npos ? first_dot : t.find('.', first_dot + 1);
  return model::ImportExternal{std::string(t.substr(0, second_dot))};
}

}  // namespace zelvane::front_end
