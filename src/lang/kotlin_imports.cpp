// Kotlin import classification: another unit's file or package folder, the JVM or Kotlin
// standard library, or an outside package named by the crates table or its first two segments.
#include <fmt/format.h>

#include "base/text.h"
#include "crates/crates.h"
#include "lang/kotlin.h"

namespace zelvane::lang {
namespace {

// An empty root must not add a slash: `/a/B.kt` would never equal the relative key `a/B.kt`.
std::string under_root(std::string_view root, std::string_view path) {
  return root.empty() ? std::string(path) : fmt::format("{}/{}", root, path);
}

}  // namespace

// Packages are tried in their listed order. Within one, an exact file wins over a folder, so `a/b`
// finds `a/b.kt` before the files directly inside `a/b/`.
std::optional<std::size_t> find_kotlin_unit(const analyze::FileTable& files, std::string_view path,
                                            const analyze::ProjectSources& sources) {
  for (const analyze::SourcePackage& package : sources.packages) {
    std::string file = under_root(package.src_dir, fmt::format("{}.kt", path));
    if (auto found = files.find(file); found != files.end()) return found->second;
    std::string folder = under_root(package.src_dir, path);
    const std::string* first = nullptr;
    std::size_t index = 0;
    for (const auto& [key, value] : files) {
      std::size_t slash = key.rfind('/');
      std::string_view key_folder =
          slash == std::string::npos ? std::string_view() : std::string_view(key).substr(0, slash);
      // The smallest key stands for the folder, which keeps the answer the same whatever order the
      // table is iterated in.
      if (key_folder == folder && (!first || key < *first)) {
        first = &key;
        index = value;
      }
    }
    if (first) return index;
  }
  return std::nullopt;
}

// The order decides: standard library first, then the project's own files, then the crates table,
// and last a name cut from the import itself.
analyze::ImportKind kotlin_import_kind(std::string_view import, const analyze::FileTable& files,
                                       const analyze::ProjectSources& sources) {
  std::string_view t = trim(import.substr(0, import.find(" as ")));
  bool wildcard = t.size() > 1 && t.ends_with(".*");
  std::string_view first = t.substr(0, t.find('.'));
  // The first segment is compared whole, so `kotlinx.coroutines` is not taken for `kotlin`.
  if (first == "jdk" || first == "sun" || first == "java" || first == "javax" ||
      first == "kotlin" || (t.size() >= 8 && t.starts_with("com.sun."))) {
    return analyze::ImportStandard{};
  }
  std::string_view stem = t;
  while (stem.ends_with(".*"))
    stem.remove_suffix(2);
  std::string path(stem);
  for (char& c : path) {
    if (c == '.') c = '/';
  }
  if (auto unit = find_kotlin_unit(files, path, sources)) return analyze::ImportInternal{*unit};
  // An import may name a declaration inside a file: `a.b.Util.helper` finds no
  // `a/b/Util/helper.kt`, so `a/b/Util` is tried next. A wildcard's stem is already the enclosing
  // name, and going up again would match its parent.
  if (!wildcard) {
    if (std::size_t slash = path.rfind('/'); slash != std::string::npos) {
      if (auto unit = find_kotlin_unit(files, std::string_view(path).substr(0, slash), sources))
        return analyze::ImportInternal{*unit};
    }
  }
  if (auto known = crates::longest_known_prefix("kotlin", t))
    return analyze::ImportExternal{std::string(*known)};
  // `org.sample.net.Client` gives `org.sample`. With fewer than two dots the position is npos and
  // substr keeps the whole name.
  std::size_t first_dot = t.find('.');
  std::size_t second_dot =
      first_dot == std::string_view::npos ? first_dot : t.find('.', first_dot + 1);
  return analyze::ImportExternal{std::string(t.substr(0, second_dot))};
}

}  // namespace zelvane::lang
