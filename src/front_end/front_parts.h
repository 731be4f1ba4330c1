// What a language's row of the front-end table is built from: the members most languages share,
// given once, and adapters that make row members of a language's own readers, so that a row
// names only what its language does differently.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "front_end/common/compared_literals.h"
#include "front_end/front_row.h"
#include "json/value.h"
#include "model/report.h"
#include "model/required.h"
#include "syntax/grammar.h"

namespace zelvane::front_end {

/// A language's risk scan of one parsed file.
using TreeScanFn = model::FileRisks (*)(const syntax::SyntaxTree& tree);
/// A language's listing of the functions one parsed file exports.
using TreeFunctionsFn = std::vector<model::ExportedFn> (*)(std::string_view path,
                                                           const syntax::SyntaxTree& tree);

/// How a language reads one file: the grammar, the text the grammar parses, the scan of the tree
/// and the listings of its exports.
struct FileReaders {
  Required<GrammarFn> grammar;
  PrepareTextFn prepare_text = text_as_it_is;
  Required<ScanFn> scan;
  Required<ListExportsFn> list_exports;
  Required<ListFunctionsFn> list_functions;
};

/// How a language reads a function's body for the literals it is written with; by default it is
/// not read.
struct LiteralReaders {
  ComparedLiteralsFn compared_literals = no_compared_literals;
  BodyLiteralsFn body_literals = no_body_literals;
};

/// The members of a `FrontRow`, those most languages share given; `front_row_from` makes the row.
struct FrontParts {
  Required<ClassifyImportFn> classify_import;
  FileReaders file;
  OtherFilesRisksFn other_files_risks = no_other_files_risks;
  StartListingFn start_listing = nothing_to_start;
  FileTypesFn file_types = no_file_types;
  KeepFileTypesFn keep_file_types = no_file_types_kept;
  FinishListingFn finish_listing = nothing_to_finish;
  StateReadsFn mark_state_reads = state_reads_noted;
  Required<ListSourcesFn> list_sources;
  EntryPointsFn entry_points = no_entry_points;
  ProjectTypesFn project_types = no_project_types;
  LiteralReaders literals = {};
  HelperImportsFn helper_imports = no_helper_imports;
  ParseCostFn parse_cost = cost_of_bytes;
  DeclaredOwnerFn declared_owner = declared_as_imported;
  /// The readers only some languages have (`FrontRow`'s optional members).
  std::optional<TextExportsFn> own_exports = std::nullopt;
  std::optional<ModuleExportsFn> module_exports = std::nullopt;
  std::optional<ReadTypeTextFn> read_type_text = std::nullopt;
  std::optional<ModuleImportsFn> module_imports = std::nullopt;
  std::optional<TypeDeclarationsFn> type_declarations = std::nullopt;
  std::optional<DecodedInputsFn> decoded_inputs = std::nullopt;
  std::optional<InputDeclarationsFn> input_declarations = std::nullopt;
  std::optional<ApplyDeclarationsFn> apply_declarations = std::nullopt;
  std::optional<FinishExportsFn> finish_exports = std::nullopt;
  std::optional<HeaderImportsFn> header_imports = std::nullopt;
  std::optional<BridgedFileFn> bridged_file = std::nullopt;
};

/// The row of `parts`.
constexpr FrontRow front_row_from(const FrontParts& parts) {
  return {
      .classify_import = parts.classify_import.get(),
      .grammar = parts.file.grammar.get(),
      .prepare_text = parts.file.prepare_text,
      .scan = parts.file.scan.get(),
      .other_files_risks = parts.other_files_risks,
      .start_listing = parts.start_listing,
      .file_types = parts.file_types,
      .keep_file_types = parts.keep_file_types,
      .list_exports = parts.file.list_exports.get(),
      .finish_listing = parts.finish_listing,
      .list_functions = parts.file.list_functions.get(),
      .mark_state_reads = parts.mark_state_reads,
      .list_sources = parts.list_sources.get(),
      .entry_points = parts.entry_points,
      .project_types = parts.project_types,
      .compared_literals = parts.literals.compared_literals,
      .body_literals = parts.literals.body_literals,
      .helper_imports = parts.helper_imports,
      .parse_cost = parts.parse_cost,
      .declared_owner = parts.declared_owner,
      .own_exports = parts.own_exports,
      .module_exports = parts.module_exports,
      .read_type_text = parts.read_type_text,
      .module_imports = parts.module_imports,
      .type_declarations = parts.type_declarations,
      .decoded_inputs = parts.decoded_inputs,
      .input_declarations = parts.input_declarations,
      .apply_declarations = parts.apply_declarations,
      .finish_exports = parts.finish_exports,
      .header_imports = parts.header_imports,
      .bridged_file = parts.bridged_file,
  };
}

/// `classify_import` of a language whose `kKind` reads an import from what it takes of the
/// importer, the import, the files and the project's sources or their packages.
template <auto kKind>
model::ImportKind import_kind_by(std::string_view importer, std::string_view specifier,
                                 const ImportScope& scope, std::unique_ptr<LanguageState>&) {
  const model::FileTable& files = scope.files;
  const model::ProjectSources& sources = scope.sources;
  using Fn = decltype(kKind);
  if constexpr (std::is_invocable_v<Fn, std::string_view, const model::FileTable&,
                                    const std::vector<model::SourcePackage>&>) {
    return kKind(specifier, files, sources.packages);
  } else if constexpr (std::is_invocable_v<Fn, std::string_view, const model::FileTable&,
                                           const model::ProjectSources&>) {
    return kKind(specifier, files, sources);
  } else if constexpr (std::is_invocable_v<Fn, std::string_view, std::string_view,
                                           const model::FileTable&, const model::ProjectSources&>) {
    return kKind(importer, specifier, files, sources);
  } else {
    return kKind(importer, specifier, files);
  }
}

/// `grammar` of a language whose files all parse with `kGrammar`.
template <syntax::Grammar kGrammar>
syntax::Grammar one_grammar(std::string_view) {
  return kGrammar;
}

/// `scan` of a language whose scan reads the tree alone.
template <TreeScanFn kScan>
model::FileRisks scan_of_tree(const syntax::SyntaxTree& tree, std::string_view) {
  return kScan(tree);
}

/// `list_exports` of a language whose exports are the functions `kList` reads of the tree alone.
template <TreeFunctionsFn kList>
void functions_of_tree(const ExportListing&, const ParsedFile& file,
                       const std::vector<model::ImportRef>&, UnitExports& exports) {
  exports.functions = kList(file.path, file.tree);
}

/// `list_functions` of the same language: `kList` over the text parsed with `kGrammar`.
template <syntax::Grammar kGrammar, TreeFunctionsFn kList>
std::pair<std::vector<model::ExportedFn>, std::vector<model::ExportedClass>> functions_of_text(
    std::string_view path, std::string_view text, const ProjectTypes&) {
  return {kList(path, syntax::parse_source(kGrammar, std::string(text))), {}};
}

/// The readers of a language whose files parse with `kGrammar` as they are, and whose scan and
/// listing read the tree alone; `kExports`, when given, lists a file's exports instead.
template <syntax::Grammar kGrammar, TreeScanFn kScan, TreeFunctionsFn kList,
          ListExportsFn kExports = functions_of_tree<kList>>
inline constexpr FileReaders kTreeReaders = {
    .grammar = one_grammar<kGrammar>,
    .scan = scan_of_tree<kScan>,
    .list_exports = kExports,
    .list_functions = functions_of_text<kGrammar, kList>,
};

/// `compared_literals` and `body_literals` of a language that writes them as `kSyntax` says.
template <const LiteralSyntax& kSyntax>
std::vector<json::Value> compared_literals_in(const syntax::SyntaxTree& tree, std::uint32_t line) {
  return collect_compared_literals(tree, line, kSyntax);
}
template <const LiteralSyntax& kSyntax>
BodyLiterals body_literals_in(const syntax::SyntaxTree& tree, std::uint32_t line,
                              std::span<const ImportedName> imports, const OpenHelperFile& open) {
  return collect_body_literals(tree, line, kSyntax, imports, open);
}

/// The literal readers of a language that writes its literals as `kSyntax` says.
template <const LiteralSyntax& kSyntax>
inline constexpr LiteralReaders kLiteralsIn = {
    .compared_literals = compared_literals_in<kSyntax>,
    .body_literals = body_literals_in<kSyntax>,
};

}  // namespace zelvane::front_end
