// C's row of the front-end table.
#include "front_end/front_parts.h"
#include "languages/c/front/front_end.h"

namespace zelvane::languages::c {
namespace {

namespace fs = std::filesystem;

// A function head's attribute macros turn into blanks where the file then parses whole; every
// offset stays, and what the file declares is unchanged, so the text still counts as verbatim.
void prepare_text(std::string_view, std::string& text, bool&) {
  text = front_end::c_without_attribute_macros(std::move(text));
}

void list_exports(const front_end::ExportListing&, const front_end::ParsedFile& file,
                  const std::vector<model::ImportRef>&, front_end::UnitExports& exports) {
  exports.c_drafts = front_end::c_function_drafts(file.path, file.tree);
}

std::pair<std::vector<model::ExportedFn>, std::vector<model::ExportedClass>> list_functions(
    std::string_view path, std::string_view text, const front_end::ProjectTypes& types) {
  return {front_end::c_list_functions(path, text, types.c), {}};
}

// A source also gets the includes of its header.
void other_files_risks(const fs::path& root, std::string_view path, model::FileRisks& risks) {
  front_end::append_c_header_imports(root, path, risks);
}

std::optional<front_end::CFileTypes> file_types(const front_end::ParsedFile& file) {
  return front_end::c_file_types(file.tree.root(), file.tree.source());
}

// The types of the files the scan did not read verbatim are read now.
void finish_listing(front_end::ExportListing& listing) {
  listing.types.c = front_end::collect_c_types(listing.root, listing.c_file_types);
  listing.c_file_types.clear();
}

// The C readers look up the project's typedefs and structs.
front_end::ProjectTypes project_types(const fs::path& root) {
  return {.c = front_end::collect_c_types(root), .csharp = {}};
}

// Where the language writes the literals a function compares against.
const front_end::LiteralSyntax kLiteralSyntax = {
    .functions = {"function_definition"},
    .strings = {"string_literal"},
    .string_parts = {"string_content"},
    .numbers = {"number_literal"},
    .binaries = {"binary_expression"},
    .cases = {"case_statement"},
    .case_fields = {"value"},
    .calls = {"call_expression"},
    .arguments = {"argument_list"},
    .through = {"parenthesized_expression"},
    .unaries = {"unary_expression"},
    .chars = {"char_literal"},
    .bindings = {"init_declarator"},
    .char_set_calls = {"strchr", "strrchr", "memchr", "strspn", "strcspn", "strpbrk"},
};

std::vector<model::ExportedFn> finish_exports(const front_end::ExportListing& listing,
                                              std::string_view path,
                                              const front_end::UnitExports& exports) {
  return front_end::c_exported_functions(path, exports.c_drafts, listing.types.c);
}

// A source also brings in the includes of its header, whose types the listing keeps.
void header_imports(front_end::ExportListing& listing, std::string_view path,
                    model::FileRisks& risks) {
  front_end::append_c_header_imports(listing.root, path, risks, &listing.c_file_types);
}

}  // namespace

const front_end::FrontRow kFrontRow = front_end::front_row_from({
    .classify_import = front_end::import_kind_by<front_end::c_import_kind>,
    .file = {.grammar = front_end::one_grammar<syntax::Grammar::C>,
             .prepare_text = prepare_text,
             .scan = front_end::scan_of_tree<front_end::c_scan_file>,
             .list_exports = list_exports,
             .list_functions = list_functions},
    .other_files_risks = other_files_risks,
    .file_types = file_types,
    .finish_listing = finish_listing,
    .list_sources = front_end::c_list_sources,
    .project_types = project_types,
    .literals = front_end::kLiteralsIn<kLiteralSyntax>,
    .finish_exports = finish_exports,
    .header_imports = header_imports,
});

}  // namespace zelvane::languages::c
