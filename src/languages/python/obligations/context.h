// The per-file state of the Python obligations readers: the file's tree and text, what it
// imports, its scopes, functions and classes, what its names are bound to, the CLI tables of the
// click, Typer and argparse readers, and what the readers found. One context per file, owned by
// the thread that reads the file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "languages/python/obligations/ast.h"
#include "languages/python/obligations/routes/mounts.h"
#include "languages/python/obligations/tree_nodes.h"
#include "obligations/facts.h"
#include "obligations/ledger.h"
#include "syntax/syntax.h"

namespace zelvane::obligations::python {

/// A syntax node's identity (the tree's node id): stable for the whole reading of a file.
using NodeId = std::uint64_t;

inline NodeId node_id(TSNode node) {
  return static_cast<NodeId>(reinterpret_cast<std::uintptr_t>(node.id));
}

/// One scope of the file: the module, a function, a class body or a lambda.
struct PyScope {
  std::optional<NodeId> parent;
  std::unordered_set<std::string> bound;
  std::unordered_set<std::string> imported;
  std::unordered_set<std::string> globals;
  std::unordered_set<std::string> nonlocals;
  bool is_class = false;
  std::vector<std::string> parameters;  // a `def`'s own parameters; none for lambdas and classes
};

/// Where a call stands: its scope, start byte, line and whether it runs under a condition, loop
/// or comprehension of that scope.
struct CallSite {
  NodeId scope = 0;
  std::uint64_t start = 0;
  std::uint32_t line = 0;
  bool conditional = true;
};

/// What a name or an expression is bound to.
struct PyValue {
  enum class Kind {
    Unknown,
    Parameter,
    ArgparseParser,
    ArgparseSubparsers,
    ClickCommandRow,
    TyperAppKey,
    WebApp,
  };
  Kind kind = Kind::Unknown;
  /// Parser and subparsers: the command path ("remote add"); absent at the top level.
  std::optional<std::string> command;
  /// Parser and subparsers: false when the path could not be read completely in this file.
  bool command_known = false;
  /// Parser: the call that created it.
  NodeId node = 0;
  /// Click command row: its index in `click_commands`.
  std::size_t row = 0;
  /// Typer application: its key; web application: the framework's name.
  std::string text;

  friend bool operator==(const PyValue&, const PyValue&) = default;
};

/// What `py_resolve_value_guarded` tells of an object.
enum class PyObjectKind { WebApp, NotAnApp, Unknown };

/// One flag or positional argument found by the click, Typer and argparse readers.
struct FlagSpec {
  std::string name;
  std::optional<std::string> detail;
  std::uint32_t line = 0;
};

/// A flag of an argparse parser with the position of its `add_argument` call.
struct PositionedFlag {
  FlagSpec flag;
  CallSite position;
};

/// A `parents=` link of an argparse parser: the parent and the child's construction.
struct ParentLink {
  NodeId parent = 0;
  CallSite position;
};

/// One argparse parser of the file, keyed by the call that created it.
struct ArgparseParserEntry {
  std::vector<PositionedFlag> flags;
  std::vector<FlagSpec> extra_flags;
  std::vector<ParentLink> parents;
  std::string prefix_chars = "-";
  std::optional<std::string> command;
  bool command_known = true;
  bool used_as_parent = false;
  bool parsed = false;
  bool has_flags = false;
  /// The line of the `ArgumentParser(...)` call that made it; 0 for a parser made otherwise.
  std::uint32_t constructed_at = 0;
  /// The parser adds its own help option (`add_help` is not `False`).
  bool add_help = true;
};

/// One click command or group declared by decorators.
struct ClickCommand {
  std::string function;
  std::string name;
  std::vector<FlagSpec> flags;
  std::optional<std::string> note;
  std::optional<std::string> parent;
  std::uint32_t line = 0;
  bool is_group = false;
  /// Defined at the module's top level, so that another module can import it by `function`.
  bool module_level = false;
  /// Its context settings may accept arguments it does not declare.
  bool accepts_extra = false;
};

/// One command of a Typer application.
struct TyperCommandEntry {
  std::string name;
  std::vector<FlagSpec> flags;
  std::uint32_t line = 0;
};

/// One Typer application of the file.
struct TyperApp {
  std::optional<std::string> name;
  std::vector<FlagSpec> options;
  std::vector<TyperCommandEntry> commands;
  std::uint32_t line = 0;
  bool has_callback = false;
  /// Known only from its use (a decorator on an object this file did not create).
  bool known_from_use = false;
};

/// One `add_typer` call: parent key, child key, literal name and line.
struct TyperMount {
  std::string parent;
  std::optional<std::string> child;
  std::optional<std::string> name;
  std::uint32_t line = 0;
};

/// One `add_command` of a command that has no row in the file.
struct ClickAttachment {
  std::string group;
  std::string name;
  std::uint32_t line = 0;
};

/// An `add_command` of a function of the file that was not yet a command when the call was met
/// (its decorators stand further down); the finishing step settles it.
struct PendingClickCommand {
  std::string group;
  std::string function;
  std::optional<std::string> name;
  std::uint32_t line = 0;
};

/// What a starlette `Config(...)` object applies as the prefix of the variables it reads.
struct StarletteConfig {
  enum class State { PrefixKnown, PrefixUnknown, NotAConfig };
  State state = State::NotAConfig;
  /// The prefix (known) or why it is not known.
  std::string text;
};

/// What a pydantic settings class of the file applies to the names of its fields.
struct SettingsClassState {
  enum class Delimiter { None, Unknown, Text };
  enum class Case : std::uint8_t { Insensitive = 0, Sensitive = 1, Unknown = 2 };
  /// Absent when the prefix is not known.
  std::optional<std::string> prefix;
  /// The caveat reported instead of the fields when the configuration renames them.
  std::optional<std::string> renaming_note;
  Delimiter delimiter = Delimiter::None;
  std::string delimiter_text;
  Case case_kind = Case::Insensitive;
  /// The settings class of the file it derives from.
  std::optional<std::string> parent;
  TSNode class_node{};
};

/// A name that stands for a route-declaring method of an object (`get = router.get`).
struct RouteAlias {
  std::string method;
  std::vector<std::string> prefix_keys;
  std::optional<std::string> framework;
};

/// Hashes names as text, so a map keyed by strings can be searched with a slice of the source.
struct PyTextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const {
    return std::hash<std::string_view>{}(text);
  }
};

/// The per-file context of the Python readers.
struct PyFileContext {
  // Source and file.
  std::string_view source;
  /// Whether the whole source is valid UTF-8, so that every node's slice is too.
  bool source_is_utf8 = false;
  TSNode root{};
  bool is_package_init = false;
  // Every node of the file with its parent (a null node for the root), in document order, as
  // the first walk met them; later walks go through this list instead of the tree.
  PyTreeNodes nodes;

  // Scopes.
  NodeId module_scope = 0;
  std::unordered_map<NodeId, PyScope> scopes;
  std::unordered_map<NodeId, NodeId> identifier_scopes;
  std::unordered_map<NodeId, NodeId> def_name_scopes;  // a `def`'s name -> the `def`'s own scope
  std::unordered_map<NodeId, std::pair<NodeId, bool>> call_scopes;
  std::unordered_set<std::string> function_bound_names;
  std::optional<std::uint64_t> first_local_code_call;
  std::optional<std::uint32_t> dynamic_names_line;

  // Imports.
  std::map<std::string, std::uint32_t, std::less<>> imported_modules;
  std::unordered_map<std::string, std::string, PyTextHash, std::equal_to<>> import_aliases;
  /// The local names `from M import name [as local]` binds (star imports aside).
  std::unordered_set<std::string> from_imported_names;
  std::vector<std::pair<std::string, std::uint32_t>> star_imports;
  std::vector<std::pair<std::string, std::uint32_t>> dynamic_imports;

  // Functions and classes.
  std::unordered_map<std::string, TSNode> functions;
  std::unordered_set<std::string> parameter_names;
  std::unordered_map<std::string, std::vector<TSNode>> returns;
  std::unordered_map<std::string, TSNode> classes;
  std::unordered_map<NodeId, std::optional<std::string>> call_sites;
  std::unordered_set<std::string> module_called_names;

  // Module names.
  std::optional<std::vector<std::string>> declared_all;

  // Value bindings.
  std::unordered_map<std::string, PyValue> bindings;
  std::unordered_set<std::string> bound_names;
  std::unordered_set<std::string> plain_data_names;
  std::unordered_set<std::string> environ_alias_keys;
  std::unordered_set<std::string> plain_value_keys;
  std::unordered_set<std::string> foreign_value_keys;
  std::unordered_set<std::string> drf_names;
  std::unordered_set<std::string> path_names;
  std::unordered_set<std::string> environs_names;
  std::map<NodeId, ArgparseParserEntry> argparse_parsers;
  std::unordered_set<std::uint64_t> reported_scopes;
  unsigned depth = 0;

  // Framework tables.
  std::map<std::string, StarletteConfig> starlette_configs;
  std::unordered_map<NodeId, std::vector<TSNode>> django_includes;
  std::unordered_set<std::string> included_list_names;
  MountTable mount_table;
  std::unordered_map<std::string, RouteAlias> route_aliases;

  // CLI tables.
  std::vector<ClickCommand> click_commands;
  std::set<std::size_t> click_run_rows;
  std::vector<ClickAttachment> click_attachments;
  std::vector<PendingClickCommand> pending_click_commands;
  std::map<std::string, TyperApp> typer_apps;
  std::vector<TyperMount> typer_mounts;
  std::set<std::string> typer_run_keys;
  std::vector<std::uint32_t> argv_direct_reads;
  std::vector<std::pair<std::string, std::uint32_t>> argv_names;
  std::set<std::string> argv_parsed_names;
  std::vector<std::pair<std::uint32_t, std::string>> route_prefix_records;
  std::set<std::string> reported_configs;

  // Leak tracing: keys of the caveats made once per file, the (name, line) pairs of the escapes
  // already reported, and the answers of whether a function hands a parameter on.
  std::set<std::string> caveat_keys;
  std::set<std::pair<std::string, std::uint32_t>> reported_escapes;
  std::map<std::pair<NodeId, std::string>, bool> escape_memo;

  // Pydantic settings classes read so far, and classes derived from settings bases outside the
  // file.
  std::unordered_map<std::string, SettingsClassState> settings_classes;
  std::unordered_set<std::string> unfollowed_settings_classes;

  // What the readers found: facts, notes (caveats) and detectors, in the order pushed.
  FactsReading found;

  // The last call `py_method_call_parts` read and its parts: the readers of one call ask for
  // them in turn, and each answer costs three field lookups in the tree.
  struct MethodCallParts {
    TSNode call{};
    std::optional<std::pair<TSNode, std::string>> parts;
  };
  mutable std::optional<MethodCallParts> last_method_call;

  // The attribute chains read last, by node, replaced in turn: the readers of one node, and of
  // the call around it, ask for the same chains one after the other.
  struct ChainEntry {
    TSNode node{};
    bool found = false;
    AttributeChainView chain;
  };
  mutable std::array<ChainEntry, 8> recent_chains;
  mutable std::size_t next_chain = 0;
};

/// The largest nesting of value resolutions.
inline constexpr unsigned kMaxResolutionDepth = 64;

// Findings.

/// Pushes a caveat at `line` for `family`.
void push_caveat(PyFileContext& context, std::string reason, std::uint32_t line, Family family);
/// Pushes a found item.
void push_found(PyFileContext& context, std::string name, std::optional<std::string> command,
                std::optional<std::string> detail, std::uint32_t line, Family family);
/// Adds a detector pair.
void add_detector(PyFileContext& context, Family family, std::string_view name);

// Names and origins.

/// A node's text, the empty text when it is not valid UTF-8.
std::string_view text_of(const PyFileContext& context, TSNode node);

/// The attribute chain of `expr` (`py_attribute_chain_view`), kept among the chains read last;
/// null where there is none. The chain stays valid until the next call.
const AttributeChainView* py_chain_of(const PyFileContext& context, TSNode expr);

/// `py_method_call_parts` of a call of the file, read once for the readers that ask in turn.
const std::optional<std::pair<TSNode, std::string>>& py_method_call_parts(
    const PyFileContext& context, TSNode call);

/// The arguments of a call: positional nodes, keyword (name, value) pairs in source order, and
/// whether a `*`/`**` unpacking or a generator argument stands among them.
struct CallArguments {
  std::vector<TSNode> positional;
  std::vector<std::pair<std::string, TSNode>> keywords;
  bool unpacked = false;
};
CallArguments py_call_arguments(const PyFileContext& context, TSNode call);

/// The positional argument at `position`, else the first keyword `name`.
std::optional<TSNode> py_call_argument(const CallArguments& arguments, std::size_t position,
                                       std::string_view name);
/// The first keyword argument `name`.
std::optional<TSNode> py_keyword_argument(const CallArguments& arguments, std::string_view name);

/// The scope that binds an identifier's name as Python resolves it from where the identifier
/// stands (following `global` and `nonlocal`, passing over enclosing class bodies); none for a
/// module-level or unbound name.
std::optional<NodeId> py_binding_scope(const PyFileContext& context, TSNode identifier);

/// Whether a binding in a function, lambda or class scope other than a plain local import hides
/// the identifier's name.
bool py_name_shadowed_locally(const PyFileContext& context, TSNode identifier);

/// The import origin an identifier or attribute chain spells, without asking whether a local
/// binding hides its root (`o.environ.get` after `import os as o` gives "os.environ.get").
std::optional<std::string> py_import_qualified_name(const PyFileContext& context, TSNode expr);

/// The dotted path of the imported object an identifier or attribute chain names ("click.option"
/// for `click.option`); none when its root name is not imported or a function scope hides it.
std::optional<std::string> py_object_origin(const PyFileContext& context, TSNode expr);

/// The binding key of an expression: its dotted name, with "@{scope}" when the root name is
/// bound in a function scope; none without a dotted name.
std::optional<std::string> py_resolve_object_name(const PyFileContext& context, TSNode expr);

/// Binds `key` to `value` and marks its dotted name as bound.
void py_record_assignment(PyFileContext& context, const std::string& key, PyValue value);

/// Adds `name` to the scope's bound names (and to `function_bound_names` off the module scope).
void py_bind_target(PyFileContext& context, NodeId scope, std::string_view name);
/// Binds every name an assignment, loop, comprehension or `as` target binds.
void py_pattern_targets(PyFileContext& context, NodeId scope, TSNode target);

/// The scope and position of a call (the module scope and conditional when it is unknown).
CallSite py_call_site(const PyFileContext& context, TSNode call);

// Value resolution.

std::optional<std::string> py_binding_key_of(const PyFileContext& context, TSNode expr);
const PyValue* py_context_resolve_alias(const PyFileContext& context, TSNode expr);
PyValue py_resolve_value(PyFileContext& context, TSNode expr);
/// `py_resolve_value` under the depth counter: `Unknown` once it reaches its limit.
PyValue py_resolve_value_nested(PyFileContext& context, TSNode expr);
PyObjectKind py_resolve_value_guarded(PyFileContext& context, TSNode expr);
bool py_is_enclosing_parameter(const PyFileContext& context, TSNode identifier);
PyValue py_function_return_value(const PyFileContext& context, TSNode callee);
bool py_call_runs_at_import(const PyFileContext& context, NodeId call);
bool py_is_plain_value(const PyFileContext& context, TSNode expr);
bool py_call_builds_plain_value(const PyFileContext& context, TSNode callee);
bool py_origin_is_library(const PyFileContext& context, TSNode expr);
bool py_first_note_in_scope(PyFileContext& context, TSNode node);
bool py_detect_web_framework(const PyFileContext& context);
PyValue py_call_value(PyFileContext& context, TSNode call);
std::pair<std::optional<std::string>, bool> argparse_command_of(PyFileContext& context,
                                                                TSNode expr);
std::pair<std::optional<std::string>, bool> subparser_command_path(
    std::optional<std::string> name, std::optional<std::string> parent_command, bool parent_known);
bool py_is_foreign_value(const PyFileContext& context, TSNode expr);

// Syntax walkers.

/// Whether an identifier or attribute in the subtree names click's or Typer's `Context`.
bool py_mentions_cli_context(const PyFileContext& context, TSNode root);

/// Whether the subtree holds an identifier naming a collection type (`List`, `set`, `Sequence`
/// ...), as a type annotation does for a list-valued option.
bool py_annotation_is_collection(const PyFileContext& context, TSNode root);

/// Whether `name` is one of the standard-library modules whose calls build plain data.
bool py_is_plain_stdlib_module(std::string_view name);

/// Whether the file imports the top-level module `name`.
bool imports_module(const PyFileContext& context, std::string_view name);

}  // namespace zelvane::obligations::python
