// C#'s row of the front-end table.
#include "lang/front_row.h"
#include "languages/csharp/front/entry_points.h"
#include "languages/csharp/front/front_end.h"

namespace zelvane::languages::csharp {
namespace {

namespace fs = std::filesystem;
using lang::ExportListing;
using lang::ParsedFile;
using lang::ProjectTypes;
using lang::UnitExports;

model::ImportKind classify_import(std::string_view, std::string_view specifier,
                                  const model::FileTable& files,
                                  const model::ProjectSources& sources,
                                  std::optional<lang::PythonImportContext>&) {
  return lang::csharp_import_kind(specifier, files, sources.packages);
}

syntax::Grammar grammar(std::string_view) {
  return syntax::Grammar::CSharp;
}

model::FileRisks scan(const syntax::SyntaxTree& tree, std::string_view) {
  return lang::csharp_scan_file(tree);
}

void list_exports(const ExportListing& listing, const ParsedFile& file,
                  const std::vector<model::ImportRef>&, UnitExports& exports) {
  exports.functions = lang::csharp_list_functions(file.path, file.tree, listing.types.csharp);
}

std::pair<std::vector<model::ExportedFn>, std::vector<model::ExportedClass>> list_functions(
    std::string_view path, std::string_view text, const ProjectTypes& types) {
  return {lang::csharp_list_functions(path, text, types.csharp), {}};
}

model::ProjectSources list_sources(const fs::path& root) {
  return lang::csharp_list_sources(root);
}

// The export listing looks the plain data types of the sources up.
void start_listing(ExportListing& listing, const model::ProjectSources&) {
  listing.types.csharp = lang::index_csharp_types(listing.root);
}

// The C# readers look up the project's plain data types.
lang::ProjectTypes project_types(const fs::path& root) {
  return {.c = {}, .csharp = lang::index_csharp_types(root)};
}

}  // namespace

const lang::FrontRow kFrontRow = {
    .classify_import = classify_import,
    .grammar = grammar,
    .prepare_text = lang::text_as_it_is,
    .scan = scan,
    .other_files_risks = lang::no_other_files_risks,
    .start_listing = start_listing,
    .file_types = lang::no_file_types,
    .list_exports = list_exports,
    .finish_listing = lang::nothing_to_finish,
    .list_functions = list_functions,
    .mark_state_reads = lang::state_reads_noted,
    .list_sources = list_sources,
    .entry_points = lang::csharp_projects,
    .project_types = project_types,
    .compared_literals = lang::no_compared_literals,
    .body_literals = lang::no_body_literals,
    .parse_cost = lang::cost_of_bytes,
    .own_exports = std::nullopt,
    .module_exports = std::nullopt,
    .read_type_text = std::nullopt,
    .module_imports = std::nullopt,
    .type_declarations = std::nullopt,
    .decoded_inputs = std::nullopt,
    .input_declarations = std::nullopt,
    .apply_declarations = std::nullopt,
    .finish_exports = std::nullopt,
    .header_imports = std::nullopt,
};

}  // namespace zelvane::languages::csharp
