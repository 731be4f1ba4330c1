// C's row of the front-end table.
#include "lang/front_parts.h"
#include "languages/c/front/front_end.h"

namespace zelvane::languages::c {
namespace {

namespace fs = std::filesystem;

// A function head's attribute macros turn into blanks where the file then parses whole; every
// offset stays, and what the file declares is unchanged, so the text still counts as verbatim.
void prepare_text(std::string_view, std::string& text, bool&) {
  text = lang::c_without_attribute_macros(std::move(text));
}

void list_exports(const lang::ExportListing&, const lang::ParsedFile& file,
                  const std::vector<model::ImportRef>&, lang::UnitExports& exports) {
  exports.c_drafts = lang::c_function_drafts(file.path, file.tree);
}

std::pair<std::vector<model::ExportedFn>, std::vector<model::ExportedClass>> list_functions(
    std::string_view path, std::string_view text, const lang::ProjectTypes& types) {
  return {lang::c_list_functions(path, text, types.c), {}};
}

// A source also gets the includes of its header.
void other_files_risks(const fs::path& root, std::string_view path, model::FileRisks& risks) {
  lang::append_c_header_imports(root, path, risks);
}

std::optional<lang::CFileTypes> file_types(const lang::ParsedFile& file) {
  return lang::c_file_types(file.tree.root(), file.tree.source());
}

// The types of the files the scan did not read verbatim are read now.
void finish_listing(lang::ExportListing& listing) {
  listing.types.c = lang::collect_c_types(listing.root, listing.c_file_types);
  listing.c_file_types.clear();
}

// The C readers look up the project's typedefs and structs.
lang::ProjectTypes project_types(const fs::path& root) {
  return {.c = lang::collect_c_types(root), .csharp = {}};
}

// Where the language writes the literals a function compares against.
const lang::LiteralSyntax kLiteralSyntax = {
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

std::vector<model::ExportedFn> finish_exports(const lang::ExportListing& listing,
                                              std::string_view path,
                                              const lang::UnitExports& exports) {
  return lang::c_exported_functions(path, exports.c_drafts, listing.types.c);
}

// A source also brings in the includes of its header, whose types the listing keeps.
void header_imports(lang::ExportListing& listing, std::string_view path, model::FileRisks& risks) {
  lang::append_c_header_imports(listing.root, path, risks, &listing.c_file_types);
}

}  // namespace

const lang::FrontRow kFrontRow = lang::front_row_from({
    .classify_import = lang::import_kind_by<lang::c_import_kind>,
    .file = {.grammar = lang::one_grammar<syntax::Grammar::C>,
             .prepare_text = prepare_text,
             .scan = lang::scan_of_tree<lang::c_scan_file>,
             .list_exports = list_exports,
             .list_functions = list_functions},
    .other_files_risks = other_files_risks,
    .file_types = file_types,
    .finish_listing = finish_listing,
    .list_sources = lang::c_list_sources,
    .project_types = project_types,
    .literals = lang::kLiteralsIn<kLiteralSyntax>,
    .finish_exports = finish_exports,
    .header_imports = header_imports,
});

}  // namespace zelvane::languages::c
