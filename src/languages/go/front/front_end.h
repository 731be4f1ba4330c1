// The Go front end: the risk scan of a file, its exported functions with Go types in the bridge's
// vocabulary, import classification, and the project's modules and sources.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/bridge_type.h"
#include "model/exported_fn.h"
#include "model/file_risks.h"
#include "model/sources.h"
#include "surface/native_types.h"
#include "syntax/syntax.h"

namespace zelvane::front_end {

// Types.

/// A file's plain struct types: name to object type ("{ x: int; Y: string }").
using GoStructTable = std::map<std::string, std::string, std::less<>>;

/// The bridge type of a Go type text in any position, or the reason it cannot cross.
model::BridgeType go_bridge_type(std::string_view go_type, const GoStructTable& structs);

/// The same for a whole parameter or result, the one place a fixed-size array is accepted.
model::BridgeType go_param_bridge_type(std::string_view go_type, const GoStructTable& structs);

/// The plain struct types declared among a file's top-level nodes.
GoStructTable go_struct_table(const std::vector<TSNode>& nodes, std::string_view source);

/// The `field_declaration` nodes of a `struct_type`, in order.
std::vector<TSNode> go_struct_field_decls(TSNode struct_type);

/// The length and element type of an array type "[N]T" with a literal length.
using surface::go_fixed_array_parts;

// Exported functions.

/// The exported top-level functions of a Go file (methods are never listed), in source order;
/// none for a test file or any other file.
std::vector<model::ExportedFn> go_list_functions(std::string_view path,
                                                 const syntax::SyntaxTree& tree);

/// `go_list_functions` of `source` parsed; throws Error when it cannot be parsed.
std::vector<model::ExportedFn> go_list_functions(std::string_view path, std::string_view source);

/// For each function of a package's parsed files (exported or not) that names, itself or
/// through the package functions it calls by name, a package variable that a function of the
/// package other than `init` changes (assigns, steps, takes the address of, or changes through a
/// method such as sync.Map's `Store` or a built-in such as `delete`): "reads app state (the
/// package variable `{}`)" with the first such variable, by function name.
std::map<std::string, std::string> go_package_state_notes(
    const std::vector<syntax::SyntaxTree>& files);

/// The same over the Go build files of `folder`; files that cannot be read or parsed add nothing.
std::map<std::string, std::string> go_package_state_notes(const std::filesystem::path& folder);

/// The notes of `go_package_state_notes` by package folder, kept across the files of one
/// listing; safe to use from several threads.
struct GoStateCache {
  std::mutex mutex;
  std::map<std::filesystem::path, std::shared_ptr<const std::map<std::string, std::string>>>
      folders;
};

/// Sets the note of `go_package_state_notes(folder)` as the blocker of each of `functions`
/// (of that package) that has none yet; `cache`, when given, keeps each folder's notes.
void go_mark_state_reads(const std::filesystem::path& folder,
                         std::vector<model::ExportedFn>& functions, GoStateCache* cache = nullptr);

// Risk scan.

/// The file's lines of code, imports, risk lines by kind, loops and parse errors.
model::FileRisks go_scan_file(const syntax::SyntaxTree& tree);

/// `go_scan_file` of `source` parsed; throws Error when it cannot be parsed.
model::FileRisks go_scan_file(std::string_view source);

// Imports and project sources.

/// What a Go import path names: a listed file of the repository module that owns it, the
/// standard library, or an outside module.
model::ImportKind go_import_kind(std::string_view import, const model::FileTable& files,
                                 const std::vector<model::SourcePackage>& packages);

/// The declared module (a path as go.mod requires it) that holds the package `imported`: the
/// longest one that is the import path or a leading run of its segments. None when none is.
std::optional<std::string> go_declared_owner(std::string_view imported,
                                             const std::set<std::string>& declared);

/// The project's modules (one per go.mod, with their direct requirements) and its .go files.
/// Never fails: unreadable entries are passed over.
model::ProjectSources go_list_sources(const std::filesystem::path& root);

/// The value of the first line of a go.mod text whose first word is `keyword`; none when no
/// line has one.
std::optional<std::string> go_module_path(std::string_view text, std::string_view keyword);

/// The module paths a go.mod text requires directly, in file order.
std::vector<std::string> go_direct_requirements(std::string_view text);

}  // namespace zelvane::front_end
