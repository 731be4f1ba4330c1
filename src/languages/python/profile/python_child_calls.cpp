/*
 * Finds the places where a Python file starts a process through `os.system` or a `subprocess`
 * function. `scan_python_child_calls` walks the tree twice: the first walk collects the local
 * names of the modules and launch functions, the second matches each call against them. Imports
 * therefore count wherever they stand in the file, also below the call or inside a function. Each
 * match is recorded with its line, its enclosing scopes and, where it can be read from a literal,
 * its command.
 */
#include "languages/python/profile/python_child_calls.h"

#include <map>
#include <optional>
#include <set>
#include <string>

#include "syntax/grammar.h"

namespace zelvane::profile {
namespace {

using syntax::node_kind;
using syntax::node_line;
using syntax::node_text;

// The subprocess functions that start a process.
bool is_subprocess_launcher(std::string_view name) {
  return syntax::one_of(
      name, {"run", "call", "Popen", "getoutput", "check_call", "check_output", "getstatusoutput"});
}

// The scopes of a Python call: the lines of the lambdas, classes and functions above it,
// outermost first; a decorated definition counts from its first decorator.
std::vector<uint32_t> python_scopes(syntax::Ancestors ancestors) {
  std::vector<uint32_t> scopes;
  for (std::size_t i = 0; i < ancestors.size(); ++i) {
    std::string_view kind = node_kind(ancestors[i]);
    if (kind != "lambda" && kind != "class_definition" && kind != "function_definition") continue;
    bool decorated = i > 0 && node_kind(ancestors[i - 1]) == "decorated_definition";
    scopes.push_back(node_line(decorated ? ancestors[i - 1] : ancestors[i]));
  }
  return scopes;
}

// The command of a Python launch, from its `args` keyword or its first positional argument.
std::optional<std::string> python_command(TSNode call, std::string_view source) {
  std::optional<TSNode> arguments = syntax::child_by_field(call, "arguments");
  if (!arguments) return std::nullopt;
  std::vector<TSNode> children = syntax::node_children(*arguments);
  std::optional<TSNode> command;
  // The `args` keyword may stand anywhere in the call, so all arguments are searched before
  // falling back to the first one.
  for (TSNode child : children) {
    if (node_kind(child) == "keyword_argument" &&
        syntax::field_text(child, "name", source) == "args") {
      command = syntax::child_by_field(child, "value");
      break;
    }
  }
  if (!command) {
    // Positional arguments come before plain keywords, so a leading keyword as in
    // `run(shell=True)` means there is no command to read.
    if (children.empty() || node_kind(children.front()) == "keyword_argument") return std::nullopt;
    command = children.front();
  }
  std::string_view kind = node_kind(*command);
  if (kind == "string") {
    auto [text, interpolated] = python_string_text(*command, source);
    // A whole command line may still show its program when a later part is interpolated, so the
    // flag is passed on instead of giving up here.
    return shell_program_word(text, interpolated);
  }
  if (kind == "list" || kind == "tuple") {
    std::optional<TSNode> first = syntax::first_child_node(*command);
    // In a list or tuple the first element is the program: `["git", "status"]` is read from "git".
    // If that element is not a string, or is interpolated, the name could be incomplete and none
    // is returned.
    if (!first || node_kind(*first) != "string") return std::nullopt;
    auto [text, interpolated] = python_string_text(*first, source);
    if (interpolated) return std::nullopt;
    return plain_program_name(text);
  }
  return std::nullopt;
}

}  // namespace

// Joins the literal pieces of a string node and stops at the first interpolation, so the text is
// what stands before it: `f"git {x}"` gives "git " and true.
std::pair<std::string, bool> python_string_text(TSNode node, std::string_view source) {
  std::string text;
  bool interpolated = false;
  syntax::for_each_child(node, [&](TSNode child) {
    std::string_view kind = node_kind(child);
    if (kind == "interpolation") {
      interpolated = true;
      return false;
    }
    if (kind == "string_content") text.append(node_text(child, source));
    return true;
  });
  return {std::move(text), interpolated};
}

// Returns the imported name and the name it is bound to: `subprocess as sp` gives "subprocess" and
// "sp", while a plain `os` gives "os" twice.
std::pair<std::string, std::string> python_import_name(TSNode node, std::string_view source) {
  if (node_kind(node) == "aliased_import") {
    return {std::string(syntax::field_text(node, "name", source)),
            std::string(syntax::field_text(node, "alias", source))};
  }
  std::string text(node_text(node, source));
  return {text, text};
}

std::vector<ChildCall> scan_python_child_calls(std::string_view text, std::string_view) {
  std::optional<syntax::SyntaxTree> tree;
  try {
    tree.emplace(syntax::parse_source(syntax::Grammar::Python, std::string(text)));
  } catch (const std::exception&) {
    // Text that cannot be parsed gives the same empty result as a file that starts no process.
    return {};
  }
  std::string_view source = tree->source();
  TSNode root = tree->root();
  if (ts_node_is_null(root)) return {};

  std::map<std::string, std::string, std::less<>> modules;  // alias to "os" or "subprocess"
  // Holds names that are called bare: `from subprocess import run as r` adds "r", so `r(...)`
  // counts as a launch.
  std::set<std::string, std::less<>> launchers;
  syntax::walk_named(root, [&](TSNode node) {
    std::string_view kind = node_kind(node);
    if (kind == "import_statement") {
      for (TSNode child : syntax::node_children(node)) {
        auto [name, alias] = python_import_name(child, source);
        if (name == "os" || name == "subprocess") modules[alias] = name;
      }
    } else if (kind == "import_from_statement") {
      std::string_view module = syntax::field_text(node, "module_name", source);
      for (TSNode child : syntax::children_by_field(node, "name")) {
        auto [name, alias] = python_import_name(child, source);
        if ((module == "os" && name == "system") ||
            (module == "subprocess" && is_subprocess_launcher(name))) {
          launchers.insert(alias);
        }
      }
    }
    return syntax::Walk::Into;
  });

  std::vector<ChildCall> calls;
  syntax::walk_named(root, [&](TSNode node, syntax::Ancestors ancestors) {
    if (node_kind(node) != "call") return syntax::Walk::Into;
    std::optional<TSNode> function = syntax::child_by_field(node, "function");
    if (!function) return syntax::Walk::Into;
    bool launch = false;
    std::string_view kind = node_kind(*function);
    if (kind == "attribute") {
      // The object's whole text is the key, so `sp.run` is looked up as "sp", while `self.sp.run`
      // is looked up as "self.sp" and matches no import.
      auto module = modules.find(syntax::field_text(*function, "object", source));
      std::string_view attribute = syntax::field_text(*function, "attribute", source);
      if (module != modules.end()) {
        launch = module->second == "os" ? attribute == "system" : is_subprocess_launcher(attribute);
      }
    } else if (kind == "identifier") {
      launch = launchers.contains(node_text(*function, source));
    }
    if (!launch) return syntax::Walk::Into;
    ChildCall call;
    call.scopes = python_scopes(ancestors);
    // The innermost scope, which may be a lambda or a class as well as a function. A call at
    // module level has no scopes and leaves the field at its default.
    if (!call.scopes.empty()) call.def_line = call.scopes.back();
    call.line = node_line(node);
    call.command = python_command(node, source);
    calls.push_back(std::move(call));
    // Goes on into the call, so a launch among the arguments of another launch is recorded too.
    return syntax::Walk::Into;
  });
  return calls;
}

}  // namespace zelvane::profile
