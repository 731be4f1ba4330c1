// The Ruby front end: the risk scan of a file, the methods a class or module exports with their
// signatures read from YARD tags, defaults and the body, import classification, and the
// project's sources from its Gemfile and gemspecs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/exported_fn.h"
#include "model/file_risks.h"
#include "model/sources.h"
#include "syntax/syntax.h"

namespace zelvane::front_end {

// Risk scan.

/// The file's lines of code, requires, risk lines by kind, loops and parse errors.
model::FileRisks ruby_scan_file(const syntax::SyntaxTree& tree);

/// `ruby_scan_file` of `text` parsed; throws Error when it cannot be parsed.
model::FileRisks ruby_scan_file(std::string_view text);

// Signatures and exports.

/// One method definition (`method` or `singleton_method`) as an exported function of the class
/// or module `qualified` ("Shop::Cart"); none when it has no name. `lines` is the source split
/// at every "\n".
std::optional<model::ExportedFn> ruby_read_method(std::string_view path, std::string_view qualified,
                                                  TSNode definition, std::string_view source,
                                                  const std::vector<std::string_view>& lines);

/// The type text of a YARD type expression ("Array<String>" gives "string[]"); "unknown" for
/// anything it does not know.
std::string yard_type_to_ts(std::string_view yard);

/// The names written as symbols in a call's text ("private :a, :b?" gives a and b?).
std::vector<std::string> ruby_symbol_names(std::string_view text);

/// The methods the file's classes and modules export (singleton methods, `class << self`,
/// `module_function` and `extend self`), ordered by line; empty for a file not ending in ".rb".
std::vector<model::ExportedFn> ruby_list_functions(std::string_view path,
                                                   const syntax::SyntaxTree& tree);

/// `ruby_list_functions` of `source` parsed; throws Error when it cannot be parsed.
std::vector<model::ExportedFn> ruby_list_functions(std::string_view path, std::string_view source);

// Imports and sources.

/// What one require of `importer` names: a listed file, the standard library, an outside gem
/// (by its first path segment), or nothing known.
model::ImportKind ruby_import_kind(std::string_view importer, std::string_view import,
                                   const model::FileTable& files,
                                   const model::ProjectSources& sources);

/// The project's packages (one per folder with a Gemfile or gemspec, and the project folder
/// itself) with their runtime and development gems, and its Ruby source and test files. Never
/// fails: unreadable entries are passed over.
model::ProjectSources ruby_list_sources(const std::filesystem::path& root);

/// The gems a Gemfile or gemspec declares, in the order found.
struct GemLists {
  std::vector<std::string> runtime;
  std::vector<std::string> development;
};

/// Reads the gem declarations of a Gemfile or gemspec text line by line.
GemLists read_gem_manifest(std::string_view text);

/// Appends the names of the `gem` calls in one piece of a manifest line to `gems`: to the
/// development list when `in_group` or the piece passes a group option.
void gem_names_in_line(std::string_view piece, bool in_group, GemLists& gems);

}  // namespace zelvane::front_end
