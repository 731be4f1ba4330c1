// C#'s row of the front-end table.
#include "front_end/front_parts.h"
#include "languages/csharp/front/entry_points.h"
#include "languages/csharp/front/front_end.h"

namespace zelvane::languages::csharp {
namespace {

namespace fs = std::filesystem;

// The project's plain data types, as the listing and the readers look them up.
struct KnownTypes : front_end::LanguageState {
  front_end::CSharpTypeIndex index;
};

const front_end::CSharpTypeIndex& index_of(const front_end::ProjectTypes& types) {
  static const front_end::CSharpTypeIndex kNone;
  return types.state ? static_cast<const KnownTypes&>(*types.state).index : kNone;
}

front_end::ProjectTypes project_types_of(front_end::CSharpTypeIndex index) {
  auto state = std::make_shared<KnownTypes>();
  state->index = std::move(index);
  return {.state = std::move(state)};
}

void list_exports(const front_end::ExportListing& listing, const front_end::ParsedFile& file,
                  const std::vector<model::ImportRef>&, front_end::UnitExports& exports) {
  exports.functions =
      front_end::csharp_list_functions(file.path, file.tree, index_of(listing.types));
}

std::pair<std::vector<model::ExportedFn>, std::vector<model::ExportedClass>> list_functions(
    std::string_view path, std::string_view text, const front_end::ProjectTypes& types) {
  return {front_end::csharp_list_functions(path, text, index_of(types)), {}};
}

// The export listing looks the plain data types of the sources up.
void start_listing(front_end::ExportListing& listing, const model::ProjectSources&) {
  listing.types = project_types_of(front_end::index_csharp_types(listing.root));
}

// The C# readers look up the project's plain data types.
front_end::ProjectTypes project_types(const fs::path& root) {
  return project_types_of(front_end::index_csharp_types(root));
}

}  // namespace

const front_end::FrontRow kFrontRow = front_end::front_row_from({
    .classify_import = front_end::import_kind_by<front_end::csharp_import_kind>,
    .file = {.grammar = front_end::one_grammar<syntax::Grammar::CSharp>,
             .scan = front_end::scan_of_tree<front_end::csharp_scan_file>,
             .list_exports = list_exports,
             .list_functions = list_functions},
    .start_listing = start_listing,
    .list_sources = front_end::csharp_list_sources,
    .entry_points = front_end::csharp_projects,
    .project_types = project_types,
});

}  // namespace zelvane::languages::csharp
