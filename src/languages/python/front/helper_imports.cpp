/*
 * Lists what the from-imports of one Python file bind: for each, the local name, the name in the
 * module it comes from, and that module's file. The walk over the root's children hands the module
 * text to module_file, which turns it into a path relative to the root by probing the disk.
 * Statements for which no file is found, or whose file is the importer itself, add nothing.
 */
#include <algorithm>
#include <optional>
#include <string>
#include <system_error>

#include "languages/python/front/front_end.h"

namespace zelvane::front_end {

namespace {

namespace fs = std::filesystem;

std::string folder_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

std::string joined(std::string_view base, std::string_view rest) {
  if (base.empty()) return std::string(rest);
  return std::string(base) + "/" + std::string(rest);
}

bool is_file(const fs::path& root, const std::string& path) {
  std::error_code error;
  // The error_code overload answers false when the path cannot be examined, where the other
  // overload would throw.
  return fs::is_regular_file(root / fs::path(path), error);
}

// The package file the module `module` of an import in `importer` names: relative to the
// importer's package when it starts with dots, else under the root, `src/` or the importer's own
// folder; none when no such file is there.
std::optional<std::string> module_file(std::string_view importer, std::string_view module,
                                       const fs::path& root) {
  std::vector<std::string> bases;
  if (module.starts_with('.')) {
    std::size_t dots = module.find_first_not_of('.');
    if (dots == std::string_view::npos) dots = module.size();
    std::string folder = folder_of(importer);
    // One dot means the importer's own folder, so the climb starts at the second: `..util` in
    // `a/b/c.py` goes from `a/b` to `a`. Climbing past the root gives none.
    for (std::size_t up = 1; up < dots; ++up) {
      if (folder.empty()) return std::nullopt;
      folder = folder_of(folder);
    }
    bases.push_back(std::move(folder));
    module.remove_prefix(dots);
  } else {
    // The order is the precedence, since the first base with a matching file wins.
    bases = {"", "src", folder_of(importer)};
  }
  std::string path(module);
  std::replace(path.begin(), path.end(), '.', '/');
  for (const std::string& base : bases) {
    // With only dots the path is empty, and this probe would ask for a file named just `.py`.
    if (!path.empty() && is_file(root, joined(base, path) + ".py"))
      return joined(base, path) + ".py";
    const std::string package = joined(joined(base, path), "__init__.py");
    if (is_file(root, package)) return package;
  }
  return std::nullopt;
}

}  // namespace

FileImports python_helper_imports(const syntax::SyntaxTree& tree, std::string_view path,
                                  const fs::path& root) {
  FileImports found;
  std::vector<ImportedName>& out = found.imports;
  const std::string_view source = tree.source();
  syntax::for_each_child(tree.root(), [&](TSNode statement) {
    if (syntax::node_kind(statement) != "import_from_statement") return true;
    const std::optional<TSNode> module = syntax::child_by_field(statement, "module_name");
    if (!module) return true;
    const std::optional<std::string> file =
        module_file(path, syntax::node_text(*module, source), root);
    if (!file || *file == path) return true;
    for (TSNode child : syntax::children_by_field(statement, "name")) {
      // A plain import uses one node for both names; `from m import a as b` splits them into name
      // `a` and local `b`.
      std::optional<TSNode> name = child;
      std::optional<TSNode> local = child;
      if (syntax::node_kind(child) == "aliased_import") {
        name = syntax::child_by_field(child, "name");
        local = syntax::child_by_field(child, "alias");
        if (!name || !local) continue;
      }
      out.push_back(ImportedName{std::string(syntax::node_text(*local, source)),
                                 std::string(syntax::node_text(*name, source)), *file});
    }
    return true;
  });
  return found;
}

}  // namespace zelvane::front_end
