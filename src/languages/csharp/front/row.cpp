// C#'s row of the front-end table.
#include "lang/front_parts.h"
#include "languages/csharp/front/entry_points.h"
#include "languages/csharp/front/front_end.h"

namespace zelvane::languages::csharp {
namespace {

namespace fs = std::filesystem;

void list_exports(const lang::ExportListing& listing, const lang::ParsedFile& file,
                  const std::vector<model::ImportRef>&, lang::UnitExports& exports) {
  exports.functions = lang::csharp_list_functions(file.path, file.tree, listing.types.csharp);
}

std::pair<std::vector<model::ExportedFn>, std::vector<model::ExportedClass>> list_functions(
    std::string_view path, std::string_view text, const lang::ProjectTypes& types) {
  return {lang::csharp_list_functions(path, text, types.csharp), {}};
}

// The export listing looks the plain data types of the sources up.
void start_listing(lang::ExportListing& listing, const model::ProjectSources&) {
  listing.types.csharp = lang::index_csharp_types(listing.root);
}

// The C# readers look up the project's plain data types.
lang::ProjectTypes project_types(const fs::path& root) {
  return {.c = {}, .csharp = lang::index_csharp_types(root)};
}

}  // namespace

const lang::FrontRow kFrontRow = lang::front_row_from({
    .classify_import = lang::import_kind_by<lang::csharp_import_kind>,
    .file = {.grammar = lang::one_grammar<syntax::Grammar::CSharp>,
             .scan = lang::scan_of_tree<lang::csharp_scan_file>,
             .list_exports = list_exports,
             .list_functions = list_functions},
    .start_listing = start_listing,
    .list_sources = lang::csharp_list_sources,
    .entry_points = lang::csharp_projects,
    .project_types = project_types,
});

}  // namespace zelvane::languages::csharp
