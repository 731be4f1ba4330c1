/*
 * Builds the list of names a Python module offers to its importers by combining three readings of
 * one syntax tree: the definitions the front end lists, the bindings made by top-level statements,
 * and the members of listed classes. The value of `__all__` is settled first, because both the
 * listing and the binding step depend on it. A `ModuleSurface` collects bindings and caveats while
 * the top-level statements are read, and is then turned into exports. A last pass over the nodes
 * gathers error paths and modules loaded by name. Exports are merged by name at the very end, so
 * the order in which they are appended matters.
 */
#include "languages/python/obligations/public_names.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "base/error.h"
#include "base/text.h"
#include "languages/python/front/front_end.h"
#include "languages/python/obligations/error_paths.h"
#include "syntax/grammar.h"

namespace zelvane::obligations::python {
namespace {

using syntax::child_by_field;
using syntax::node_kind;
using syntax::node_line;
using syntax::node_text;

constexpr std::string_view kReexport = "re-export";

// The depth below the root up to which no statement lies too deep for the `__all__` mention
// check, which looks at most 255 levels below a statement (itself at least one level down).
constexpr std::uint32_t kDeepestUncheckedTree = 256;
constexpr std::string_view kValue = "value";

// Whether the bytes `node` spans may hold `name`: false only where they surely do not.
bool may_hold(TSNode node, std::string_view source, std::string_view name) {
  std::uint32_t start = ts_node_start_byte(node);
  std::uint32_t end = ts_node_end_byte(node);
  // A span that does not fit the source cannot be searched, so the answer is the cautious one:
  // true sends the caller on to the full check, while false would skip it.
  if (start > end || end > source.size()) return true;
  return source.substr(start, end - start).find(name) != std::string_view::npos;
}

// Looks through decorators: for `@cached def f()` the tree holds a `decorated_definition` around
// the function, and callers want the function's own kind, name and line. A wrapper without a
// definition field comes back as it is, and so matches neither the function nor the class checks.
TSNode definition_of(TSNode node) {
  if (node_kind(node) != "decorated_definition") return node;
  std::optional<TSNode> definition = py_child(node, PyField::Definition);
  return definition ? *definition : node;
}

bool contains(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Compound statements whose contents still bind names at module level, since Python opens no new
// scope for them. Function and class definitions are absent because their bodies do have a scope
// of their own.
bool is_nested_block_kind(std::string_view kind) {
  return syntax::one_of(
      kind, {"block", "if_statement", "elif_clause", "else_clause", "case_clause", "try_statement",
             "except_clause", "except_group_clause", "finally_clause", "for_statement",
             "while_statement", "with_statement", "match_statement"});
}

// The functions and classes the front end lists, with the methods of each class.
struct Listed {
  std::vector<SurfaceExport> exports;
  // Plain names of the listed functions and classes. A binding with one of these names is skipped
  // later, so that it does not replace the definition's entry.
  std::vector<std::string> names;
  // The listed classes again, as the filter that decides whose bodies `read_class_bodies` opens.
  std::vector<std::string> classes;
};

// Asks the front end for the functions and classes and turns them into exports, functions first.
// Passing `all_names` lets the front end apply `__all__`, which is why the later steps can leave
// listed names alone.
Listed listed_definitions(std::string_view path, const syntax::SyntaxTree& tree,
                          const std::optional<std::vector<std::string>>& all_names) {
  Listed listed;
  auto [functions, classes] = front_end::python_list_function_names(path, tree, all_names);
  for (const model::ExportedFn& fn : functions) {
    listed.exports.push_back({fn.name, std::nullopt, fn.line});
    listed.names.push_back(fn.name);
  }
  for (const model::ExportedClass& cls : classes) {
    // A class with methods is represented by those methods alone; without any it would vanish from
    // the exports, so it gets an entry of its own labelled "class".
    if (cls.methods.empty()) listed.exports.push_back({cls.name, "class", cls.line});
    for (const model::ExportedFn& method : cls.methods) {
      // The method name may arrive with or without its class: for class `Config`, both `load` and
      // `Config.load` become `Config.load`, never `Config.Config.load`.
      std::string name = method.name.starts_with(cls.name + ".")
                             ? method.name
                             : fmt::format("{}.{}", cls.name, method.name);
      listed.exports.push_back({std::move(name), std::nullopt, method.line});
    }
    listed.names.push_back(cls.name);
    listed.classes.push_back(cls.name);
  }
  return listed;
}

// Reads the module's top-level statements into the surface; gives the line of the first and of
// the last statement that mentions `__all__` (the first only matters when it is unreadable).
struct AllMentions {
  std::optional<std::uint32_t> caveat_line;  // due when `__all__` is unknown
  // Stays 0 when nothing mentions `__all__`. It serves as the line of names that `__all__` lists
  // but no top-level statement binds.
  std::uint32_t last_line = 0;
};

// `may_mention_all` tells whether the file may mention `__all__` at all; `deep_tree`, whether a
// statement without the name in its text may still lie too deep to tell.
AllMentions read_top_level(ModuleSurface& surface, TSNode root, bool may_mention_all,
                           bool deep_tree) {
  AllMentions mentions;
  std::string_view source = surface.source;
  for (TSNode named : syntax::node_children(root)) {
    TSNode statement = definition_of(named);
    std::string_view kind = node_kind(statement);
    // Classes come from the front end's listing and their members from `read_class_bodies`.
    // Leaving here also means that `__all__` inside a class body is not counted as a mention.
    if (kind == "class_definition") continue;
    if (kind == "function_definition") {
      if (syntax::field_text(statement, "name", source) == "__getattr__")
        push_getattr_caveat(surface, statement);
      continue;
    }
    // Skipped before the mention check as well, so `print(__all__)` under the main guard raises no
    // caveat and names bound there are not exported.
    if (is_main_guard(statement, source)) continue;
    std::uint32_t line = node_line(statement);
    // The text search is a cheap filter in front of the tree check. In a deep tree it is bypassed,
    // because a statement that lacks the text may still have to be reported as too deep.
    bool may_mention = may_mention_all && (deep_tree || may_hold(statement, source, "__all__"));
    switch (may_mention ? front_end::python_mentions_dunder_all(statement, source)
                        : front_end::DunderAllMention::No) {
      case front_end::DunderAllMention::Yes:
        if (!surface.all_names && !mentions.caveat_line) mentions.caveat_line = line;
        mentions.last_line = line;
        break;
      case front_end::DunderAllMention::TooDeep:
        // One note is enough for the file, so the first statement that is too deep wins.
        if (!surface.depth_caveat) surface.depth_caveat = LineNote{line, nesting_depth_caveat()};
        break;
      case front_end::DunderAllMention::No:
        break;
    }
    if (kind == "import_statement") {
      surface_import(surface, statement);
    } else if (kind == "import_from_statement") {
      surface_from_import(surface, statement);
    } else if (kind == "expression_statement") {
      surface_assignments(surface, statement, true);
      surface_dynamic_names(surface, statement);
    } else if (kind == "type_alias_statement") {
      surface_type_alias(surface, statement, true);
    } else if (is_nested_block_kind(kind)) {
      surface_nested_block(surface, statement, 0);
    }
  }
  return mentions;
}

// The exports the top-level bindings give, sorted by line and then name.
std::vector<SurfaceExport> binding_exports(const ModuleSurface& surface, bool is_package_init,
                                           std::uint32_t last_all_line,
                                           std::vector<LineNote>& export_caveats,
                                           std::vector<LineNote>& star_reexports) {
  // Works in one of two modes. Without a readable `__all__`, names are chosen by the leading
  // underscore and by how they were bound; with one, its entries alone decide, and star imports
  // need no note because they cannot add to the list.
  std::vector<SurfaceExport> names;
  if (!surface.all_names) {
    for (const FromImportSite& site : surface.from_import_sites) {
      if (!site.star) continue;
      // A relative star such as `from .models import *` is handed back for the scan to follow; an
      // absolute one such as `from os.path import *` becomes a caveat that the list may be
      // incomplete.
      if (site.module.starts_with('.')) {
        star_reexports.push_back({site.line, site.module});
      } else {
        export_caveats.push_back(
            {site.line, fmt::format("`from {} import *` re-exports names this scan does not list",
                                    site.module)});
      }
    }
    for (const auto& [name, binding] : surface.bindings) {
      if (name.starts_with('_') || contains(surface.listed_names, name)) continue;
      if (binding.kind == SurfaceBindingKind::Value) {
        names.push_back({name, std::string(kValue), binding.line});
        continue;
      }
      // An import counts as a re-export in a package's `__init__.py` when it comes from the
      // repository: `from .core import run` qualifies there, `from . import core` does not.
      // Elsewhere it is taken for the module's own use, unless the name is among the alternative
      // imports.
      bool package_reexport =
          binding.kind == SurfaceBindingKind::LocalImport && is_package_init && !binding.dots_only;
      if (package_reexport || surface.alternative_imports.contains(name))
        names.push_back({name, std::string(kReexport), binding.line});
    }
  } else {
    for (const std::string& name : *surface.all_names) {
      if (contains(surface.listed_names, name)) continue;
      auto binding = surface.bindings.find(name);
      if (binding == surface.bindings.end()) {
        // A name with no binding is still promised to importers, so it is kept and placed at the
        // last mention of `__all__`. A conditional definition of the same name, appended later,
        // can still replace this label.
        names.push_back({name, "listed in __all__", last_all_line});
      } else {
        std::string_view label =
            binding->second.kind == SurfaceBindingKind::Value ? kValue : kReexport;
        names.push_back({name, std::string(label), binding->second.line});
      }
    }
  }
  // Orders by position, with the name deciding between bindings on one line, as in `a = b = 1`.
  // The result therefore depends neither on the iteration order of the bindings nor on the order
  // inside `__all__`.
  std::stable_sort(names.begin(), names.end(), [](const SurfaceExport& a, const SurfaceExport& b) {
    return a.line != b.line ? a.line < b.line : a.name < b.name;
  });
  return names;
}

// The class attributes and nested classes of the listed classes.
void read_class_bodies(TSNode root, std::string_view source,
                       const std::vector<std::string>& classes, std::vector<SurfaceExport>& exports,
                       std::vector<LineNote>& export_caveats) {
  // Goes over the top-level classes once more and adds `Class.member` entries for attributes and
  // nested classes. Methods are already in `exports`, so function definitions in the body are
  // passed over.
  for (TSNode named : syntax::node_children(root)) {
    TSNode definition = definition_of(named);
    if (node_kind(definition) != "class_definition") continue;
    std::string class_name(syntax::field_text(definition, "name", source));
    if (!contains(classes, class_name)) continue;
    std::optional<TSNode> body = py_child(definition, PyField::Body);
    if (!body) continue;
    for (TSNode member_node : syntax::node_children(*body)) {
      TSNode member = definition_of(member_node);
      std::string_view kind = node_kind(member);
      if (kind == "class_definition") {
        std::string_view nested = syntax::field_text(member, "name", source);
        if (!nested.starts_with('_'))
          exports.push_back(
              {fmt::format("{}.{}", class_name, nested), "nested class", node_line(member)});
        continue;
      }
      if (kind != "expression_statement") continue;
      for (TSNode assignment : syntax::node_children(member)) {
        if (node_kind(assignment) != "assignment") continue;
        std::uint32_t line = node_line(assignment);
        std::vector<std::string> targets;
        // A chained assignment is nested on its right side: `limit = depth = 3` is an assignment
        // to `limit` whose right side is an assignment to `depth`. Each turn collects one left
        // side, and the loop ends when the right side is missing or is a plain value. A bare
        // annotation such as `size: int` has a left side too, so it counts as a class attribute.
        std::optional<TSNode> current = assignment;
        while (current && node_kind(*current) == "assignment") {
          if (std::optional<TSNode> left = py_child(*current, PyField::Left)) {
            // Names gathered before the depth limit was met are still exported below; the caveat
            // tells that some may be absent.
            if (!collect_target_names(*left, source, targets, 0))
              export_caveats.push_back({line, "an assignment target nested too deeply to read"});
          }
          current = py_child(*current, PyField::Right);
        }
        for (const std::string& target : targets) {
          if (!target.starts_with('_'))
            exports.push_back({fmt::format("{}.{}", class_name, target), "class attribute", line});
        }
      }
    }
  }
}

// Compares the callee as it is written, so these four spellings are the ones recognised.
bool is_dynamic_import_function(std::string_view text) {
  return syntax::one_of(
      text, {"__import__", "import_module", "importlib.__import__", "importlib.import_module"});
}

// The note for a call that loads a module by name; none for any other node.
std::optional<LineNote> dynamic_import_note(TSNode node, PyKind kind, std::string_view source) {
  if (kind != PyKind::Call) return std::nullopt;
  std::optional<TSNode> function = py_child(node, PyField::Function);
  if (!function || !is_dynamic_import_function(node_text(*function, source))) return std::nullopt;
  std::optional<TSNode> arguments = py_child(node, PyField::Arguments);
  std::optional<TSNode> first = arguments ? syntax::first_child_node(*arguments) : std::nullopt;
  // Decides between the two notes. A literal first argument lets the whole call be quoted,
  // squeezed onto one line; anything else, a call without arguments included, gets the note about
  // a name that is not a literal.
  if (first && node_kind(*first) == "string") {
    return LineNote{node_line(node), fmt::format("`{}` loads a module by name: it is not followed",
                                                 squeeze_whitespace(node_text(node, source)))};
  }
  return LineNote{
      node_line(node),
      fmt::format("`{}(...)` loads a module whose name is not a literal: it is not read",
                  node_text(*function, source))};
}

}  // namespace

FileSurface python_public_names(std::string_view path, std::string_view source,
                                const LocalModules& local_modules) {
  // Held outside the `try` so that the tree outlives it, and so that errors thrown by the reading
  // itself are not mistaken for a failed parse.
  std::optional<syntax::SyntaxTree> tree;
  try {
    tree.emplace(syntax::parse_source(syntax::Grammar::Python, std::string(source)));
  } catch (const Error&) {
    FileSurface unparsed;
    unparsed.syntax_errors = 1;
    return unparsed;
  }
  return python_public_names(path, *tree, local_modules);
}

FileSurface python_public_names(std::string_view path, const syntax::SyntaxTree& tree,
                                const LocalModules& local_modules, const PyTreeNodes* nodes) {
  FileSurface result;
  std::string_view text = tree.source();
  TSNode root = tree.root();
  result.syntax_errors = syntax::count_syntax_errors(root);

  // A statement mentions `__all__` only where the text holds it, and is too deep to tell only
  // where the tree is deeper than the mention check goes below a statement.
  bool deep_tree = true;
  // Without recorded nodes the depth is unknown, so the tree is treated as deep and each remaining
  // top-level statement goes through the full mention check. The recorded depths allow the
  // shortcut: a deepest node at 256 permits it, one at 257 does not.
  if (nodes) {
    std::uint32_t deepest = 0;
    for (const PyTreeNode& at : *nodes)
      deepest = std::max(deepest, at.depth);
    deep_tree = deepest > kDeepestUncheckedTree;
  }
  bool may_mention_all = deep_tree || text.find("__all__") != std::string_view::npos;
  const std::optional<std::vector<std::string>> all_names =
      may_mention_all ? front_end::python_dunder_all(root, text) : std::nullopt;
  Listed listed = listed_definitions(path, tree, all_names);
  // For a path without a slash, `rfind` gives `npos`, and adding 1 wraps to 0, so the whole path
  // is the file name.
  std::string_view file_name = path.substr(path.rfind('/') + 1);
  bool is_package_init = file_name == "__init__.py";

  ModuleSurface surface{text, local_modules, all_names, listed.names, {}, {}, {}, {}, {}, {}};
  AllMentions mentions = read_top_level(surface, root, may_mention_all, deep_tree);
  if (!all_names && mentions.caveat_line) {
    result.caveats.push_back(
        {*mentions.caveat_line,
         "`__all__` is built or changed in a way the scan cannot follow, so the public names are "
         "taken from the names without a leading underscore"});
  }

  // Appending order decides what wins when `upsert_by_name` meets a name twice: the first entry
  // keeps its place, the later one gives label and line. Hence definitions come first, then
  // bindings, conditional exports and finally class members.
  std::vector<SurfaceExport> exports = std::move(listed.exports);
  for (SurfaceExport& e : binding_exports(surface, is_package_init, mentions.last_line,
                                          result.caveats, result.star_reexports))
    exports.push_back(std::move(e));
  for (SurfaceExport& e : surface.conditional_exports)
    exports.push_back(std::move(e));
  for (LineNote& caveat : surface.caveats)
    result.caveats.push_back(std::move(caveat));
  if (surface.depth_caveat) result.gaps.push_back(*surface.depth_caveat);

  read_class_bodies(root, text, listed.classes, exports, result.caveats);

  // One walk over every node finds the error paths and the modules loaded by name.
  ErrorPathCollector collector(text);
  std::vector<LineNote> dynamic_imports;
  // Shared by both ways of going over the nodes below, so that they feed the collector the same
  // node, depth and kind.
  auto visit = [&](TSNode node, std::size_t depth, PyKind kind) {
    collector.visit(node, depth, kind);
    if (std::optional<LineNote> note = dynamic_import_note(node, kind, text))
      dynamic_imports.push_back(std::move(*note));
  };
  if (nodes) {
    // The named nodes and the root, as a walk over the named nodes visits them.
    for (const PyTreeNode& at : *nodes)
      if (at.depth == 0 || at.named) visit(at.node, at.depth, at.kind);
  } else {
    syntax::walk_named(root, [&](TSNode node, syntax::Ancestors ancestors) {
      // The number of ancestors is the node's depth, with the root at 0, which matches the
      // recorded `depth`.
      visit(node, ancestors.size(), py_kind(node));
      return syntax::Walk::Into;
    });
  }
  ErrorPathReading error_paths = std::move(collector).finish();
  result.error_paths = std::move(error_paths.found);
  // The mention check may already have reported the nesting. The existing note is recognised by
  // the opening words of its text, so rewording `nesting_depth_caveat` would bring back a second
  // gap for the same cause.
  if (error_paths.depth_hit &&
      std::none_of(result.gaps.begin(), result.gaps.end(),
                   [](const LineNote& gap) { return gap.text.starts_with("the file nests"); }))
    result.gaps.push_back({*error_paths.depth_hit, nesting_depth_caveat()});
  for (LineNote& note : dynamic_imports)
    result.gaps.push_back(std::move(note));
  result.exports = upsert_by_name(std::move(exports));
  return result;
}

}  // namespace zelvane::obligations::python
