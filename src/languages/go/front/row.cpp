// Go's row of the front-end table.
#include "front_end/front_parts.h"
#include "languages/go/front/entry_points.h"
#include "languages/go/front/front_end.h"

namespace zelvane::languages::go {
namespace {

namespace fs = std::filesystem;

// What the listing keeps from file to file: the state notes of the package folders listed so
// far, which the files listed side by side share.
struct ListingState : front_end::LanguageState {
  front_end::GoStateCache state_notes;
};

// A function that reads a package variable that other code of its package changes stays in the
// original; `cache`, when given, keeps each folder's notes.
void mark_state_reads_kept(const fs::path& root, std::string_view path,
                           std::vector<model::ExportedFn>& functions,
                           front_end::GoStateCache* cache) {
  if (functions.empty()) return;
  front_end::go_mark_state_reads((root / fs::path(path)).parent_path(), functions, cache);
}

void mark_state_reads(const fs::path& root, std::string_view path,
                      std::vector<model::ExportedFn>& functions) {
  mark_state_reads_kept(root, path, functions, nullptr);
}

void start_listing(front_end::ExportListing& listing, const model::ProjectSources&) {
  listing.state = std::make_shared<ListingState>();
}

void list_exports(const front_end::ExportListing& listing, const front_end::ParsedFile& file,
                  const std::vector<model::ImportRef>&, front_end::UnitExports& exports) {
  exports.functions = front_end::go_list_functions(file.path, file.tree);
  mark_state_reads_kept(listing.root, file.path, exports.functions,
                        &static_cast<ListingState&>(*listing.state).state_notes);
}

// Where the language writes the literals a function compares against.
const front_end::LiteralSyntax kLiteralSyntax = {
    .functions = {"function_declaration", "method_declaration", "func_literal"},
    .strings = {"interpreted_string_literal", "raw_string_literal"},
    .string_parts = {"interpreted_string_literal_content", "raw_string_literal_content"},
    .numbers = {"int_literal", "float_literal"},
    .binaries = {"binary_expression"},
    .cases = {"expression_case"},
    .case_fields = {"value"},
    .calls = {"call_expression"},
    .arguments = {"argument_list"},
    .through = {"expression_list", "parenthesized_expression", "selector_expression",
                "composite_literal", "literal_value", "literal_element", "keyed_element"},
    .unaries = {"unary_expression"},
    .chars = {"rune_literal"},
    .bindings = {"const_spec", "var_spec"},
};

}  // namespace

const front_end::FrontRow kFrontRow = front_end::front_row_from({
    .classify_import = front_end::import_kind_by<front_end::go_import_kind>,
    .file = front_end::kTreeReaders<syntax::Grammar::Go, front_end::go_scan_file,
                                    front_end::go_list_functions, list_exports>,
    .start_listing = start_listing,
    .mark_state_reads = mark_state_reads,
    .list_sources = front_end::go_list_sources,
    .entry_points = front_end::go_commands,
    .literals = front_end::kLiteralsIn<kLiteralSyntax>,
    .declared_owner = front_end::go_declared_owner,
});

}  // namespace zelvane::languages::go
