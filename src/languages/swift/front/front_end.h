// The Swift front end: types in the bridge's vocabulary, exported functions with their
// signatures, the call targets of a body, the risk scan, imports and project sources.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/bridge_type.h"
#include "model/exported_fn.h"
#include "model/file_risks.h"
#include "model/sources.h"
#include "syntax/syntax.h"

namespace zelvane::front_end {

// Types.

/// The bridge type of a Swift type text, or the reason it cannot cross.
model::BridgeType swift_bridge_type(std::string_view type);

/// The generic arguments of a type, split at commas outside "()", "<>" and "[]", trimmed; an
/// empty last piece is dropped.
std::vector<std::string> split_type_args(std::string_view text);

/// The byte position of the first ":" outside "()", "<>" and "[]"; none when there is none.
std::optional<std::size_t> top_level_colon(std::string_view text);

// Signatures and exported functions.

struct SwiftParam {
  /// The internal name.
  std::string name;
  /// The type as written, after its modifiers ("inout Int"); "Any" when none is written.
  std::string type;
  /// The external name, the internal name when there is none, none for "_".
  std::optional<std::string> label;
  std::optional<std::string> default_value;
  bool variadic = false;
};

struct SwiftSignature {
  std::string name;
  std::vector<SwiftParam> params;
  /// The return type as written; "Void" when none is written.
  std::string returns;
  bool throws = false;
  bool rethrows = false;
  bool is_async = false;
  bool is_generic = false;
};

/// The signature of a `function_declaration`; none when it or one of its parameters has no name.
std::optional<SwiftSignature> swift_signature(TSNode declaration, std::string_view source);

/// The signature of a stored prototype ("public func add(_ a: Int) -> Int"); none when the text
/// declares no function. Throws Error when it cannot be parsed.
std::optional<SwiftSignature> swift_prototype_signature(std::string_view prototype);

/// The record of one top-level function; none when it is private or fileprivate, or has no
/// readable signature.
std::optional<model::ExportedFn> swift_exported_fn(std::string_view path, std::string_view source,
                                                   TSNode declaration);

/// The exported top-level functions of a Swift file, in source order; none for a path that is
/// not a Swift source (or is a package manifest).
std::vector<model::ExportedFn> swift_list_functions(std::string_view path,
                                                    const syntax::SyntaxTree& tree);

/// `swift_list_functions` of `source` parsed; throws Error when it cannot be parsed.
std::vector<model::ExportedFn> swift_list_functions(std::string_view path, std::string_view source);

// Risk scan, imports and project sources.

/// The file's lines of code, imports, risk lines by kind, loops and parse errors.
model::FileRisks swift_scan_file(const syntax::SyntaxTree& tree);

/// `swift_scan_file` of `source` parsed; throws Error when it cannot be parsed.
model::FileRisks swift_scan_file(std::string_view source);

/// What a Swift import names: a module folder of the project, a platform module, or an outside
/// package.
model::ImportKind swift_import_kind(std::string_view import, const model::FileTable& files,
                                    const std::vector<model::SourcePackage>& packages);

/// The project's packages (one per Package.swift) and its .swift files as sources, tests and
/// user-interface files. Never fails: unreadable entries are passed over.
model::ProjectSources swift_list_sources(const std::filesystem::path& root);

/// The names of the packages a manifest's `.package(...)` entries name, each once.
std::vector<std::string> swift_package_dependencies(std::string_view manifest);

/// The string after `label`, a colon and white space; none when the first occurrence of the
/// label is not followed by them.
std::optional<std::string> labelled_string_argument(std::string_view arguments,
                                                    std::string_view label);

}  // namespace zelvane::front_end
