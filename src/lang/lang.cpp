/*
 * Routes each per-language operation to the matching front end and carries a project's export
 * listing through its stages. A listing starts with what must be known before files are read; each
 * parsed file then yields its UnitExports, and what other files need from it is put into the
 * shared ExportListing. C and TypeScript need more than one file to settle an export: C functions
 * stay drafts until the project's types are collected, and TypeScript modules are walked through
 * their imports. So finish_export_listing must come after the last C file's types are noted and
 * before finish_unit_exports.
 */
#include "lang/lang.h"

#include <stdexcept>
#include <tuple>
#include <unordered_set>

#include "base/error.h"
#include "effects/time_env.h"
#include "lang/go/front_end.h"
#include "lang/java/front_end.h"
#include "lang/swift/front_end.h"
#include "lang/ts/classes.h"
#include "lang/ts/scan.h"
#include "lang/ts/sfc.h"
#include "lang/ts/sources.h"
#include "lang/ts/unit_exports.h"

namespace zelvane::lang {

// Only some front ends use the importer, so for Go, Swift, Kotlin, C# and Java the same specifier
// gives the same answer from whichever file it is imported. TypeScript gives ImportUnknown here.
model::ImportKind classify_import(Language language, std::string_view importer,
                                  std::string_view specifier, const model::FileTable& files,
                                  const model::ProjectSources& sources,
                                  std::optional<PythonImportContext>& python_context) {
  switch (language) {
    case Language::Python:
      // The context is built from `files` and `sources` once and then reused, so a caller must not
      // carry it over to a different file table.
      if (!python_context) python_context = python_import_context(files, sources);
      return python_import_kind(importer, specifier, files, *python_context);
    case Language::Ruby:
      return ruby_import_kind(importer, specifier, files, sources);
    case Language::PowerShell:
      return powershell_import_kind(importer, specifier, files);
    case Language::Go:
      return go_import_kind(specifier, files, sources.packages);
    case Language::Swift:
      return swift_import_kind(specifier, files, sources.packages);
    case Language::Kotlin:
      return kotlin_import_kind(specifier, files, sources);
    case Language::Php:
      return php_import_kind(importer, specifier, files, sources);
    case Language::C:
      return c_import_kind(importer, specifier, files);
    case Language::CSharp:
      return csharp_import_kind(specifier, files, sources.packages);
    case Language::Java:
      return java_import_kind(specifier, files, sources.packages);
    case Language::Ts:
      return model::ImportUnknown{};
  }
  return model::ImportUnknown{};
}

namespace {

// Only TypeScript looks at the path, because its grammar depends on the file's name.
syntax::Grammar grammar_of(Language language, std::string_view path) {
  switch (language) {
    case Language::Python:
      return syntax::Grammar::Python;
    case Language::Ruby:
      return syntax::Grammar::Ruby;
    case Language::PowerShell:
      return syntax::Grammar::PowerShell;
    case Language::Go:
      return syntax::Grammar::Go;
    case Language::Swift:
      return syntax::Grammar::Swift;
    case Language::Kotlin:
      return syntax::Grammar::Kotlin;
    case Language::Php:
      return syntax::Grammar::Php;
    case Language::C:
      return syntax::Grammar::C;
    case Language::CSharp:
      return syntax::Grammar::CSharp;
    case Language::Java:
      return syntax::Grammar::Java;
    case Language::Ts:
      return ts::ts_grammar(path);
  }
  // Reached only by a value outside the enumerators. Parsing with an arbitrary grammar would give
  // a meaningless tree, so this throws, unlike the scans and lookups below, which return something
  // empty.
  throw std::logic_error("unknown language");
}

model::FileRisks scan_language_risks(Language language, const syntax::SyntaxTree& tree,
                                     std::string_view path) {
  switch (language) {
    case Language::Python:
      return python_scan_file(tree);
    case Language::Ruby:
      return ruby_scan_file(tree);
    case Language::PowerShell:
      return powershell_scan_file(tree);
    case Language::Go:
      return go_scan_file(tree);
    case Language::Swift:
      return swift_scan_file(tree);
    case Language::Kotlin:
      return kotlin_scan_file(tree);
    case Language::Php:
      return php_scan_file(tree);
    case Language::C:
      return c_scan_file(tree);
    case Language::CSharp:
      return csharp_scan_file(tree);
    case Language::Java:
      return java_scan_file(tree);
    case Language::Ts:
      return ts::scan_ts_tree(tree, path);
  }
  return {};
}

}  // namespace

// `verbatim` says whether the tree was built from the file's own text. The caller's value is kept,
// except for a component file, where only the extracted script is parsed and the flag is forced to
// false. Later steps use it to decide whether this tree may stand in for the file when other files
// refer to it.
ParsedFile parse_file(Language language, std::string path, std::string text, bool verbatim) {
  if (language == Language::Ts && ts::is_component_file(path)) {
    text = ts::extract_sfc_script(path, text);
    verbatim = false;
  }
  // The grammar has to be chosen before `path` is moved into the result.
  syntax::Grammar grammar = grammar_of(language, path);
  return ParsedFile{std::move(path), syntax::parse_source(grammar, std::move(text)), verbatim};
}

// The complete scan of a single file. For C it goes on to the headers under `root`; a caller that
// has many files scanned can use scan_own_file_risks and then complete_c_header_imports instead.
model::FileRisks scan_file_risks(Language language, const std::filesystem::path& root,
                                 const ParsedFile& file) {
  model::FileRisks risks = scan_own_file_risks(language, file);
  if (language == Language::C) append_c_header_imports(root, file.path, risks);
  return risks;
}

// Depends on nothing but the parsed file, with no look at the disk through `root`. The environment
// and clock pass runs second because it adds to the risks the language scan returned.
model::FileRisks scan_own_file_risks(Language language, const ParsedFile& file) {
  model::FileRisks risks = scan_language_risks(language, file.tree, file.path);
  effects::scan_time_env_reads(language, file.tree.source(), risks);
  return risks;
}

// Finishes what scan_own_file_risks leaves out for a C source. `scanned` looks up the risks
// already found for a path and returns null when there are none.
void complete_c_header_imports(
    ExportListing& listing, std::string_view path, model::FileRisks& risks,
    const std::function<const model::FileRisks*(std::string_view)>& scanned) {
  // Headers and other names are left as they are. For `src/net.c`, cutting two characters and
  // adding `.h` gives `src/net.h`.
  if (!path.ends_with(".c")) return;
  // The header beside the source comes first; read as it is, it was scanned on its own.
  const std::string beside = std::string(path.substr(0, path.size() - 2)) + ".h";
  if (const model::FileRisks* header = scanned(beside)) {
    // The header's imports are appended after the source's own, and an import present in both is
    // kept twice.
    risks.imports.insert(risks.imports.end(), header->imports.begin(), header->imports.end());
    return;
  }
  // Passes the types noted so far along with the path, so it belongs before finish_export_listing,
  // which empties that map.
  append_c_header_imports(listing.root, path, risks, &listing.c_file_types);
}

// The form for bare text. With no path, TypeScript gets whatever grammar an empty name selects, no
// script is extracted from a component file, and C headers are not followed.
model::FileRisks scan_file_risks(Language language, std::string_view text) {
  syntax::SyntaxTree tree = syntax::parse_source(grammar_of(language, ""), std::string(text));
  model::FileRisks risks = scan_language_risks(language, tree, "");
  effects::scan_time_env_reads(language, tree.source(), risks);
  return risks;
}

// Prepares only what list_unit_exports reads while files are being listed. C needs nothing yet,
// since its types are gathered from the files themselves and joined at the end.
ExportListing start_export_listing(Language language, const std::filesystem::path& root,
                                   const model::ProjectSources& sources) {
  ExportListing listing{.language = language, .root = root};
  // The unit walks look bare imports up among the workspace packages the listing found.
  if (language == Language::Ts)
    listing.ts_modules.packages = ts::workspace_package_dirs(sources.packages);
  // The C# index is built from the project root up front because csharp_list_functions takes it
  // for the first file already.
  if (language == Language::CSharp) listing.types.csharp = index_csharp_types(root);
  return listing;
}

// Leaves the listing untouched, so the result has to be handed to note_file_types to count. A tree
// that is not verbatim gives nothing, as its types might differ from those in the file.
std::optional<CFileTypes> scanned_file_types(const ExportListing& listing, const ParsedFile& file) {
  if (listing.language != Language::C || !file.verbatim) return std::nullopt;
  return c_file_types(file.tree.root(), file.tree.source());
}

// emplace keeps the first entry: noting the same path again changes nothing.
void note_file_types(ExportListing& listing, const std::string& path, CFileTypes types) {
  listing.c_file_types.emplace(path, std::move(types));
}

// Fills the fields of the listing's language and leaves the others empty. The result is final for
// most languages, but C still needs finish_unit_exports and TypeScript walk_unit_exports.
UnitExports list_unit_exports(const ExportListing& listing, const ParsedFile& file,
                              const std::vector<model::ImportRef>& imports) {
  const std::string& path = file.path;
  const syntax::SyntaxTree& tree = file.tree;
  UnitExports exports;
  switch (listing.language) {
    case Language::Python:
      // The Python front end returns functions and classes as a pair, and tie assigns both fields
      // at once.
      std::tie(exports.functions, exports.classes) = python_list_functions(path, tree);
      break;
    case Language::Ruby:
      exports.functions = ruby_list_functions(path, tree);
      break;
    case Language::PowerShell:
      exports.functions = powershell_list_functions(path, tree);
      break;
    case Language::Go:
      exports.functions = go_list_functions(path, tree);
      // Reads of package state can concern variables declared in sibling files, so the folder is
      // consulted here, with the listing's cache shared between files.
      mark_package_state_reads(Language::Go, listing.root, path, exports.functions,
                               listing.go_state.get());
      break;
    case Language::Swift:
      exports.functions = swift_list_functions(path, tree);
      break;
    case Language::Kotlin:
      exports.functions = kotlin_list_functions(path, tree);
      break;
    case Language::Php:
      exports.functions = php_list_functions(path, tree);
      break;
    case Language::C:
      // A C signature may use types declared in another file, so only drafts are taken now and
      // `functions` stays empty until the types are known.
      exports.c_drafts = c_function_drafts(path, tree);
      break;
    case Language::CSharp:
      exports.functions = csharp_list_functions(path, tree, listing.types.csharp);
      break;
    case Language::Java:
      exports.functions = java_list_functions(path, tree);
      break;
    case Language::Ts: {
      // The fallback is static because the lambda below returns a reference, which must not point
      // to a temporary. Without a package table, bare imports are looked up in an empty one.
      static const ts::PackageDirs kNoPackages;
      const ts::PackageDirs& packages =
          listing.ts_modules.packages ? *listing.ts_modules.packages : kNoPackages;
      exports.ts_module = ts::read_ts_module(
          listing.root, path, tree, imports, [&]() -> const ts::PackageDirs& { return packages; },
          *listing.ts_modules.folders);
      // Carries the file's flag along with the module, so that offer_unit_module can judge it
      // after the ParsedFile is gone.
      exports.ts_module_whole = file.verbatim;
      exports.functions =
          ts::read_ts_module_exports(listing.root, path, tree, listing.ts_modules.folders.get());
      exports.classes = ts::read_ts_unit_exports(path, tree);
      break;
    }
  }
  return exports;
}

// Shares this file's module reading with walks that start from other files. A component's module
// is held back because it describes the extracted script, not the whole file. For a path offered
// twice, the first reading stays.
void offer_unit_module(ExportListing& listing, std::string_view path, const UnitExports& exports) {
  if (exports.ts_module && exports.ts_module_whole)
    listing.ts_modules.whole.emplace(std::string(path), exports.ts_module);
}

// Follows the file's imports through the listing's module tables, then corrects its functions with
// the declarations found. Other languages set no ts_module and return at once.
void walk_unit_exports(ExportListing& listing, std::string_view path, UnitExports& exports) {
  if (!exports.ts_module) return;
  const std::string file(path);
  // The file's own reading, unless a walk before read it through an import.
  listing.ts_modules.modules.emplace(file, exports.ts_module);
  // The declarations judge the file's functions and classes: a file with neither needs only the
  // walk's reading of the modules on its way.
  const bool judged = !exports.functions.empty() || !exports.classes.empty();
  // A null pointer asks for the walk without collecting declarations. exports.declarations then
  // stays as it was, and the call after this has no functions to change.
  ts::walk_ts_unit(listing.root, file, listing.ts_modules,
                   judged ? &exports.declarations : nullptr);
  ts::apply_unit_declarations(exports.functions, exports.declarations);
}

// Joins the types noted per file into one project-wide set. Call it once, after the last file: the
// per-file map is cleared, so a second call would collect from an empty map and replace the
// result.
void finish_export_listing(ExportListing& listing) {
  if (listing.language != Language::C) return;
  listing.types.c = collect_c_types(listing.root, listing.c_file_types);
  listing.c_file_types.clear();
}

// Turns C drafts into exported functions with the types from finish_export_listing. Clearing the
// drafts makes a repeated call return early instead of rebuilding the list, and exports without
// drafts pass through unchanged.
void finish_unit_exports(const ExportListing& listing, std::string_view path,
                         UnitExports& exports) {
  if (exports.c_drafts.empty()) return;
  exports.functions = c_exported_functions(path, exports.c_drafts, listing.types.c);
  exports.c_drafts.clear();
}

// Lists one file from its text, outside the staged listing. `types` must already be filled for C
// and C#, the two languages that read it. Only Python fills the second half of the pair, and
// TypeScript returns both halves empty.
std::pair<std::vector<model::ExportedFn>, std::vector<model::ExportedClass>> list_unit_functions(
    Language language, std::string_view path, std::string_view text, const ProjectTypes& types) {
  switch (language) {
    case Language::Python:
      return python_list_functions(path, text);
    case Language::Ruby:
      return {ruby_list_functions(path, text), {}};
    case Language::PowerShell:
      return {powershell_list_functions(path, text), {}};
    case Language::Go:
      return {go_list_functions(path, text), {}};
    case Language::Swift:
      return {swift_list_functions(path, text), {}};
    case Language::Kotlin:
      return {kotlin_list_functions(path, text), {}};
    case Language::Php:
      return {php_list_functions(path, text), {}};
    case Language::C:
      return {c_list_functions(path, text, types.c), {}};
    case Language::CSharp:
      return {csharp_list_functions(path, text, types.csharp), {}};
    case Language::Java:
      return {java_list_functions(path, text), {}};
    case Language::Ts:
      return {};
  }
  return {};
}

// A Go package is a folder, so the file's parent is what gets examined: root `/p` and path
// `net/a.go` give `/p/net`. With no functions to mark, the folder is not looked at.
void mark_package_state_reads(Language language, const std::filesystem::path& root,
                              std::string_view path, std::vector<model::ExportedFn>& functions,
                              GoStateCache* cache) {
  if (language != Language::Go || functions.empty()) return;
  go_mark_state_reads((root / std::filesystem::path(path)).parent_path(), functions, cache);
}

// An unknown value throws here, because an empty listing would look like a project without
// sources.
model::ProjectSources list_project_sources(Language language, const std::filesystem::path& root) {
  switch (language) {
    case Language::Python:
      return python_list_sources(root);
    case Language::Ruby:
      return ruby_list_sources(root);
    case Language::PowerShell:
      return powershell_list_sources(root);
    case Language::Go:
      return go_list_sources(root);
    case Language::Swift:
      return swift_list_sources(root);
    case Language::Kotlin:
      return kotlin_list_sources(root);
    case Language::Php:
      return php_list_sources(root);
    case Language::C:
      return c_list_sources(root);
    case Language::CSharp:
      return csharp_list_sources(root);
    case Language::Java:
      return java_list_sources(root);
    case Language::Ts:
      return ts::list_ts_sources(root);
  }
  throw std::logic_error("unknown language");
}

// The name selects a row in the table of that language, so the same name can give different
// entries for two languages.
std::optional<crates::CrateMatch> dependency_crate_entry(Language language, std::string_view name) {
  switch (language) {
    case Language::Ts:
      return crates::lookup_crate_entry("ts", name);
    case Language::Python:
      return crates::lookup_crate_entry("python", name);
    case Language::C:
      return crates::lookup_crate_entry("c", name);
    case Language::Go:
      return crates::lookup_crate_entry("go", name);
    case Language::Ruby:
      return crates::lookup_crate_entry("ruby", name);
    case Language::Java:
      // Java and Kotlin dependencies may be written `group:artifact`, and only the group is looked
      // up: `org.sample:net` becomes `org.sample`. Without a colon, find returns npos and the
      // whole name is used.
      return crates::lookup_crate_entry("java", name.substr(0, name.find(':')));
    case Language::Kotlin:
      return crates::lookup_crate_entry("kotlin", name.substr(0, name.find(':')));
    case Language::Php:
      return crates::lookup_crate_entry("php", name);
    case Language::CSharp:
      return crates::lookup_crate_entry("csharp", name);
    case Language::PowerShell:
      return crates::lookup_crate_entry("powershell", name);
    case Language::Swift:
      return crates::lookup_crate_entry("swift", name);
  }
  return std::nullopt;
}

}  // namespace zelvane::lang
