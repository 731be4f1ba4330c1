/*
 * Finds the Python files that a project's packaging metadata installs as commands. For each
 * project the readers of `setup.py`, `setup.cfg` and `pyproject.toml` fill one `ManifestCollector`
 * with script paths, entry point texts and caveats, and the resolvers then turn those declarations
 * into files of the repository. Whatever cannot be read literally or matched to a file becomes a
 * caveat instead of being dropped, apart from packaging files that are missing, unreadable or fail
 * to parse. Reading has to come before resolving, and caveats are taken over last because both
 * stages add to them. Files without an extension whose first line names Python are added from the
 * repository's file list.
 */
#include "languages/python/obligations/manifest.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <limits>
#include <set>
#include <system_error>

#include "base/error.h"
#include "base/text.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "languages/python/obligations/ast.h"
#include "paths/canonical.h"
#include "paths/guarded_read.h"
#include "syntax/grammar.h"
#include "toml/document.h"

namespace zelvane::obligations::python {
namespace {

namespace fs = std::filesystem;
using syntax::child_by_field;
using syntax::node_kind;
using syntax::node_text;

// Compared for equality with the evidence text of whole-app entry points in
// `read_root_project_scripts`, so a change of spelling here would silently drop them.
constexpr std::string_view kPyprojectScriptsEvidence = "pyproject.toml scripts";
constexpr std::string_view kProjectScriptsLabel = "`[project.scripts]`";

std::string site(std::string_view path, std::uint64_t line) {
  return fmt::format("{}:{}", path, line);
}

// Clamps instead of wrapping: 4294967296 becomes 4294967295, where a plain cast would give 0.
std::uint32_t saturate_line(std::uint64_t line) {
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(line, std::numeric_limits<std::uint32_t>::max()));
}

// A caveat covers commands, flags and environment variables together, because a script that is not
// found may have added to each of them.
void push_manifest_caveat(ManifestCollector& collector, std::string site_text, std::string reason) {
  collector.caveats.push_back(
      {{Family::Command, Family::Flag, Family::Env}, std::move(site_text), std::move(reason)});
}

// The path of one of the project's packaging files, relative to the repository.
std::string project_file(const ManifestCollector& collector, std::string_view name) {
  // An empty project folder is the repository root. Joining it as below would give `/setup.py`, an
  // absolute path.
  if (collector.project.empty()) return std::string(name);
  return fmt::format("{}/{}", collector.project, name);
}

// The text of a packaging file; a link out of the repository is refused with a caveat, a missing
// or unreadable file gives nothing.
std::optional<std::string> read_manifest_text(ManifestCollector& collector,
                                              const std::string& path) {
  // `read_file_inside_repo` makes the same check but answers it with silence, so it is made here
  // first to leave a caveat.
  if (!paths::stays_inside_repo(collector.root, path)) {
    push_manifest_caveat(
        collector, site(path, 1),
        fmt::format("`{}` is a link that leaves the repository: the commands it declares are not "
                    "read",
                    path));
    return std::nullopt;
  }
  return read_file_inside_repo(collector.root, path);
}

// The keyword arguments of a `setup()` call, and whether they hold a `*` or `**` unpacking (or
// are not an argument list at all).
struct SetupArguments {
  // Pairs of name and value in source order. The nodes point into the syntax tree, so they must
  // not be used after the tree is gone.
  std::vector<std::pair<std::string, TSNode>> keywords;
  bool splat = false;
};

SetupArguments setup_arguments(TSNode call, std::string_view source) {
  SetupArguments result;
  std::optional<TSNode> arguments = child_by_field(call, "arguments");
  if (!arguments) return result;
  // A bare generator, as in `setup(x for x in y)`, takes the place of the argument list and is
  // treated like an unpacking, since no keyword can be read from it.
  if (node_kind(*arguments) != "argument_list") {
    result.splat = true;
    return result;
  }
  syntax::for_each_child(*arguments, [&](TSNode argument) {
    // Brackets and commas are unnamed nodes. Positional arguments pass through the loop without
    // being recorded.
    if (!ts_node_is_named(argument)) return true;
    std::string_view kind = node_kind(argument);
    if (kind == "list_splat" || kind == "dictionary_splat") {
      result.splat = true;
    } else if (kind == "keyword_argument") {
      std::optional<TSNode> name = child_by_field(argument, "name");
      std::optional<TSNode> value = child_by_field(argument, "value");
      if (name && value) result.keywords.emplace_back(node_text(*name, source), *value);
    }
    return true;
  });
  return result;
}

std::optional<TSNode> first_keyword(const SetupArguments& arguments, std::string_view name) {
  for (const auto& [keyword, value] : arguments.keywords) {
    if (keyword == name) return value;
  }
  return std::nullopt;
}

bool is_script_group(std::string_view group) {
  return group == "console_scripts" || group == "gui_scripts";
}

// Accepts the forms that setuptools takes as literals: one string of INI text, or a dictionary
// from group to a list of strings. Anything else leaves a caveat, and groups other than the script
// groups are ignored because they install no commands.
void read_setup_entry_points(ManifestCollector& collector, const std::string& path, TSNode value,
                             std::string_view source) {
  const std::string not_literal =
      "setup() `entry_points` is not a literal: the commands it declares are not known";
  std::uint32_t value_line = syntax::node_line(value);
  // The string is parsed by the same code as `setup.cfg`; here the section is the group and each
  // key is a command name.
  if (std::optional<std::string> ini = py_string_value(value, source)) {
    for (const CfgEntry& entry : parse_setup_cfg(*ini)) {
      if (!is_script_group(entry.section)) continue;
      for (const CfgValue& item : entry.values) {
        std::uint64_t sum = std::uint64_t{value_line} + entry.line + item.offset;
        collector.entry_points.push_back({fmt::format("setup() `entry_points` `{}`", entry.section),
                                          site(path, saturate_line(sum < 2 ? 0 : sum - 2)),
                                          fmt::format("{} = {}", entry.key, item.text)});
      }
    }
    return;
  }
  if (node_kind(value) != "dictionary") {
    push_manifest_caveat(collector, site(path, value_line), not_literal);
    return;
  }
  syntax::for_each_child(value, [&](TSNode child) {
    // Comments are named nodes in the tree, so without this test one inside the dictionary would
    // be taken for an entry that is not literal.
    if (!ts_node_is_named(child) || node_kind(child) == "comment") return true;
    // An unpacking such as `**common` may hold any group, so it leaves a caveat while the pairs
    // beside it are still read.
    if (node_kind(child) != "pair") {
      push_manifest_caveat(collector, site(path, syntax::node_line(child)), not_literal);
      return true;
    }
    std::optional<TSNode> key = child_by_field(child, "key");
    std::optional<TSNode> group_value = child_by_field(child, "value");
    if (!key || !group_value) return true;
    // A computed key might name a script group, so it is reported; a literal key of another group
    // is passed over silently below.
    std::optional<std::string> group = py_string_value(*key, source);
    if (!group) {
      push_manifest_caveat(collector, site(path, syntax::node_line(child)), not_literal);
      return true;
    }
    if (!is_script_group(*group)) return true;
    std::string label = fmt::format("setup() `entry_points` `{}`", *group);
    std::string where = site(path, syntax::node_line(*group_value));
    std::optional<std::vector<std::string>> items = py_string_list_items(*group_value, source);
    if (!items) {
      push_manifest_caveat(collector, where,
                           fmt::format("setup() `entry_points` `{}` is not a list of string "
                                       "literals: the commands it declares are not known",
                                       *group));
      return true;
    }
    // All items of a group share the line where its list starts.
    for (std::string& item : *items)
      collector.entry_points.push_back({label, where, std::move(item)});
    return true;
  });
}

// Reads `setup.py` as syntax and never runs it, so only literal arguments count. A file that
// cannot be parsed adds nothing, not even a caveat.
void read_setup_py(ManifestCollector& collector) {
  std::string path = project_file(collector, "setup.py");
  std::optional<std::string> text = read_manifest_text(collector, path);
  if (!text) return;
  std::optional<syntax::SyntaxTree> tree;
  try {
    tree.emplace(syntax::parse_source(syntax::Grammar::Python, std::move(*text)));
  } catch (const Error&) {
    return;
  }
  // The file's text was moved into the parse, so node texts must be taken from the tree's own
  // source from here on.
  std::string_view source = tree->source();
  for (TSNode call : find_setup_calls(tree->root(), source)) {
    SetupArguments arguments = setup_arguments(call, source);
    // An unpacking matters only while `scripts` or `entry_points` is not written out. With both
    // present it cannot supply them as well, since Python rejects a keyword given twice.
    if (arguments.splat &&
        !(first_keyword(arguments, "scripts") && first_keyword(arguments, "entry_points"))) {
      push_manifest_caveat(collector, site(path, syntax::node_line(call)),
                           "setup() takes *args or **kwargs: the scripts and entry points it "
                           "declares are not known");
    }
    // Runs even after the caveat above, so literal keywords next to an unpacking are still
    // recorded.
    if (std::optional<TSNode> scripts = first_keyword(arguments, "scripts")) {
      std::string where = site(path, syntax::node_line(*scripts));
      std::optional<std::vector<std::string>> items = py_string_list_items(*scripts, source);
      if (!items) {
        push_manifest_caveat(collector, where,
                             "setup() `scripts` is not a list of string literals: the scripts it "
                             "installs are not known");
      } else {
        for (std::string& item : *items)
          collector.scripts.push_back({"setup() `scripts`", where, std::move(item)});
      }
    }
    if (std::optional<TSNode> entry_points = first_keyword(arguments, "entry_points"))
      read_setup_entry_points(collector, path, *entry_points, source);
  }
}

void read_setup_cfg(ManifestCollector& collector) {
  std::string path = project_file(collector, "setup.cfg");
  std::optional<std::string> text = read_manifest_text(collector, path);
  if (!text) return;
  for (const CfgEntry& entry : parse_setup_cfg(*text)) {
    std::string label;
    bool scripts = false;
    // Keys arrive in lower case from `parse_setup_cfg`, while section names keep their case and
    // must match exactly.
    if (entry.section == "options.entry_points" && is_script_group(entry.key)) {
      label = fmt::format("setup.cfg `[options.entry_points] {}`", entry.key);
    } else if (entry.section == "options" && entry.key == "scripts") {
      label = "setup.cfg `[options] scripts`";
      scripts = true;
    } else {
      continue;
    }
    if (!entry.values.empty()) {
      // A value starting with `file:` or `attr:` says where the content is to be found, so it must
      // not be recorded as a declaration itself. Only the first value of the entry is examined.
      std::string_view first = entry.values.front().text;
      if (first.size() > 4 && (first.starts_with("file:") || first.starts_with("attr:"))) {
        push_manifest_caveat(
            collector, site(path, entry.line),
            fmt::format("{} is read from `{}`: what it declares is not known", label, first));
        continue;
      }
    }
    for (const CfgValue& value : entry.values) {
      std::string where = site(path, std::uint64_t{entry.line} + value.offset - 1);
      // Entry points are kept whole, because a comma may belong to their extras, as in `run =
      // pkg.cli:main [a,b]`. Script values are split on commas below, and `a, b,` gives `a` and
      // `b`.
      if (!scripts) {
        collector.entry_points.push_back({label, where, value.text});
        continue;
      }
      for (std::string_view piece : split_on(value.text, ',')) {
        piece = trim(piece);
        if (!piece.empty()) collector.scripts.push_back({label, where, std::string(piece)});
      }
    }
  }
}

// Covers the setuptools script list and the entry point tables other than `[project.scripts]`,
// which `read_root_project_scripts` adds for the root project. A file that is not valid TOML adds
// nothing.
void read_pyproject(ManifestCollector& collector) {
  std::string path = project_file(collector, "pyproject.toml");
  std::optional<std::string> text = read_manifest_text(collector, path);
  if (!text) return;
  toml::Document document;
  try {
    document = toml::Document::parse(*text);
  } catch (const Error&) {
    return;
  }

  if (std::optional<toml::Item> files =
          document.get(toml::Path{"tool", "setuptools", "script-files"})) {
    const std::string label = "`[tool.setuptools] script-files`";
    // The line is found by searching the text for the key, so it is a best match used for the site
    // and has no effect on what is read.
    std::string where = site(path, line_of_key(*text, "script-files"));
    const toml::Value* value = files->value();
    if (value == nullptr || !value->is_array()) {
      push_manifest_caveat(
          collector, where,
          fmt::format("{} is not a list of strings: the scripts it installs are not known", label));
    } else {
      // Strings are kept even when the list also holds other values; each of those leaves its own
      // caveat.
      for (const toml::Value& item : value->items()) {
        if (const std::string* script = item.as_string()) {
          collector.scripts.push_back({label, where, *script});
        } else {
          push_manifest_caveat(collector, where,
                               fmt::format("{} holds a value that is not a string: the scripts it "
                                           "installs are not known",
                                           label));
        }
      }
    }
  }

  struct ScriptTable {
    toml::Path path;
    std::string_view label;
  };
  const ScriptTable tables[] = {
      {{"project", "entry-points", "console_scripts"}, "`[project.entry-points.console_scripts]`"},
      {{"project", "entry-points", "gui_scripts"}, "`[project.entry-points.gui_scripts]`"},
      {{"project", "gui-scripts"}, "`[project.gui-scripts]`"},
  };
  for (const ScriptTable& table : tables) {
    std::optional<toml::Item> item = document.get(table.path);
    if (!item) continue;
    if (!item->is_table_like()) {
      // Trimming the backticks and brackets turns the label into the bare table name, such as
      // `project.gui-scripts`, which `line_of_key` can find inside a header line.
      push_manifest_caveat(
          collector, site(path, line_of_key(*text, trim_chars(table.label, "`[]"))),
          fmt::format("{} is not a table: the commands it declares are not known", table.label));
      continue;
    }
    for (const auto& [key, entry] : item->entries()) {
      std::string where = site(path, line_of_key(*text, key));
      const toml::Value* value = entry.value();
      const std::string* target = value != nullptr ? value->as_string() : nullptr;
      if (target != nullptr) {
        // Rebuilt as `name = target`, the form the other packaging files use, so
        // `resolve_entry_point` has a single syntax to read.
        collector.entry_points.push_back(
            {std::string(table.label), where, fmt::format("{} = {}", key, *target)});
      } else {
        push_manifest_caveat(collector, where,
                             fmt::format("{} entry `{}` is not a string: its target is not known",
                                         table.label, key));
      }
    }
  }
}

// Joins the project folder and a declared script path, "." and ".." followed; none when the path
// is absolute or climbs out of the repository.
std::optional<std::string> normalize_script_path(std::string_view folder, std::string_view script) {
  // Works on the text alone: folder `pkg` with script `../bin/run` drops `pkg` and gives
  // `bin/run`, while `../../run` finds nothing left to drop and gives none. Links are not followed
  // here; the caller checks the result with `stays_inside_repo`.
  std::vector<std::string> parts;
  for (std::string_view piece : split_on(folder, '/')) {
    if (!piece.empty()) parts.emplace_back(piece);
  }
  fs::path declared(script);
  if (declared.has_root_path()) return std::nullopt;
  for (const fs::path& component : declared) {
    std::string name = component.string();
    // A trailing slash produces an empty component. A script of `.` in the root project leaves no
    // parts, and the empty result is turned down by `resolve_script`.
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
      continue;
    }
    parts.push_back(std::move(name));
  }
  return join(parts, "/");
}

// With the error code overload a missing file or a failed lookup gives false instead of throwing.
// Links are followed, so callers pair this with `stays_inside_repo`.
bool is_file_at(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// Ends in exactly one of two ways: the file joins `entry_files`, or a caveat says why it did not.
void resolve_script(ManifestCollector& collector, const ScriptDeclaration& declaration,
                    std::set<std::string>& entry_files) {
  std::optional<std::string> normalized =
      normalize_script_path(collector.project, declaration.path);
  // Comes before any look at the file itself, so a path leading out of the repository is neither
  // probed nor opened. The message quotes the declared path, as there may be no normalised one.
  if (!normalized || !paths::stays_inside_repo(collector.root, *normalized)) {
    push_manifest_caveat(
        collector, declaration.site,
        fmt::format("{} lists `{}`, which is outside the repository: it is not read",
                    declaration.label, declaration.path));
    return;
  }
  if (normalized->empty() || !is_file_at(collector.root / *normalized)) {
    push_manifest_caveat(collector, declaration.site,
                         fmt::format("{} lists `{}`, which is not in the repository: the command "
                                     "it installs is not read",
                                     declaration.label, *normalized));
    return;
  }
  // The name decides first, so a file ending in `.py` is not opened; only other names need their
  // first line read.
  if (normalized->ends_with(".py") || has_python_shebang(collector.root, *normalized)) {
    entry_files.insert(*normalized);
    return;
  }
  push_manifest_caveat(collector, declaration.site,
                       fmt::format("{} lists `{}`, which is not Python: the commands, flags and "
                                   "environment variables it reads are not read",
                                   declaration.label, *normalized));
}

bool starts_identifier(char32_t c) {
  // Setting bit 0x20 folds ASCII capitals onto small letters: `A` (0x41) becomes `a` (0x61). The
  // neighbours stay out of range, as `@` becomes a backtick and `[` becomes `{`.
  return c == U'_' || (c < 0x80 ? ((c | 0x20) >= U'a' && (c | 0x20) <= U'z') : is_alphabetic(c));
}

bool continues_identifier(char32_t c) {
  if (starts_identifier(c)) return true;
  return c < 0x80 ? (c >= U'0' && c <= U'9') : is_numeric(c);
}

// Accepts `pkg.cli` and rejects `my-pkg.cli`, `.cli` and `a..b`. Since a slash or an empty segment
// cannot pass, replacing dots by slashes afterwards gives a plain relative path.
bool is_dotted_module(std::string_view module) {
  if (module.empty()) return false;
  for (std::string_view segment : split_on(module, '.')) {
    if (segment.empty()) return false;
    bool first = true;
    for (Utf8Char c : Utf8Chars(segment)) {
      if (first ? !starts_identifier(c.code_point) : !continues_identifier(c.code_point))
        return false;
      first = false;
    }
  }
  return true;
}

// Looks for the file of the module named in `name = module:attribute`. The attribute is not
// checked: finding the module's file is enough to make it an entry file.
void resolve_entry_point(ManifestCollector& collector, const PythonProject& project,
                         const EntryPointDeclaration& declaration,
                         std::set<std::string>& entry_files) {
  std::size_t equals = declaration.text.find('=');
  if (equals == std::string::npos) {
    push_manifest_caveat(collector, declaration.site,
                         fmt::format("{} entry `{}` is not `name = module:attribute`: its target "
                                     "is not known",
                                     declaration.label, declaration.text));
    return;
  }
  std::string_view text = declaration.text;
  std::string_view name = trim(text.substr(0, equals));
  std::string_view target = trim(text.substr(equals + 1));
  // Cuts off extras and then the attribute: `pkg.cli:main [color]` becomes `pkg.cli:main` and then
  // `pkg.cli`. When a separator is absent, `find` returns `npos` and the whole text is kept.
  std::string_view reference = target.substr(0, target.find_first_of(" \t["));
  std::string_view module = reference.substr(0, reference.find(':'));
  if (!is_dotted_module(module)) {
    push_manifest_caveat(collector, declaration.site,
                         fmt::format("{} entry `{}` points at `{}`, which is not a module path: "
                                     "its target is not known",
                                     declaration.label, name, target));
    return;
  }
  std::string relative = replace_all(module, ".", "/");
  // A set, so equal folders are searched once, and the order is alphabetical. With folder empty
  // and source root `src`, `pkg.cli` is tried as `pkg/cli.py`, `pkg/cli/__init__.py`,
  // `src/pkg/cli.py` and `src/pkg/cli/__init__.py`; the first that exists inside the repository
  // wins.
  std::set<std::string> bases = {project.folder, project.source_root};
  for (const std::string& base : bases) {
    std::string prefix = base.empty() ? relative : fmt::format("{}/{}", base, relative);
    for (const std::string& candidate :
         {fmt::format("{}.py", prefix), fmt::format("{}/__init__.py", prefix)}) {
      if (is_file_at(collector.root / candidate) &&
          paths::stays_inside_repo(collector.root, candidate)) {
        entry_files.insert(candidate);
        return;
      }
    }
  }
  push_manifest_caveat(collector, declaration.site,
                       fmt::format("{} entry `{}` points at `{}`, whose module `{}` is not in the "
                                   "repository",
                                   declaration.label, name, target, module));
}

// Compared with whole folder names at any depth, so `tools/tests/run` is skipped while
// `latest/run` is not.
constexpr std::array<std::string_view, 17> kShebangSkippedFolders = {
    "node_modules", "venv",          ".venv", "env",   "__pycache__", "build",
    "dist",         "site-packages", ".tox",  ".nox",  "target",      "fixtures",
    "examples",     "docs",          "test",  "tests", "testing",
};

bool is_shebang_script_candidate(const fs::path& root, std::string_view path) {
  std::vector<std::string_view> pieces = split_on(path, '/');
  // A dot anywhere in the file name rules it out, which covers both extensions and hidden files.
  if (pieces.back().find('.') != std::string_view::npos) return false;
  // Stops before the last piece, so a script that is itself called `test` still qualifies as long
  // as its folders do.
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    if (std::find(kShebangSkippedFolders.begin(), kShebangSkippedFolders.end(), pieces[i]) !=
        kShebangSkippedFolders.end())
      return false;
  }
  // The cheap tests on the name come first, because this step has to open the file.
  return paths::stays_inside_repo(root, path) && has_python_shebang(root, path);
}

}  // namespace

// Splits INI text into entries that remember the line of their key and, for each value, an offset
// counted from 1 on that line. Also used for the INI string of `setup()`, so it knows nothing of
// particular sections.
std::vector<CfgEntry> parse_setup_cfg(std::string_view text) {
  std::vector<CfgEntry> entries;
  std::string section;
  bool in_value = false;
  std::uint32_t number = 0;
  for (std::string_view raw : split_on(text, '\n')) {
    number = number == std::numeric_limits<std::uint32_t>::max() ? number : number + 1;
    std::string_view line = trim(raw);
    // Blank lines and comments do not end a value: an indented line after them still belongs to
    // the entry above.
    if (line.empty() || line.starts_with('#') || line.starts_with(';')) continue;
    // Indentation is tested on the raw line because `line` is already trimmed. This comes before
    // the header and key tests, so an indented `a = m:f` below `console_scripts =` becomes a value
    // and not a new key.
    if (in_value && !entries.empty() && (raw.starts_with(' ') || raw.starts_with('\t'))) {
      CfgEntry& entry = entries.back();
      entry.values.push_back({std::string(line), number - entry.line + 1});
      continue;
    }
    if (line.size() > 1 && line.starts_with('[') && line.ends_with(']')) {
      section = std::string(trim(line.substr(1, line.size() - 2)));
      in_value = false;
      continue;
    }
    // Whichever separator comes first splits the line, so `run = pkg:main` is cut at the equals
    // sign and keeps its colon in the value.
    std::size_t split = line.find_first_of(":=");
    if (split == std::string_view::npos) {
      // A line without a separator ends the current entry; otherwise indented lines after it would
      // be added to an unrelated key.
      in_value = false;
      continue;
    }
    CfgEntry entry;
    entry.section = section;
    entry.key = to_lower(trim(line.substr(0, split)));
    entry.line = number;
    std::string_view value = trim(line.substr(split + 1));
    // Nothing is stored for an empty value, so an entry may have no values at all and readers must
    // check before taking the first.
    if (!value.empty()) entry.values.push_back({std::string(value), 1});
    entries.push_back(std::move(entry));
    in_value = true;
  }
  return entries;
}

std::uint32_t line_of_key(std::string_view text, std::string_view key) {
  std::vector<std::string_view> lines = split_on(text, '\n');
  auto line_number = [](std::size_t index) { return saturate_line(std::uint64_t{index} + 1); };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view rest = trim_start(lines[i]);
    // When nothing but quotes remains, `find_first_not_of` gives `npos`, and the minimum limits
    // the cut to the length of the text.
    rest.remove_prefix(std::min(rest.size(), rest.find_first_not_of("\"'")));
    if (!rest.starts_with(key)) continue;
    rest.remove_prefix(key.size());
    rest.remove_prefix(std::min(rest.size(), rest.find_first_not_of("\"'")));
    // The equals sign must follow at once, so looking for `run` passes over `runner = ...`.
    if (trim_start(rest).starts_with('=')) return line_number(i);
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find(key) != std::string_view::npos) return line_number(i);
  }
  return 1;
}

std::vector<TSNode> find_setup_calls(TSNode root, std::string_view source) {
  std::vector<TSNode> calls;
  // Walks on below matches and into all other nodes, so calls inside functions or under an `if`
  // are found as well.
  syntax::walk_named(root, [&](TSNode node) {
    if (node_kind(node) != "call") return syntax::Walk::Into;
    std::optional<TSNode> function = child_by_field(node, "function");
    if (!function) return syntax::Walk::Into;
    std::string_view name = node_text(*function, source);
    // Goes by the written callee alone: `setup`, `setuptools.setup` and any other dotted name
    // ending in `.setup` match, whatever was imported.
    if (name == "setup" || (name.size() > 5 && name.ends_with(".setup"))) calls.push_back(node);
    return syntax::Walk::Into;
  });
  return calls;
}

// Gives none both for a path that leaves the repository and for a file that does not read as text;
// callers that must tell these apart check the path themselves first.
std::optional<std::string> read_file_inside_repo(const fs::path& root, std::string_view path) {
  if (!paths::stays_inside_repo(root, path)) return std::nullopt;
  paths::RepoTextRead read = paths::read_repo_text_file(root, path);
  if (read.kind != paths::RepoTextRead::Kind::Text) return std::nullopt;
  return std::move(read.text);
}

void read_project_declarations(ManifestCollector& collector) {
  read_setup_py(collector);
  read_setup_cfg(collector);
  read_pyproject(collector);
}

// Takes the `[project.scripts]` entries from the whole-app entry points handed in, instead of
// parsing the table again. Does nothing for a project in a subfolder.
void read_root_project_scripts(ManifestCollector& collector,
                               const std::vector<model::EntryPoint>& whole_app_entry_points) {
  if (!collector.project.empty() || !paths::stays_inside_repo(collector.root, "pyproject.toml"))
    return;
  std::optional<std::string> text = read_file_inside_repo(collector.root, "pyproject.toml");
  for (const model::EntryPoint& entry : whole_app_entry_points) {
    if (entry.evidence != kPyprojectScriptsEvidence) continue;
    std::string name = entry.name.value_or("");
    std::string where = site("pyproject.toml", text ? line_of_key(*text, name) : 1);
    // An empty path marks an entry without a usable target, which leaves a caveat in place of a
    // declaration.
    if (!entry.path.empty()) {
      collector.entry_points.push_back(
          {std::string(kProjectScriptsLabel), where, fmt::format("{} = {}", name, entry.path)});
    } else {
      push_manifest_caveat(
          collector, where,
          fmt::format("`[project.scripts]` entry `{}` is not a string: its target is not known",
                      name));
    }
  }
}

bool has_python_shebang(const fs::path& root, std::string_view path) {
  // A FIFO or device in the repository must not block the scan: open without waiting and read
  // only from a regular file.
  UniqueFd fd(::open((root / path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return false;
  struct stat info {};
  // Checks the open descriptor and not the path, so the file tested is the same one that is read.
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  char buffer[256];
  std::size_t filled = 0;
  // A read may return fewer bytes than asked for, so it is repeated until the buffer is full or
  // the file ends. A call interrupted by a signal is tried again.
  while (filled < sizeof buffer) {
    ssize_t got = ::read(fd.get(), buffer + filled, sizeof buffer - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  std::string_view bytes(buffer, filled);
  // Without a line break in the buffer, all that was read counts as the first line. Decoding is
  // lossy, so a character cut in half at the end of the buffer does no harm.
  std::string line = utf8_lossy(bytes.substr(0, bytes.find('\n')));
  if (line.size() < 2 || !line.starts_with("#!")) return false;
  std::string_view rest = line;
  std::size_t start = 0;
  // Splits at blanks and slashes: `#!/usr/bin/env python3` yields `#!`, `usr`, `bin`, `env` and
  // `python3`, and the last one matches. Versioned names match too, as only the beginning is
  // compared. After the final word `start` passes the length, which ends the loop.
  while (start <= rest.size()) {
    std::size_t end = rest.find_first_of(" \t/", start);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view word = rest.substr(start, end - start);
    if (word.size() >= 6 && word.starts_with("python")) return true;
    start = end + 1;
  }
  return false;
}

PythonManifest read_python_manifest(const fs::path& root,
                                    const std::vector<PythonProject>& projects,
                                    const std::vector<std::string>& repository_files,
                                    const std::vector<model::EntryPoint>& whole_app_entry_points) {
  PythonManifest manifest;
  std::set<std::string> entry_files;
  for (const PythonProject& project : projects) {
    // A fresh collector for each project, because the packaging files and script paths are taken
    // relative to its folder.
    ManifestCollector collector{root, project.folder, {}, {}, {}};
    read_project_declarations(collector);
    if (project.folder.empty()) read_root_project_scripts(collector, whole_app_entry_points);
    // Tested before resolving, so it tells whether packaging files declared something or left
    // doubt, not whether a file was found. A caveat alone is enough.
    if (!collector.scripts.empty() || !collector.entry_points.empty() || !collector.caveats.empty())
      manifest.declares = true;
    // The loop runs over a copy because the resolver receives the whole collector and changes it
    // by adding caveats.
    for (const ScriptDeclaration& script : std::vector(collector.scripts))
      resolve_script(collector, script, entry_files);
    for (const EntryPointDeclaration& entry : std::vector(collector.entry_points))
      resolve_entry_point(collector, project, entry, entry_files);
    // Must follow both resolving loops, or the caveats they add would be lost.
    for (ReaderCaveat& caveat : collector.caveats)
      manifest.caveats.push_back(std::move(caveat));
  }
  for (const std::string& path : repository_files) {
    if (!is_shebang_script_candidate(root, path)) continue;
    // A script that is also declared in a packaging file is already in the set and is not listed
    // twice.
    entry_files.insert(path);
    manifest.declares = true;
  }
  // The set hands the paths over sorted and without duplicates, so the result does not depend on
  // the order of projects or files.
  manifest.entry_files.assign(entry_files.begin(), entry_files.end());
  return manifest;
}

}  // namespace zelvane::obligations::python
