// The one state the TS/JS command-line and environment readers share while they read a file:
// the line table, the imports, the names the pre-passes found, and the facts and caveats the
// readers add. Every reader takes it and appends through the helpers declared here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "languages/ts/obligations/declarations.h"
#include "languages/ts/obligations/imports.h"
#include "languages/ts/obligations/mounts/route_objects.h"
#include "languages/ts/obligations/named_nodes.h"
#include "languages/ts/obligations/syntax.h"
#include "obligations/facts.h"
#include "syntax/syntax.h"

namespace zelvane::obligations::ts::cli {

/// The import records and module references of a file (see `obligations/ts/imports.h`).
using ImportBinding = TsImportBinding;
using ImportRecord = TsImportRecord;
using ModuleRef = TsPackageReference;

/// The command an expression denotes.
struct CommandRef {
  enum class Form : std::uint8_t { Path, Unnamed, Unknown };
  Form form = Form::Unnamed;
  std::string path;  // for `Path`: the command names from the top down, joined by spaces

  static CommandRef of_path(std::string p) { return {Form::Path, std::move(p)}; }
  static CommandRef unnamed() { return {}; }
  static CommandRef unknown() { return {Form::Unknown, {}}; }
  bool is_path() const { return form == Form::Path; }
  bool is_unknown() const { return form == Form::Unknown; }
};

/// The names that stand for the process object, for import.meta.env, for functions returning
/// an environment object, and for process.argv.
struct ProcessAliases {
  TsNameSet process_names;
  TsNameSet meta_env_aliases;
  TsNameSet env_functions;
  TsNameSet argv_aliases;
};

/// Chains, nested references and name lookups are followed at most this many steps.
inline constexpr int kFollowLimit = 256;

/// The name of an identifier in an expression position (a callee, an object, an argument, an
/// initializer, a binding target); empty for any other node. Unlike `ts_reference_name` without
/// ancestors, it never asks the tree for a parent, which costs time in the depth of the file.
inline std::string_view expr_name(TSNode node, std::string_view source) {
  return ts_name_text(node, source);
}

/// `ts_kind` of a node met in an expression position: a name is a read name, told without
/// asking the tree for its parent.
inline TsKind kind_of(TSNode node, std::string_view source) {
  return ts_name_text(node, source).empty() ? ts_kind(node, source) : TsKind::IdentifierReference;
}

/// The state of the readers over one file.
struct CliEvidenceVisitor {
  std::string_view source;
  LineStarts line_starts;
  std::vector<ImportRecord> imports;
  std::vector<ModuleRef> module_refs;

  bool commander_imported = false;
  bool yargs_imported = false;
  bool util_imported = false;
  /// Whether `imports` name a server framework (`imports_server_framework`), once asked.
  std::optional<bool> server_framework_imported;

  // The result under construction.
  std::vector<Fact> facts;
  std::vector<FamilyNote> caveats;
  std::vector<PackageUse> unknown_imports;
  std::set<DetectorUse> detectors;

  /// Paths of the commands whose builders are being read, innermost last.
  std::vector<std::optional<std::string>> command_stack;
  /// Places where arguments are read by hand: each becomes a flag and a command caveat.
  std::vector<std::pair<std::uint32_t, std::string>> argument_notes;
  /// (command path, aliases, line) to attach to the command facts at the end.
  std::vector<std::tuple<std::string, std::vector<std::string>, std::uint32_t>> command_aliases;

  /// How commander programs are used: what is attached with `.addCommand(...)`, which names
  /// are parsed or declared on.
  CommanderProgramUses program_calls;

  std::unordered_map<std::string, CommandRef> command_bindings;
  std::unordered_set<std::string> parser_names;
  /// Names bound to an expression that starts from a commander or yargs import.
  std::unordered_set<std::string> parser_rooted_names;
  /// Names bound to a commander `Option` object, with its flags text.
  std::unordered_map<std::string, std::string> option_bindings;
  /// Names of parameters of the yargs builders being read: each holds that command's parser.
  std::vector<std::string> builder_parsers;
  std::set<std::uint32_t> reported_lines;
  /// Names bound to the request's path (`const { url } = req`).
  std::unordered_set<std::string> request_path_names;

  TsNameSet env_aliases;
  std::unordered_set<std::uint32_t> accounted_env_uses;
  ProcessAliases process_aliases;
  std::unordered_set<std::uint32_t> accounted_argv_uses;
  std::set<std::string> undetected_reported;

  /// How often each name is bound, and the names bound in parameter lists.
  DeclaredNames declared;

  /// The routes, routers and mounts of the file, and the route readers' view of this state
  /// (set by the driver before the main walk; it refers to this state, which must not move).
  RouteState routes;
  std::optional<RouteFileView> route_view;

  /// The node the main walk is visiting; a walk its check starts below it takes it as parent.
  TSNode visiting{};
  /// The kept list of the file's named nodes the main walk reads, and the index there of the
  /// node it is visiting (`kUnlisted` when the walk reads the tree): a walk its check starts
  /// below that node reads the list too.
  const TsNamedNodes* listed = nullptr;
  std::size_t visiting_index = kUnlisted;
  static constexpr std::size_t kUnlisted = static_cast<std::size_t>(-1);
  /// The file's syntax tree root, alive until the result is handed back.
  TSNode program{};
  /// What the file exports as a whole (`module.exports = x`, `export default x`).
  std::vector<ObjectRef> module_exports;
  /// What the file exports by name (none: as a whole), and whether it is the value a function
  /// of that name returns.
  struct NamedExport {
    std::optional<std::string> name;
    ObjectRef ref;
    bool returned = false;
  };
  std::vector<NamedExport> named_exports;
  /// The names it exports from other modules.
  std::vector<ReExport> reexports;

  /// The 1-based line of a byte position; 0xFFFFFFFF when it does not fit.
  std::uint32_t line_of_position(std::uint32_t position) const;

  /// Whether `name` is bound two or more times in the file, which makes it unknown.
  bool ambiguous(std::string_view name) const;
  /// The text of a node.
  std::string_view text(TSNode node) const { return syntax::node_text(node, source); }
};

void push_caveat(CliEvidenceVisitor& state, Family family, std::uint32_t position,
                 std::string_view text);
void push_caveat_at_line(CliEvidenceVisitor& state, Family family, std::uint32_t line,
                         std::string_view text);
/// A fact at the line of `position`; an environment fact also records the detector
/// (env, "process.env").
void push_fact(CliEvidenceVisitor& state, Family family, std::string name, std::uint32_t position,
               std::optional<std::string> command, std::optional<std::string> detail);
/// The (command, name) and (flag, name) detectors.
void add_parser_detectors(CliEvidenceVisitor& state, std::string_view name);
/// The same caveat as a flag caveat, then as a command caveat.
void push_flag_and_command_caveat(CliEvidenceVisitor& state, std::uint32_t line,
                                  std::string_view text);

/// `new_prefix` in place of `old_prefix` at the head of `path` (a whole word); none when `path`
/// does not start with it.
std::optional<std::string> rebase_command_path(std::string_view path, std::string_view old_prefix,
                                               std::string_view new_prefix);
/// The words of a text, split at Unicode white space.
std::vector<std::string> split_words(std::string_view text);
/// `Path` of the first word of a text; `Unknown` without a text or a word.
CommandRef first_word_ref(const std::optional<std::string>& text);
/// Whether a text starts with "/" or "*".
bool is_path_like(std::string_view text);

}  // namespace zelvane::obligations::ts::cli
