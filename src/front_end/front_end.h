// The per-language operations the analysis calls: classify an import, parse a file, scan it for
// risks, list its exports, list a project's sources, and find a dependency's crates-table entry.
// Each reads the language's row of the front-end table (`front_end/front_row.h`).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "crates/crates.h"
#include "front_end/common/compared_literals.h"
#include "front_end/common/unit_walk.h"
#include "front_end/language_state.h"
#include "json/value.h"
#include "model/exported_fn.h"
#include "model/file_risks.h"
#include "model/language.h"
#include "model/sources.h"
#include "syntax/grammar.h"

namespace zelvane::front_end {

struct ExportListing;

/// What the imports of one scan are classified against: the listed files, the project's sources
/// and the repository root.
struct ImportScope {
  const model::FileTable& files;
  const model::ProjectSources& sources;
  const std::filesystem::path& root;
};

/// What one import of `importer` names. `state` starts empty and is the language's own, kept
/// from one import of a scan to the next. Languages without a front end give `Unknown`.
model::ImportKind classify_import(Language language, std::string_view importer,
                                  std::string_view specifier, const ImportScope& scope,
                                  std::unique_ptr<LanguageState>& state);

/// One source file as the front ends read it: its path in the repository and its syntax tree,
/// which owns the text parsed.
struct ParsedFile {
  std::string path;
  syntax::SyntaxTree tree;
  /// Whether the text parsed is the file's bytes as they are: not decoded from UTF-16, no
  /// invalid bytes replaced, not the script blocks cut out of a component.
  bool verbatim = true;
};

/// Parses `text`, the contents of the repository file `path`, with the grammar of `language`;
/// for TS/JS the one the file name picks, a component's script blocks parsed as TypeScript.
/// `verbatim` says whether `text` is the file's bytes as they are. Throws Error when the text
/// cannot be parsed.
ParsedFile parse_file(Language language, std::string path, std::string text, bool verbatim);

/// The risk lines, imports and signals of one parsed file, then its environment, state and clock
/// lines; a C source also gets the includes of its header, read below `root`.
model::FileRisks scan_file_risks(Language language, const std::filesystem::path& root,
                                 const ParsedFile& file);

/// `scan_file_risks` without the includes of a C source's header, which
/// `complete_c_header_imports` adds once every file is scanned.
model::FileRisks scan_own_file_risks(Language language, const ParsedFile& file);

/// Appends to the risks of the C source `path` the includes of its header (`scan_file_risks`
/// reads them). `scanned` gives the own risks of a listed file scanned from its bytes as they
/// are, which serve instead of reading the header again; none for any other path. A header read
/// here leaves its types in `listing`, which are the same its reading when the listing finishes
/// would find. Throws Error when the header cannot be parsed.
void complete_c_header_imports(
    ExportListing& listing, std::string_view path, model::FileRisks& risks,
    const std::function<const model::FileRisks*(std::string_view)>& scanned);

/// `scan_file_risks` of `text` parsed as a file without a name (no header includes for C).
/// Throws Error when it cannot be parsed.
model::FileRisks scan_file_risks(Language language, std::string_view text);

/// The project's types a language's readers look names up in (C's typedefs and structs, C#'s
/// plain data types), in the language's own form: made by its row and read back only by it. None
/// for a language that gathers none, or where no types are known.
struct ProjectTypes {
  std::shared_ptr<const LanguageState> state;
};

/// What one file exports as its listing reads it from the tree. C functions wait in `drafts`
/// until the project's types are complete (`finish_unit_exports`).
struct UnitExports {
  std::vector<model::ExportedFn> functions;
  std::vector<model::ExportedClass> classes;
  /// TS/JS: the interfaces and type aliases the file's unit walk sees, which judge its exports;
  /// none when it sees none. Files whose walks see the same declarations may share one list.
  std::shared_ptr<const std::vector<model::TypeDecl>> declarations;
  /// The functions that wait for the project's types, in the language's own form; none when none
  /// wait.
  std::shared_ptr<const LanguageState> drafts;
  /// TS/JS: the file's own module for the unit walks, and whether it is what reading the file's
  /// whole text yields (a file read as it is, not a component's script blocks).
  std::shared_ptr<const ts::TsModule> ts_module;
  bool ts_module_whole = false;
  /// TS/JS: the modules the file's unit walk saw, whose declarations judge its exports, in the
  /// walk's order; empty for a file with nothing to judge.
  std::vector<std::shared_ptr<const ts::TsModule>> ts_walked;
  /// Why the file has nothing to bridge although it exports something, when the export is in a
  /// form the bridge does not carry (TS/JS: the module itself is a function).
  std::optional<std::string> nothing_to_bridge;
};

/// What the export listing of one repository keeps from file to file.
struct ExportListing {
  Language language = Language::Python;
  std::filesystem::path root;
  ProjectTypes types;
  /// What the language keeps from file to file of the listing, in its own form, made when the
  /// listing starts (C: the types of the files read verbatim so far; Go: the state notes of the
  /// package folders listed so far); none for a language that keeps nothing. Files listed side by
  /// side share it, so the language guards what it changes there from a listed file.
  std::shared_ptr<LanguageState> state;
  /// TS/JS: the modules the unit walks have read.
  ts::TsModuleCache ts_modules;
};

/// Starts the export listing of the `language` repository at `root`, whose listed sources are
/// `sources`; for C# it indexes the plain data types of the sources. Throws Error when a source
/// cannot be parsed.
ExportListing start_export_listing(Language language, const std::filesystem::path& root,
                                   const model::ProjectSources& sources);

/// What one scanned file, of any kind, adds to the project's types (C typedefs and structs), in
/// the language's own form: none for a file that adds none. Reads nothing of `listing` but its
/// language, so files may be looked at side by side.
std::unique_ptr<LanguageState> scanned_file_types(const ExportListing& listing,
                                                  const ParsedFile& file);

/// Takes in the types `scanned_file_types` found in the file at `path`.
void note_file_types(ExportListing& listing, const std::string& path,
                     std::unique_ptr<LanguageState> types);

/// What one source file exports, with signatures; only Python lists classes. `imports` are the
/// file's imports as its risk scan found them. Changes nothing in `listing`, so files may be
/// listed side by side on several threads. TS/JS functions still lack the types of their unit
/// (`walk_unit_exports`).
UnitExports list_unit_exports(const ExportListing& listing, const ParsedFile& file,
                              const std::vector<model::ImportRef>& imports);

/// TS/JS: offers the module of a listed file to the unit walks, which take it for that file
/// instead of reading the file again. Call for every listed file before the first walk.
void offer_unit_module(ExportListing& listing, std::string_view path, const UnitExports& exports);

/// TS/JS: walks the unit of the listed file `path` and notes the modules whose declarations it
/// sees (`apply_unit_walk` applies them). Walks run one at a time, in the order the files were
/// meant to be listed: the first reading of a module is kept. Throws Error when a module the walk
/// reads cannot be parsed.
void walk_unit_exports(ExportListing& listing, std::string_view path, UnitExports& exports);

/// TS/JS: `walk_unit_exports` when every module on the walk's way was offered whole: then the
/// walk reads and changes nothing, and its order does not matter, so files may be walked side by
/// side. False, with nothing noted, when the file needs `walk_unit_exports`, in its turn.
bool walk_whole_unit_exports(const ExportListing& listing, std::string_view path,
                             UnitExports& exports);

/// The declarations that judge the exports of `exports` (`UnitExports::declarations`).
std::span<const model::TypeDecl> unit_declarations(const UnitExports& exports);

/// TS/JS: the declaration lists of the files' unit walks, one per distinct list: files whose
/// walks saw the same modules with declarations, in the same order, see the same declarations,
/// so the first of them to ask makes the list and the others share it.
class UnitWalkShares {
 public:
  /// Notes the walk of each file of `exports` (none for a file not listed); their walks are done
  /// and stay as they are until every file has been applied.
  explicit UnitWalkShares(std::span<const std::optional<UnitExports>> exports);

  /// The declaration list of file `index`'s walk, made on first use; may be called side by side.
  std::shared_ptr<const std::vector<model::TypeDecl>> list_of(std::size_t index);

 private:
  struct Share {
    std::once_flag made;
    std::shared_ptr<const std::vector<model::TypeDecl>> list;
  };
  std::span<const std::optional<UnitExports>> exports_;
  // The share of each file and the first file of each share; kNone for a file with no walk.
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<std::size_t> share_of_;
  std::vector<std::size_t> first_of_;
  std::unique_ptr<Share[]> shares_;
};

/// TS/JS: applies the declarations of the modules the walk of file `index` of `shares` noted to
/// its functions, `exports`, sharing the list with the files whose walks saw the same
/// declarations. Reads nothing but the walks, so files may be judged side by side once every
/// walk is done; their `ts_walked` stay until the last file is applied.
void apply_unit_walk(UnitExports& exports, UnitWalkShares& shares, std::size_t index);

/// Completes the project's types once every file has been scanned: C reads the types of the
/// files the scan did not read verbatim. Throws Error when one cannot be parsed.
void finish_export_listing(ExportListing& listing);

/// Turns the C functions waiting in `exports` of the file `path` into exported functions, with
/// the types of a finished listing.
void finish_unit_exports(const ExportListing& listing, std::string_view path, UnitExports& exports);

/// What one source file exports, from its text; none for TS/JS, whose exports need the unit
/// walk. Throws Error when the text cannot be parsed.
std::pair<std::vector<model::ExportedFn>, std::vector<model::ExportedClass>> list_unit_functions(
    Language language, std::string_view path, std::string_view text, const ProjectTypes& types);

/// What the file `path` exports by its own text, functions and classes: for TS/JS its own
/// exports without the unit walk, for the others `list_unit_functions` without project types.
/// Throws Error when the text cannot be parsed.
std::pair<std::vector<model::ExportedFn>, std::vector<model::ExportedClass>> own_file_exports(
    Language language, std::string_view path, std::string_view text);

/// What the file `path` of the repository at `root` exports as its module: for TS/JS with what
/// it re-exports from the repository, without the unit walk; for the others
/// `list_unit_functions` without project types. Throws Error when the text cannot be parsed.
std::pair<std::vector<model::ExportedFn>, std::vector<model::ExportedClass>> module_file_exports(
    Language language, const std::filesystem::path& root, std::string_view path,
    std::string_view text);

/// What the code of the file `path` decodes from its inputs, read from its text `text`, for the
/// generated inputs: TS/JS only, none for the others. Throws Error when it cannot be parsed.
std::vector<model::DecodedInput> decoded_inputs(Language language, std::string_view path,
                                                std::string_view text);

/// The type declarations the generated inputs of the functions of the file `path` of the
/// repository at `root` see, for a language that reads them otherwise than through the unit walk
/// (Python: the dataclasses of the file and of its folder); none for the others.
std::optional<std::vector<model::TypeDecl>> input_declarations(Language language,
                                                               const std::filesystem::path& root,
                                                               std::string_view path);

/// Sets the blocker of each of `functions`, listed from the file `path` of the repository at
/// `root`, that depends on state its package's other code changes (Go package variables); the
/// other languages' readers note such state themselves.
void mark_package_state_reads(Language language, const std::filesystem::path& root,
                              std::string_view path, std::vector<model::ExportedFn>& functions);

/// About how long the file `path` of `bytes` bytes takes to parse, in the bytes of plain source
/// that take as long: the order the files start in goes by it, so that a file slow for its size
/// does not start last.
std::uint64_t parse_cost(Language language, std::string_view path, std::uint64_t bytes);

/// The string and number literals the body of the function whose definition holds `line` of
/// `file` compares against, matches in its case arms or hands to a comparing call, in source
/// order, each once, at most 32 (`collect_compared_literals`). Never fails.
std::vector<json::Value> compared_literals(Language language, const ParsedFile& file,
                                           std::uint32_t line);

/// The files of one package that the helpers of its functions are looked up in, each read and
/// parsed once, on first use. Not safe to share between threads.
class HelperFiles {
 public:
  HelperFiles(Language language, std::filesystem::path root);
  /// The file at the root-relative path `file`; none when it cannot be read or parsed.
  const HelperFile* open(const std::string& file);
  /// The names the file `file` takes from the package's other files.
  FileImports imports_of(const ParsedFile& file) const;

 private:
  struct Opened {
    ParsedFile parsed;
    HelperFile helper;
  };
  Language language_;
  std::filesystem::path root_;
  std::unordered_map<std::string, std::unique_ptr<Opened>> opened_;
};

/// What the function whose definition holds `line` of `file` and the functions it calls are
/// written with: number, string, character and regex literals, and whether it divides
/// (`collect_body_literals`). Given `helpers`, a helper imported from another file of the
/// package is read there. Never fails.
BodyLiterals body_literals(Language language, const ParsedFile& file, std::uint32_t line,
                           HelperFiles* helpers = nullptr);

/// The project's packages and source files. Throws Error for a language this build cannot
/// analyse, or for a failed listing.
model::ProjectSources list_project_sources(Language language, const std::filesystem::path& root);

/// The name among the `declared` dependency names of a `language` project of the package that
/// brings in the outside name `imported`, which may name it otherwise (a Python module and its
/// distribution, a Go package and its module); none when no declared name does.
std::optional<std::string> declared_owner(Language language, std::string_view imported,
                                          const std::set<std::string>& declared);

/// The crates-table entry of an outside dependency of a `language` project; none when the
/// table has none.
std::optional<crates::CrateMatch> dependency_crate_entry(Language language, std::string_view name);

}  // namespace zelvane::front_end
