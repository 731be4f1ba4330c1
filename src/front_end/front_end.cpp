/*
 * Sends each per-language operation to the row `front_row` picks for the language, and adds the
 * steps that are the same for every language: parse error positions, clock and environment reads,
 * helper file caching and shared declaration lists. An export listing starts with
 * `start_export_listing`, and the `ExportListing` it returns carries project types and TS/JS
 * modules from file to file. Functions left in `drafts` become exports after
 * `finish_export_listing` has completed the types. For TS/JS, every module is offered first, then
 * all walks run, and only then does `UnitWalkShares` group the results for `apply_unit_walk`.
 */
#include "front_end/front_end.h"

#include <map>
#include <stdexcept>

#include "base/error.h"
#include "effects/time_env.h"
#include "front_end/front_row.h"
#include "paths/guarded_read.h"

namespace zelvane::front_end {

namespace {

// The rows in value order; a language whose folder defines no row fails the link.
constexpr const FrontRow* kFrontRows[] = {
#define ZELVANE_FRONT_ROW(value, folder) &languages::folder::kFrontRow,
    ZELVANE_LANGUAGES(ZELVANE_FRONT_ROW)
#undef ZELVANE_FRONT_ROW
};
// Compares the counts alone. The order matters as well, because `front_row` uses a language's
// value as the index into this table.
static_assert(std::size(kFrontRows) == std::size(kLanguages));

}  // namespace

// Indexes without a range check, so `language` must be one of the listed values.
const FrontRow& front_row(Language language) {
  return *kFrontRows[static_cast<std::size_t>(language)];
}

// Leaves both the text and the `verbatim` flag as `parse_file` received them.
void text_as_it_is(std::string_view, std::string&, bool&) {}

void no_other_files_risks(const std::filesystem::path&, std::string_view, model::FileRisks&) {}

void nothing_to_start(ExportListing&, const model::ProjectSources&) {}

// A null result means the file adds no types; `scanned_file_types` gives the same answer for a
// file that was not read verbatim.
std::unique_ptr<LanguageState> no_file_types(const ParsedFile&) {
  return nullptr;
}

void no_file_types_kept(ExportListing&, const std::string&, std::unique_ptr<LanguageState>) {}

void nothing_to_finish(ExportListing&) {}

ProjectTypes no_project_types(const std::filesystem::path&) {
  return {};
}

void no_entry_points(const std::filesystem::path&, std::vector<model::EntryPoint>&) {}

// Leaves the functions as they are, for a language whose reader has already set the blockers for
// state reads while listing.
void state_reads_noted(const std::filesystem::path&, std::string_view,
                       std::vector<model::ExportedFn>&) {}

model::ImportKind classify_import(Language language, std::string_view importer,
                                  std::string_view specifier, const ImportScope& scope,
                                  std::unique_ptr<LanguageState>& state) {
  return front_row(language).classify_import(importer, specifier, scope, state);
}

std::vector<json::Value> no_compared_literals(const syntax::SyntaxTree&, std::uint32_t) {
  return {};
}

// Ignores the opener as well, so no helper file is read or parsed on this path.
BodyLiterals no_body_literals(const syntax::SyntaxTree&, std::uint32_t,
                              std::span<const ImportedName>, const OpenHelperFile&) {
  return {};
}

FileImports no_helper_imports(const syntax::SyntaxTree&, std::string_view,
                              const std::filesystem::path&) {
  return {};
}

// Counts one unit per byte whatever the path, so a file of 4096 bytes costs 4096; slower kinds of
// file are weighed against this scale.
std::uint64_t cost_of_bytes(std::string_view, std::uint64_t bytes) {
  return bytes;
}

// Matches the exact name only. The set is keyed by `std::string`, so the view is copied for the
// lookup, and the result is a copy that does not depend on `declared`.
std::optional<std::string> declared_as_imported(std::string_view imported,
                                                const std::set<std::string>& declared) {
  if (const auto found = declared.find(std::string(imported)); found != declared.end())
    return *found;
  return std::nullopt;
}

std::optional<std::string> declared_owner(Language language, std::string_view imported,
                                          const std::set<std::string>& declared) {
  return front_row(language).declared_owner(imported, declared);
}

std::uint64_t parse_cost(Language language, std::string_view path, std::uint64_t bytes) {
  return front_row(language).parse_cost(path, bytes);
}

std::vector<json::Value> compared_literals(Language language, const ParsedFile& file,
                                           std::uint32_t line) {
  return front_row(language).compared_literals(file.tree, line);
}

HelperFiles::HelperFiles(Language language, std::filesystem::path root)
    : language_(language), root_(std::move(root)) {}

// The entry is made before the file is read, so a file that cannot be read or parsed leaves a null
// entry behind. Later calls find that entry and return null without trying again.
const HelperFile* HelperFiles::open(const std::string& file) {
  auto [it, added] = opened_.try_emplace(file);
  if (added) {
    std::optional<std::string> text =
        paths::read_regular_file(root_ / std::filesystem::path(file), paths::FinalLink::Follow);
    if (text) {
      try {
        auto opened = std::make_unique<Opened>(
            Opened{parse_file(language_, file, std::move(*text), true), HelperFile{}});
        // The address is taken once the `Opened` is in its own heap block. Moving the `unique_ptr`
        // into the map, or a rehash later, does not move the block, so this pointer and the one
        // returned to callers stay valid as long as the `HelperFiles` lives.
        opened->helper.tree = &opened->parsed.tree;
        opened->helper.imports = imports_of(opened->parsed);
        // Stored last: if parsing or reading the imports throws `Error`, the entry stays null and
        // no half-filled helper is handed out.
        it->second = std::move(opened);
      } catch (const Error&) {
      }
    }
  }
  return it->second ? &it->second->helper : nullptr;
}

FileImports HelperFiles::imports_of(const ParsedFile& file) const {
  return front_row(language_).helper_imports(file.tree, file.path, root_);
}

BodyLiterals body_literals(Language language, const ParsedFile& file, std::uint32_t line,
                           HelperFiles* helpers) {
  // Without `helpers` the row gets no imported names and an empty opener, so the search stays
  // within this file's tree.
  if (helpers == nullptr) return front_row(language).body_literals(file.tree, line, {}, {});
  // Kept in a local because the row receives a view of its `imports`, which must outlive the call
  // below.
  const FileImports imports = helpers->imports_of(file);
  return front_row(language).body_literals(
      file.tree, line, imports.imports,
      [helpers](const std::string& path) { return helpers->open(path); });
}

ParsedFile parse_file(Language language, std::string path, std::string text, bool verbatim) {
  const FrontRow& row = front_row(language);
  // Runs before the grammar is chosen and the text parsed, since it may rewrite the text and clear
  // `verbatim`; the flag stored in the result is the one it leaves.
  row.prepare_text(path, text, verbatim);
  // The grammar is picked before `path` is moved into the result; afterwards the name would be
  // gone.
  syntax::Grammar grammar = row.grammar(path);
  return ParsedFile{std::move(path), syntax::parse_source(grammar, std::move(text)), verbatim};
}

model::FileRisks scan_file_risks(Language language, const std::filesystem::path& root,
                                 const ParsedFile& file) {
  model::FileRisks risks = scan_own_file_risks(language, file);
  front_row(language).other_files_risks(root, file.path, risks);
  return risks;
}

model::FileRisks scan_own_file_risks(Language language, const ParsedFile& file) {
  model::FileRisks risks = front_row(language).scan(file.tree, file.path);
  // The position is looked up only when the scan counted errors; if no error node is found, the
  // line and column stay as the scan left them.
  if (risks.parse_errors != 0) {
    if (std::optional<TSPoint> point = syntax::first_syntax_error(file.tree.root())) {
      risks.parse_error_line = model::line_of_row(point->row);
      // Tree-sitter counts columns from zero just as it does rows, so the same conversion serves
      // both. The column counts bytes, not characters.
      risks.parse_error_column = model::line_of_row(point->column);
    }
  }
  effects::scan_time_env_reads(language, file.tree.source(), risks);
  return risks;
}

void complete_c_header_imports(
    ExportListing& listing, std::string_view path, model::FileRisks& risks,
    const std::function<const model::FileRisks*(std::string_view)>& scanned) {
  // Any other ending is left alone. The last two characters are swapped below, so `src/a.c` looks
  // for `src/a.h`.
  if (!path.ends_with(".c")) return;
  // The header beside the source comes first; read as it is, it was scanned on its own.
  const std::string beside = std::string(path.substr(0, path.size() - 2)) + ".h";
  if (const model::FileRisks* header = scanned(beside)) {
    // The header's includes go after the source's own. Returning here keeps the row from reading
    // the same header again and adding them twice.
    risks.imports.insert(risks.imports.end(), header->imports.begin(), header->imports.end());
    return;
  }
  if (const std::optional<HeaderImportsFn>& header =
          front_row(listing.language).header_imports.get())
    (*header)(listing, path, risks);
}

// Goes straight to the grammar and the scan with an empty name: the text is not prepared, and no
// error position is filled in.
model::FileRisks scan_file_risks(Language language, std::string_view text) {
  const FrontRow& row = front_row(language);
  syntax::SyntaxTree tree = syntax::parse_source(row.grammar(""), std::string(text));
  model::FileRisks risks = row.scan(tree, "");
  effects::scan_time_env_reads(language, tree.source(), risks);
  return risks;
}

ExportListing start_export_listing(Language language, const std::filesystem::path& root,
                                   const model::ProjectSources& sources) {
  ExportListing listing{.language = language, .root = root};
  front_row(language).start_listing(listing, sources);
  return listing;
}

std::unique_ptr<LanguageState> scanned_file_types(const ExportListing& listing,
                                                  const ParsedFile& file) {
  // Types are taken here only from text that is the file's own bytes. For C, the files skipped
  // here are read when the listing finishes.
  if (!file.verbatim) return nullptr;
  return front_row(listing.language).file_types(file);
}

void note_file_types(ExportListing& listing, const std::string& path,
                     std::unique_ptr<LanguageState> types) {
  front_row(listing.language).keep_file_types(listing, path, std::move(types));
}

UnitExports list_unit_exports(const ExportListing& listing, const ParsedFile& file,
                              const std::vector<model::ImportRef>& imports) {
  UnitExports exports;
  front_row(listing.language).list_exports(listing, file, imports, exports);
  return exports;
}

void offer_unit_module(ExportListing& listing, std::string_view path, const UnitExports& exports) {
  // Both conditions are needed: a module made from a component's script blocks is not what reading
  // the whole file yields, so walks must not take it for that file.
  if (exports.ts_module && exports.ts_module_whole)
    listing.ts_modules.whole.emplace(std::string(path), exports.ts_module);
}

void walk_unit_exports(ExportListing& listing, std::string_view path, UnitExports& exports) {
  if (!exports.ts_module) return;
  const std::string file(path);
  // The file's own reading, unless a walk before read it through an import.
  listing.ts_modules.modules.emplace(file, exports.ts_module);
  // The declarations judge the file's functions and classes: a file with neither needs only the
  // walk's reading of the modules on its way.
  const bool judged = !exports.functions.empty() || !exports.classes.empty();
  ts::walk_ts_unit_modules(listing.root, file, listing.ts_modules,
                           judged ? &exports.ts_walked : nullptr);
}

bool walk_whole_unit_exports(const ExportListing& listing, std::string_view path,
                             UnitExports& exports) {
  // True means no further walk is needed, which also holds for a file without a module; the caller
  // need not queue it for `walk_unit_exports`.
  if (!exports.ts_module) return true;
  const bool judged = !exports.functions.empty() || !exports.classes.empty();
  return ts::walk_whole_ts_unit(listing.ts_modules.whole, std::string(path),
                                judged ? &exports.ts_walked : nullptr);
}

std::span<const model::TypeDecl> unit_declarations(const UnitExports& exports) {
  if (!exports.declarations) return {};
  return *exports.declarations;
}

// Groups files by the modules with declarations that they saw, compared by address and in walk
// order. If file 0 saw A, B, file 1 saw A, an empty module, B, and file 2 saw B, A, then
// `share_of_` is 0, 0, 1 and `first_of_` is 0, 2.
UnitWalkShares::UnitWalkShares(std::span<const std::optional<UnitExports>> exports)
    : exports_(exports), share_of_(exports.size(), kNone) {
  std::map<std::vector<const ts::TsModule*>, std::size_t> share_by_modules;
  std::vector<const ts::TsModule*> key;
  for (std::size_t i = 0; i < exports.size(); ++i) {
    if (!exports[i] || !exports[i]->ts_module) continue;
    key.clear();
    for (const std::shared_ptr<const ts::TsModule>& module : exports[i]->ts_walked)
      if (!module->declarations.empty()) key.push_back(module.get());
    // The candidate number is the next free share, used only if the key is new, so share numbers
    // and positions in `first_of_` stay in step.
    auto [found, added] = share_by_modules.try_emplace(key, first_of_.size());
    if (added) first_of_.push_back(i);
    share_of_[i] = found->second;
  }
  // Allocated once the number of shares is known, because a `std::once_flag` can be neither copied
  // nor moved as a growing vector would require.
  shares_ = std::make_unique<Share[]>(first_of_.size());
}

std::shared_ptr<const std::vector<model::TypeDecl>> UnitWalkShares::list_of(std::size_t index) {
  const std::size_t share = share_of_[index];
  if (share == kNone) return nullptr;
  Share& shared = shares_[share];
  // Files of one share may ask at the same time: one builds the list while the others wait, and
  // afterwards it is only read. If building throws, the flag stays unset and the next caller tries
  // again.
  std::call_once(shared.made, [&] {
    // Reads the walk of the share's first file, which may not be the file asking. That is why no
    // file's `ts_walked` may be cleared until all are applied.
    const std::vector<std::shared_ptr<const ts::TsModule>>& modules =
        exports_[first_of_[share]]->ts_walked;
    const std::shared_ptr<const ts::TsModule>* only = nullptr;
    std::size_t with_declarations = 0;
    for (const std::shared_ptr<const ts::TsModule>& module : modules) {
      if (module->declarations.empty()) continue;
      ++with_declarations;
      only = &module;
    }
    // A single module's declarations are the list as they are, kept by the module itself.
    if (with_declarations == 1) {
      // Shares ownership with the module but points at its declarations, so nothing is copied and
      // the module lives as long as the list is held. With no declarations at all, neither branch
      // runs and the list stays null.
      shared.list =
          std::shared_ptr<const std::vector<model::TypeDecl>>(*only, &(*only)->declarations);
    } else if (with_declarations > 1) {
      auto list = std::make_shared<std::vector<model::TypeDecl>>();
      ts::append_unit_declarations(modules, *list);
      shared.list = std::move(list);
    }
  });
  return shared.list;
}

// Must follow the walk of every file in `shares`. The declarations are stored first because
// `unit_declarations` reads them back for the row, giving an empty span when the list is null.
void apply_unit_walk(UnitExports& exports, UnitWalkShares& shares, std::size_t index) {
  if (!exports.ts_module) return;
  exports.declarations = shares.list_of(index);
  if (const std::optional<ApplyDeclarationsFn>& apply =
          front_row(ts::kTypeTextLanguage).apply_declarations.get())
    (*apply)(exports.functions, unit_declarations(exports));
}

void finish_export_listing(ExportListing& listing) {
  front_row(listing.language).finish_listing(listing);
}

void finish_unit_exports(const ExportListing& listing, std::string_view path,
                         UnitExports& exports) {
  // Does nothing for a file with no waiting functions, so a second call after a successful one is
  // harmless.
  if (!exports.drafts) return;
  const std::optional<FinishExportsFn>& finish = front_row(listing.language).finish_exports.get();
  if (!finish) return;
  exports.functions = (*finish)(listing, path, exports);
  // Released only after the row has read the drafts through `exports`; if that call throws, they
  // are still there.
  exports.drafts.reset();
}

std::pair<std::vector<model::ExportedFn>, std::vector<model::ExportedClass>> list_unit_functions(
    Language language, std::string_view path, std::string_view text, const ProjectTypes& types) {
  return front_row(language).list_functions(path, text, types);
}

std::pair<std::vector<model::ExportedFn>, std::vector<model::ExportedClass>> own_file_exports(
    Language language, std::string_view path, std::string_view text) {
  // A row without its own reader falls back to `list_unit_functions` with empty project types, so
  // names from other files stay unresolved there.
  if (const std::optional<TextExportsFn>& own = front_row(language).own_exports.get())
    return (*own)(path, text);
  return list_unit_functions(language, path, text, {});
}

std::pair<std::vector<model::ExportedFn>, std::vector<model::ExportedClass>> module_file_exports(
    Language language, const std::filesystem::path& root, std::string_view path,
    std::string_view text) {
  if (const std::optional<ModuleExportsFn>& module = front_row(language).module_exports.get())
    return (*module)(root, path, text);
  return list_unit_functions(language, path, text, {});
}

std::vector<model::DecodedInput> decoded_inputs(Language language, std::string_view path,
                                                std::string_view text) {
  const std::optional<DecodedInputsFn>& decoded = front_row(language).decoded_inputs.get();
  return decoded ? (*decoded)(path, text) : std::vector<model::DecodedInput>();
}

std::optional<std::vector<model::TypeDecl>> input_declarations(Language language,
                                                               const std::filesystem::path& root,
                                                               std::string_view path) {
  const std::optional<InputDeclarationsFn>& own = front_row(language).input_declarations.get();
  // No value means the language has no such reader, which differs from an empty list, where the
  // reader ran and found no declarations.
  if (!own) return std::nullopt;
  return (*own)(root, path);
}

void mark_package_state_reads(Language language, const std::filesystem::path& root,
                              std::string_view path, std::vector<model::ExportedFn>& functions) {
  if (functions.empty()) return;
  front_row(language).mark_state_reads(root, path, functions);
}

model::ProjectSources list_project_sources(Language language, const std::filesystem::path& root) {
  return front_row(language).list_sources(root);
}

// For a language keyed by the part before the colon, `group:artifact` is looked up as `group`. A
// name without a colon is used whole, since `substr` cuts an `npos` length to the end.
std::optional<crates::CrateMatch> dependency_crate_entry(Language language, std::string_view name) {
  const LanguageFacts& facts = facts_of(language);
  return crates::lookup_crate_entry(
      facts.name, facts.crate_key_before_colon ? name.substr(0, name.find(':')) : name);
}

}  // namespace zelvane::front_end
