// The packages and source files of a Python project, with the dependencies its manifests
// declare (pyproject.toml, setup.cfg, setup.py and requirement files).
#include <algorithm>
#include <map>
#include <set>

#include "base/text.h"
#include "front_end/common/source_paths.h"
#include "languages/python/front/front_end.h"
#include "paths/walk.h"
#include "paths/walk_sites.h"
#include "toml/document.h"

namespace zelvane::front_end {
namespace {

using model::FileKind;
using model::ProjectSources;
using model::SourcePackage;

// An empty `dir` stands for the project root. The result stays relative to that root, as the
// callers expect.
std::filesystem::path manifest_path(std::string_view dir, std::string_view name) {
  return dir.empty() ? std::filesystem::path(name) : std::filesystem::path(dir) / name;
}

// Reads both the `project` table and Poetry's own. `name` is left as it was when the manifest has
// none or it is not a string, which lets the caller fall back to another name.
void read_pyproject(std::string_view text, SourcePackage& package,
                    std::optional<std::string>& name) {
  toml::Document doc;
  try {
    doc = toml::Document::parse(text);
  } catch (const Error&) {
    // A manifest that does not parse leaves the package untouched, and the caller goes on to the
    // other manifests.
    return;
  }
  if (const toml::Value* value = doc.value({"project", "name"})) {
    if (const std::string* s = value->as_string()) name = normalise_python_name(*s);
  }
  if (const toml::Value* deps = doc.value({"project", "dependencies"}); deps && deps->is_array()) {
    for (const toml::Value& item : deps->items()) {
      if (const std::string* s = item.as_string()) {
        if (auto req = parse_requirement(*s)) package.dependencies.push_back(*req);
      }
    }
  }
  if (auto poetry = doc.get({"tool", "poetry", "dependencies"});
      poetry && poetry->is_table_like()) {
    for (const auto& [key, item] : poetry->entries()) {
      std::string normalised = normalise_python_name(key);
      // Poetry lists the interpreter's version constraint among the packages under `python`; it is
      // not a dependency. The keys alone are used, not the versions they map to.
      if (normalised != "python") package.dependencies.push_back(normalised);
    }
  }
}

// Goes line by line with two flags: whether the section is `[options]`, and whether the current
// key is `install_requires`. Blank lines and comments change neither flag, so they can stand
// inside a list of requirements.
void read_setup_cfg(std::string_view text, SourcePackage& package) {
  bool in_options = false;
  bool in_requires = false;
  for (std::string_view line : text_lines(text)) {
    std::string_view trimmed = trim(line);
    if (trimmed.empty() || trimmed.starts_with("#") || trimmed.starts_with(";")) continue;
    // Tested on the untrimmed line and before headers and keys, because an indented line continues
    // the value above it, even if it contains `=` or starts with `[`.
    if (line.starts_with(" ") || line.starts_with("\t")) {
      if (in_options && in_requires) {
        if (auto req = parse_requirement(trimmed)) package.dependencies.push_back(*req);
      }
      continue;
    }
    if (trimmed.starts_with("[") && trimmed.find(']') != std::string_view::npos) {
      // The whole name must match, so `[options.extras_require]` turns the flag off. In
      // `[options]` the bracket is at index 8, which gives the 7 characters after the opening one.
      in_options = trim(trimmed.substr(1, trimmed.find(']') - 1)) == "options";
      in_requires = false;
      continue;
    }
    if (!in_options) continue;
    // The first separator splits the line, so `install_requires = a==1` keeps `a==1` whole as its
    // value.
    std::size_t separator = trimmed.find_first_of("=:");
    if (separator == std::string_view::npos) {
      in_requires = false;
      continue;
    }
    if (trim(trimmed.substr(0, separator)) == "install_requires") {
      in_requires = true;
      std::string_view value = trim(trimmed.substr(separator + 1));
      if (!value.empty() && !value.starts_with("#") && !value.starts_with(";")) {
        if (auto req = parse_requirement(value)) package.dependencies.push_back(*req);
      }
    } else {
      // Another key ends the list; otherwise its indented lines would be read as requirements.
      in_requires = false;
    }
  }
}

// The lists and tuples that names are bound to at the top of a module, by name: the last
// binding of each.
std::map<std::string_view, TSNode> top_level_lists(const syntax::SyntaxTree& tree) {
  // The keys are views of the tree's text and the nodes point into the tree, so the map must not
  // outlive `tree`.
  std::map<std::string_view, TSNode> lists;
  std::string_view source = tree.source();
  // Looks at direct children of the module alone: a list bound inside an `if` or a function is not
  // found.
  for (TSNode statement : syntax::node_children(tree.root())) {
    if (syntax::node_kind(statement) != "expression_statement") continue;
    for (TSNode assignment : syntax::node_children(statement)) {
      if (syntax::node_kind(assignment) != "assignment") continue;
      auto left = syntax::child_by_field(assignment, "left");
      auto right = syntax::child_by_field(assignment, "right");
      if (!left || !right || syntax::node_kind(*left) != "identifier") continue;
      if (syntax::node_kind(*right) == "list" || syntax::node_kind(*right) == "tuple")
        lists.insert_or_assign(syntax::node_text(*left, source), *right);
    }
  }
  return lists;
}

// The script is parsed and not run, so it yields the requirements written out as literals,
// directly or through a top-level name. Lists built by a call or by `+` are passed over.
void read_setup_py(std::string_view text, SourcePackage& package) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  syntax::SyntaxTree tree = syntax::parse_source(syntax::Grammar::Python, std::string(text));
  std::string_view source = tree.source();
  // `install_requires=requirements` names a list bound above the call.
  const std::map<std::string_view, TSNode> lists = top_level_lists(tree);
  syntax::walk_preorder(tree.root(), [&](TSNode node) {
    if (syntax::node_kind(node) != "call") return;
    auto function = syntax::child_by_field(node, "function");
    if (!function) return;
    std::string_view callee = syntax::node_text(*function, source);
    // Accepts both `setup(...)` and a qualified `setuptools.setup(...)`.
    if (callee != "setup" && !callee.ends_with(".setup")) return;
    auto arguments = syntax::child_by_field(node, "arguments");
    if (!arguments) return;
    for (TSNode arg : syntax::node_children(*arguments)) {
      if (syntax::node_kind(arg) != "keyword_argument") continue;
      auto name = syntax::child_by_field(arg, "name");
      auto value = syntax::child_by_field(arg, "value");
      if (!name || !value || syntax::node_text(*name, source) != "install_requires") continue;
      if (syntax::node_kind(*value) == "identifier") {
        const auto bound = lists.find(syntax::node_text(*value, source));
        if (bound == lists.end()) continue;
        value = bound->second;
      }
      // Checked after a name has been replaced by its list, so one test covers both ways of
      // writing it.
      if (syntax::node_kind(*value) != "list" && syntax::node_kind(*value) != "tuple") continue;
      for (TSNode item : syntax::node_children(*value)) {
        // An item that is not a plain string is skipped by itself: `["a>=1", extra, "b"]` still
        // gives `a` and `b`.
        if (auto s = python_plain_string(item, source)) {
          if (auto req = parse_requirement(*s)) package.dependencies.push_back(*req);
        }
      }
    }
  });
}

// Calls itself for each included file, adding to the same `dependencies` and `seen`. `project`
// should be canonical, since it is compared with canonical paths. A file that is missing, outside
// the project or already read adds nothing.
void read_requirements_file(const std::filesystem::path& project, const std::filesystem::path& file,
                            std::vector<std::string>& dependencies,
                            std::set<std::filesystem::path>& seen) {
  std::error_code ec;
  std::filesystem::path canonical = std::filesystem::canonical(file, ec);
  if (ec) return;
  // Compares whole path components after links and `..` are resolved. With the project at
  // `/w/app`, `/w/app-old/r.txt` is outside, though a comparison of plain text prefixes would let
  // it in.
  auto [rel_end, proj_end] =
      std::mismatch(canonical.begin(), canonical.end(), project.begin(), project.end());
  if (proj_end != project.end()) return;
  // Recorded before the file is read, so two files that include each other stop at the second
  // visit instead of recursing without end.
  if (!seen.insert(canonical).second) return;
  std::optional<std::string> text =
      read_project_text(project, canonical.lexically_relative(project));
  if (!text) return;
  for (std::string_view raw : text_lines(*text)) {
    std::string_view line = trim(raw);
    if (line.empty()) continue;
    std::string_view include;
    if (line.size() >= 13 && line.starts_with("--requirement")) {
      include = line.substr(13);
    } else if (line.size() >= 2 && line.starts_with("-r")) {
      include = line.substr(2);
    }
    // A null pointer means the line was no include. A bare `-r` gives an empty view that is not
    // null, and it must still end here rather than be parsed as a requirement.
    if (include.data() != nullptr) {
      // Brings `-r base.txt`, `-rbase.txt` and `--requirement=base.txt` to the same `base.txt`.
      while (!include.empty() &&
             (include.front() == ' ' || include.front() == '\t' || include.front() == '=')) {
        include.remove_prefix(1);
      }
      include = trim(include.substr(0, include.find('#')));
      std::filesystem::path target(include);
      if (!include.empty() && !target.is_absolute()) {
        // The target is relative to the including file, not to the project: `-r ../base.txt` in
        // `/w/app/reqs/dev.txt` means `/w/app/base.txt`.
        read_requirements_file(project, canonical.parent_path() / target, dependencies, seen);
      }
      continue;
    }
    if (line.starts_with("#") || line.starts_with("-")) continue;
    if (auto req = parse_requirement(line)) dependencies.push_back(*req);
  }
}

// `dir` is relative to `root`, and empty for the root itself. Absent manifests are skipped, and
// the dependencies of all those found are appended in reading order, repeats included.
SourcePackage read_python_package(const std::filesystem::path& root, const std::string& dir) {
  SourcePackage package;
  package.dir = dir;
  std::optional<std::string> name;
  if (auto text = read_project_text(root, manifest_path(dir, "pyproject.toml")))
    read_pyproject(*text, package, name);
  if (auto text = read_project_text(root, manifest_path(dir, "setup.cfg")))
    read_setup_cfg(*text, package);
  if (auto text = read_project_text(root, manifest_path(dir, "setup.py")))
    read_setup_py(*text, package);
  std::error_code ec;
  // If `root` is reached through a link, the requirement files resolve to another prefix and would
  // all look as if they lay outside the project; resolving it first prevents that.
  std::filesystem::path project = std::filesystem::canonical(root, ec);
  if (ec) project = root;
  std::set<std::filesystem::path> seen;
  read_requirements_file(project, project / manifest_path(dir, "requirements.txt"),
                         package.dependencies, seen);
  if (name) {
    package.name = *name;
  } else if (!dir.empty()) {
    package.name = dir;
  } else {
    package.name = project_package_name(root);
  }
  // With a `src` folder, `libs/core` gets `libs/core/src`; without one, or if the check fails, the
  // package folder itself is used.
  std::string src = dir.empty() ? "src" : dir + "/src";
  package.src_dir = std::filesystem::is_directory(root / src, ec) ? src : dir;
  return package;
}

// Folder names must match whole, and the last component is not a folder: `tests/a.py` is a test,
// while `contests/a.py` and `tests.py` are not.
bool is_test_path(std::string_view path, std::string_view file_name) {
  if (file_name.starts_with("test_") || file_name.ends_with("_test.py")) return true;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) return false;
    std::string_view folder = path.substr(start, end - start);
    if (folder == "test" || folder == "tests" || folder == "testing") return true;
    start = end + 1;
  }
}

}  // namespace

// Makes different spellings of a package compare equal: `Foo_Bar.baz` becomes `foo-bar-baz`.
std::string normalise_python_name(std::string_view name) {
  std::string joined(name);
  std::replace_if(
      joined.begin(), joined.end(), [](char c) { return c == '_' || c == '.'; }, '-');
  return to_lower(joined);
}

// Keeps the normalised name and drops extras, versions and markers: `Requests[security]>=2.0`
// gives `requests`. The name is the longest leading run of name characters, and what follows
// decides whether the text is a requirement at all.
std::optional<std::string> parse_requirement(std::string_view text) {
  text = trim(text);
  std::size_t k = 0;
  while (k < text.size()) {
    char32_t c =
        static_cast<unsigned char>(text[k]) < 0x80 ? static_cast<unsigned char>(text[k]) : 0;
    std::size_t width = 1;
    if (c == 0) {
      // Decode one multi-byte character.
      unsigned char lead = static_cast<unsigned char>(text[k]);
      width = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
      // A character cut off by the end of the text ends the run here, before the loop below would
      // read past the end.
      if (k + width > text.size()) break;
      // The shift leaves the lead byte's payload bits: mask 0x1F for width 2, 0x0F for 3 and 0x07
      // for 4. For the bytes C3 A9, 0x03 shifted by 6 and joined with 0x29 gives U+00E9.
      c = lead & (0x7F >> width);
      for (std::size_t i = 1; i < width; ++i)
        c = (c << 6) | (static_cast<unsigned char>(text[k + i]) & 0x3F);
    }
    if (!(is_alphanumeric(c) || c == '-' || c == '_' || c == '.')) break;
    k += width;
  }
  std::string_view run = text.substr(0, k);
  if (run.empty()) return std::nullopt;
  char first = run.front();
  // The run may hold letters outside ASCII but must start with an ASCII letter or digit, which
  // rules out paths such as `./pkg`.
  if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') ||
        (first >= '0' && first <= '9'))) {
    return std::nullopt;
  }
  std::string_view rest = trim_start(text.substr(k));
  // After the name, only the end of the text or one of these marks will do: `foo bar` is refused,
  // and so is a text starting with `git+`.
  if (!rest.empty() &&
      std::string_view("<=>!~#(,;[@").find(rest.front()) == std::string_view::npos) {
    return std::nullopt;
  }
  return normalise_python_name(run);
}

ProjectSources python_list_sources(const std::filesystem::path& root) {
  ProjectSources sources;
  std::vector<std::string> package_dirs;
  std::vector<std::pair<std::string, FileKind>> files;
  for (const paths::WalkEntry& entry :
       project_files(paths::walk_repo_files_for_python(root), sources.unreadable_folders)) {
    const std::string& path = entry.relative;
    std::string_view name = entry.name();
    if (name == "setup.py" || name == "pyproject.toml" || name == "setup.cfg") {
      std::size_t slash = path.rfind('/');
      std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash);
      // A folder with several manifests is listed once, because `read_python_package` reads all of
      // them in one go.
      if (std::find(package_dirs.begin(), package_dirs.end(), dir) == package_dirs.end())
        package_dirs.push_back(dir);
      continue;
    }
    if (!name.ends_with(".py") || name == "conftest.py") continue;
    files.emplace_back(path, is_test_path(path, name) ? FileKind::Test : FileKind::Source);
  }
  for (const std::string& dir : package_dirs)
    sources.packages.push_back(read_python_package(root, dir));
  // The root gets a package even without a manifest of its own, so its `requirements.txt` is still
  // read.
  if (std::none_of(sources.packages.begin(), sources.packages.end(),
                   [](const SourcePackage& p) { return p.dir.empty(); })) {
    sources.packages.push_back(read_python_package(root, ""));
  }
  finish_project_sources(sources, std::move(files));
  return sources;
}

}  // namespace zelvane::front_end
