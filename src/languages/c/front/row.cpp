// C's row of the front-end table.
#include "lang/common/compared_literals.h"
#include "lang/front_row.h"
#include "languages/c/front/front_end.h"

namespace zelvane::languages::c {
namespace {

namespace fs = std::filesystem;
using lang::ExportListing;
using lang::ParsedFile;
using lang::ProjectTypes;
using lang::UnitExports;

model::ImportKind classify_import(std::string_view importer, std::string_view specifier,
                                  const model::FileTable& files, const model::ProjectSources&,
                                  std::optional<lang::PythonImportContext>&) {
  return lang::c_import_kind(importer, specifier, files);
}

syntax::Grammar grammar(std::string_view) {
  return syntax::Grammar::C;
}

// A function head's attribute macros turn into blanks where the file then parses whole; every
// offset stays, and what the file declares is unchanged, so the text still counts as verbatim.
void prepare_text(std::string_view, std::string& text, bool&) {
  text = lang::c_without_attribute_macros(std::move(text));
}

model::FileRisks scan(const syntax::SyntaxTree& tree, std::string_view) {
  return lang::c_scan_file(tree);
}

void list_exports(const ExportListing&, const ParsedFile& file,
                  const std::vector<model::ImportRef>&, UnitExports& exports) {
  exports.c_drafts = lang::c_function_drafts(file.path, file.tree);
}

std::pair<std::vector<model::ExportedFn>, std::vector<model::ExportedClass>> list_functions(
    std::string_view path, std::string_view text, const ProjectTypes& types) {
  return {lang::c_list_functions(path, text, types.c), {}};
}

model::ProjectSources list_sources(const fs::path& root) {
  return lang::c_list_sources(root);
}

// A source also gets the includes of its header.
void other_files_risks(const fs::path& root, std::string_view path, model::FileRisks& risks) {
  lang::append_c_header_imports(root, path, risks);
}

std::optional<lang::CFileTypes> file_types(const ParsedFile& file) {
  return lang::c_file_types(file.tree.root(), file.tree.source());
}

// The types of the files the scan did not read verbatim are read now.
void finish_listing(ExportListing& listing) {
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

std::vector<json::Value> compared_literals(const syntax::SyntaxTree& tree, std::uint32_t line) {
  return lang::collect_compared_literals(tree, line, kLiteralSyntax);
}

lang::BodyLiterals body_literals(const syntax::SyntaxTree& tree, std::uint32_t line) {
  return lang::collect_body_literals(tree, line, kLiteralSyntax);
}

std::vector<model::ExportedFn> finish_exports(const ExportListing& listing, std::string_view path,
                                              const lang::UnitExports& exports) {
  return lang::c_exported_functions(path, exports.c_drafts, listing.types.c);
}

// A source also brings in the includes of its header, whose types the listing keeps.
void header_imports(ExportListing& listing, std::string_view path, model::FileRisks& risks) {
  lang::append_c_header_imports(listing.root, path, risks, &listing.c_file_types);
}

}  // namespace

const lang::FrontRow kFrontRow = {
    .classify_import = classify_import,
    .grammar = grammar,
    .prepare_text = prepare_text,
    .scan = scan,
    .other_files_risks = other_files_risks,
    .start_listing = lang::nothing_to_start,
    .file_types = file_types,
    .list_exports = list_exports,
    .finish_listing = finish_listing,
    .list_functions = list_functions,
    .mark_state_reads = lang::state_reads_noted,
    .list_sources = list_sources,
    .entry_points = lang::no_entry_points,
    .project_types = project_types,
    .compared_literals = compared_literals,
    .body_literals = body_literals,
    .parse_cost = lang::cost_of_bytes,
    .own_exports = std::nullopt,
    .module_exports = std::nullopt,
    .read_type_text = std::nullopt,
    .module_imports = std::nullopt,
    .type_declarations = std::nullopt,
    .decoded_inputs = std::nullopt,
    .input_declarations = std::nullopt,
    .apply_declarations = std::nullopt,
    .finish_exports = finish_exports,
    .header_imports = header_imports,
};

}  // namespace zelvane::languages::c
