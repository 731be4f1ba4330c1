// The table of the language front ends: one row per language, defined in the language's own
// folder (`languages/<language>/front/row.cpp`), that `front_end/front_end.cpp` reads for each
// operation of the analysis. Every member must be given; a language without a row fails the link.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "front_end/common/type_text.h"
#include "front_end/front_end.h"
#include "json/value.h"
#include "model/language.h"
#include "model/manifest.h"
#include "model/report.h"
#include "model/required.h"

namespace zelvane::front_end {

/// What one import of `importer` names, with the language's own `state` of the scan
/// (`classify_import`).
using ClassifyImportFn = model::ImportKind (*)(std::string_view importer,
                                               std::string_view specifier, const ImportScope& scope,
                                               std::unique_ptr<LanguageState>& state);
/// The grammar that parses the file `path` ("" for a text without a name).
using GrammarFn = syntax::Grammar (*)(std::string_view path);
/// Turns the text of the file `path` into what its grammar parses, clearing `verbatim` when it
/// is no longer the file's bytes as they are.
using PrepareTextFn = void (*)(std::string_view path, std::string& text, bool& verbatim);
/// The risk lines, imports and signals of one parsed tree.
using ScanFn = model::FileRisks (*)(const syntax::SyntaxTree& tree, std::string_view path);
/// Adds to the risks of the file `path` what other files of the repository at `root` bring in.
using OtherFilesRisksFn = void (*)(const std::filesystem::path& root, std::string_view path,
                                   model::FileRisks& risks);
/// Readies a new listing for the repository's sources.
using StartListingFn = void (*)(ExportListing& listing, const model::ProjectSources& sources);
/// What one scanned file adds to the project's types, in the language's own form
/// (`scanned_file_types`).
using FileTypesFn = std::unique_ptr<LanguageState> (*)(const ParsedFile& file);
/// Takes into `listing` the types `file_types` found in the file at `path` (`note_file_types`).
using KeepFileTypesFn = void (*)(ExportListing& listing, const std::string& path,
                                 std::unique_ptr<LanguageState> types);
/// Fills `exports` with what one file exports (`list_unit_exports`).
using ListExportsFn = void (*)(const ExportListing& listing, const ParsedFile& file,
                               const std::vector<model::ImportRef>& imports, UnitExports& exports);
/// Completes the project's types once every file has been scanned.
using FinishListingFn = void (*)(ExportListing& listing);
/// What one file exports, from its text (`list_unit_functions`).
using ListFunctionsFn =
    std::pair<std::vector<model::ExportedFn>, std::vector<model::ExportedClass>> (*)(
        std::string_view path, std::string_view text, const ProjectTypes& types);
/// The types a language's readers look up across the repository at `root`, indexed before any
/// file of it is read; empty for a language that gathers none up front.
using ProjectTypesFn = ProjectTypes (*)(const std::filesystem::path& root);
/// Appends the entry points a language's own conventions name (beyond package.json and
/// pyproject.toml) in the repository at `root`.
using EntryPointsFn = void (*)(const std::filesystem::path& root,
                               std::vector<model::EntryPoint>& out);
/// Sets the blocker of the functions that read state their package's other code changes.
using StateReadsFn = void (*)(const std::filesystem::path& root, std::string_view path,
                              std::vector<model::ExportedFn>& functions);
/// The literals the body of the function whose definition holds `line` compares against
/// (`compared_literals`).
using ComparedLiteralsFn = std::vector<json::Value> (*)(const syntax::SyntaxTree& tree,
                                                        std::uint32_t line);
/// What the function whose definition holds `line` and the helpers it calls are written with
/// (`body_literals`), following the names `imports` takes from other files through `open`.
using BodyLiteralsFn = BodyLiterals (*)(const syntax::SyntaxTree& tree, std::uint32_t line,
                                        std::span<const ImportedName> imports,
                                        const OpenHelperFile& open);
/// The functions and values the file `path` of the package at `root` takes by name from the
/// package's other files, with the files that define them.
using HelperImportsFn = FileImports (*)(const syntax::SyntaxTree& tree, std::string_view path,
                                        const std::filesystem::path& root);
/// The project's packages and source files.
using ListSourcesFn = model::ProjectSources (*)(const std::filesystem::path& root);
/// About how long the file `path` of `bytes` bytes takes to parse, in the bytes of plain source
/// that take as long (`parse_cost`).
using ParseCostFn = std::uint64_t (*)(std::string_view path, std::uint64_t bytes);
/// The name among the `declared` dependency names of the package that brings in the outside
/// name `imported` (`declared_owner`); none when no declared name does.
using DeclaredOwnerFn = std::optional<std::string> (*)(std::string_view imported,
                                                       const std::set<std::string>& declared);
/// What one file exports, functions and classes, read from its text alone.
using TextExportsFn =
    std::pair<std::vector<model::ExportedFn>, std::vector<model::ExportedClass>> (*)(
        std::string_view path, std::string_view text);
/// What one file of the repository at `root` exports as its module, with what it re-exports
/// from the repository, read from its text without the unit walk.
using ModuleExportsFn =
    std::pair<std::vector<model::ExportedFn>, std::vector<model::ExportedClass>> (*)(
        const std::filesystem::path& root, std::string_view path, std::string_view text);
/// The imports of a module the unit walk reads (`front_end/common/unit_walk.h`).
using ModuleImportsFn = std::vector<model::ImportRef> (*)(const syntax::SyntaxTree& tree);
/// The interfaces and type aliases a module the unit walk reads declares.
using TypeDeclarationsFn = std::vector<model::TypeDecl> (*)(const syntax::SyntaxTree& tree);
/// The values the code of the file `path` decodes from its inputs, read from its text, for the
/// generated inputs (`front_end::decoded_inputs`).
using DecodedInputsFn = std::vector<model::DecodedInput> (*)(std::string_view path,
                                                             std::string_view text);
/// The type declarations the generated inputs of the functions of the file `path` (relative to
/// `root`) see (`front_end::input_declarations`).
using InputDeclarationsFn = std::vector<model::TypeDecl> (*)(const std::filesystem::path& root,
                                                             std::string_view path);
/// Applies the declarations a file's unit walk sees to its functions (`apply_unit_walk`).
using ApplyDeclarationsFn = void (*)(std::vector<model::ExportedFn>& functions,
                                     std::span<const model::TypeDecl> declarations);
/// The exported functions the drafts of the file `path` give with a finished listing's types
/// (`finish_unit_exports`).
using FinishExportsFn = std::vector<model::ExportedFn> (*)(const ExportListing& listing,
                                                           std::string_view path,
                                                           const UnitExports& exports);
/// Appends to the risks of the file `path` what the files it belongs with bring in, keeping
/// their types in `listing` (`complete_c_header_imports`).
using HeaderImportsFn = void (*)(ExportListing& listing, std::string_view path,
                                 model::FileRisks& risks);
/// The type a type text stands for, read in `form` (`ts::parse_ts_type`, `ts::declared_type`).
using ReadTypeTextFn = ts::TsType (*)(std::string_view text, ts::TypeTextForm form);

/// What one file of a unit gives the bridge: the exports that cross with their types made
/// concrete, the ones that stay in the original with their reasons (classes first), and the type
/// parameter names `--as-json` may use.
struct BridgedFile {
  std::vector<model::ExportedFn> functions;
  std::vector<model::ExportedClass> classes;
  std::vector<model::JsOnly> stays;
  std::vector<std::string> type_params;
};
/// What the file `path` (relative to `root`), of text `text`, gives the bridge, `modules` shared
/// by the files of one unit; `parsed` and `listed` are the file as the analysis parsed it and the
/// functions its listing read, when it kept them (`ts::read_ts_unit_file`).
using BridgedFileFn = BridgedFile (*)(const std::filesystem::path& root,
                                      std::span<const std::string> keep,
                                      std::span<const std::string> as_json,
                                      ts::TsModuleCache& modules, const std::string& path,
                                      std::string_view text, ParsedFile* parsed,
                                      std::vector<model::ExportedFn>* listed);

/// What the analysis runs of one language.
struct FrontRow {
  Required<ClassifyImportFn> classify_import;
  Required<GrammarFn> grammar;
  Required<PrepareTextFn> prepare_text;
  Required<ScanFn> scan;
  Required<OtherFilesRisksFn> other_files_risks;
  Required<StartListingFn> start_listing;
  Required<FileTypesFn> file_types;
  Required<KeepFileTypesFn> keep_file_types;
  Required<ListExportsFn> list_exports;
  Required<FinishListingFn> finish_listing;
  Required<ListFunctionsFn> list_functions;
  Required<StateReadsFn> mark_state_reads;
  Required<ListSourcesFn> list_sources;
  Required<EntryPointsFn> entry_points;
  Required<ProjectTypesFn> project_types;
  Required<ComparedLiteralsFn> compared_literals;
  Required<BodyLiteralsFn> body_literals;
  Required<HelperImportsFn> helper_imports;
  Required<ParseCostFn> parse_cost;
  Required<DeclaredOwnerFn> declared_owner;
  /// For a language whose `list_functions` lists nothing, because its exports need the unit
  /// walk: what a file's own text exports (`own_file_exports`); none otherwise.
  Required<std::optional<TextExportsFn>> own_exports;
  /// For such a language: what a file exports as its module (`module_file_exports`); none
  /// otherwise.
  Required<std::optional<ModuleExportsFn>> module_exports;
  /// The reader of type texts, for the language they are written in (`ts::kTypeTextLanguage`);
  /// none for the others.
  Required<std::optional<ReadTypeTextFn>> read_type_text;
  /// For the same language, what the unit walk reads of a module: its imports and its type
  /// declarations; none for the others.
  Required<std::optional<ModuleImportsFn>> module_imports;
  Required<std::optional<TypeDeclarationsFn>> type_declarations;
  /// What its files decode from their inputs, for the generated inputs; none for a language whose
  /// scan does not read it.
  Required<std::optional<DecodedInputsFn>> decoded_inputs;
  /// The declarations its generated inputs see, for a language that does not read them through
  /// the unit walk; none for the others, whose inputs see what the unit walk gathers.
  Required<std::optional<InputDeclarationsFn>> input_declarations;
  /// For the language type texts are written in, how a unit walk's declarations apply to the
  /// functions of a file; none for the others.
  Required<std::optional<ApplyDeclarationsFn>> apply_declarations;
  /// For a language whose functions wait as drafts for the project's types: turning them into
  /// exported functions; none for the others.
  Required<std::optional<FinishExportsFn>> finish_exports;
  /// For a language whose sources bring in the includes of their headers: adding them; none for
  /// the others.
  Required<std::optional<HeaderImportsFn>> header_imports;
  /// For a language whose exports need the unit walk: what one file of a unit gives the bridge;
  /// none for the others, whose files the bridge reads through `list_functions`.
  Required<std::optional<BridgedFileFn>> bridged_file;
};

/// The row of `language`.
const FrontRow& front_row(Language language);

/// `prepare_text` of a language that parses a file's text as it is.
void text_as_it_is(std::string_view path, std::string& text, bool& verbatim);

/// `other_files_risks` of a language whose files bring in nothing of others.
void no_other_files_risks(const std::filesystem::path& root, std::string_view path,
                          model::FileRisks& risks);

/// `start_listing` of a language whose listing needs nothing ready.
void nothing_to_start(ExportListing& listing, const model::ProjectSources& sources);

/// `file_types` of a language whose files add no project types: none.
std::unique_ptr<LanguageState> no_file_types(const ParsedFile& file);

/// `keep_file_types` of the same language, which is never given any.
void no_file_types_kept(ExportListing& listing, const std::string& path,
                        std::unique_ptr<LanguageState> types);

/// `finish_listing` of a language whose listing has nothing to complete.
void nothing_to_finish(ExportListing& listing);

/// `project_types` of a language whose readers gather no types up front: none.
ProjectTypes no_project_types(const std::filesystem::path& root);

/// `entry_points` of a language without conventions of its own for them.
void no_entry_points(const std::filesystem::path& root, std::vector<model::EntryPoint>& out);

/// `mark_state_reads` of a language whose readers note such state themselves.
void state_reads_noted(const std::filesystem::path& root, std::string_view path,
                       std::vector<model::ExportedFn>& functions);

/// `compared_literals` of a language whose bodies are not read for them: none.
std::vector<json::Value> no_compared_literals(const syntax::SyntaxTree& tree, std::uint32_t line);

/// `body_literals` of a language whose bodies are not read for them: none.
BodyLiterals no_body_literals(const syntax::SyntaxTree& tree, std::uint32_t line,
                              std::span<const ImportedName> imports, const OpenHelperFile& open);

/// `helper_imports` of a language whose helpers are looked up in their own file only: none.
FileImports no_helper_imports(const syntax::SyntaxTree& tree, std::string_view path,
                              const std::filesystem::path& root);

/// `parse_cost` of a language whose files all take about as long as their bytes: the bytes.
std::uint64_t cost_of_bytes(std::string_view path, std::uint64_t bytes);

/// `declared_owner` of a language whose imports name the packages as their manifests declare
/// them: `imported` itself when it is declared.
std::optional<std::string> declared_as_imported(std::string_view imported,
                                                const std::set<std::string>& declared);

}  // namespace zelvane::front_end

namespace zelvane::languages {
#define ZELVANE_FRONT_ROW(value, folder)      \
  namespace folder {                          \
  extern const front_end::FrontRow kFrontRow; \
  }
ZELVANE_LANGUAGES(ZELVANE_FRONT_ROW)
#undef ZELVANE_FRONT_ROW
}  // namespace zelvane::languages
