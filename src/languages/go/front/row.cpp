// Go's row of the front-end table.
#include "lang/common/compared_literals.h"
#include "lang/front_row.h"
#include "languages/go/front/entry_points.h"
#include "languages/go/front/front_end.h"

namespace zelvane::languages::go {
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
  return lang::go_import_kind(specifier, files, sources.packages);
}

syntax::Grammar grammar(std::string_view) {
  return syntax::Grammar::Go;
}

model::FileRisks scan(const syntax::SyntaxTree& tree, std::string_view) {
  return lang::go_scan_file(tree);
}

// A function that reads a package variable that other code of its package changes stays in the
// original.
void mark_state_reads(const fs::path& root, std::string_view path,
                      std::vector<model::ExportedFn>& functions, lang::GoStateCache* cache) {
  if (functions.empty()) return;
  lang::go_mark_state_reads((root / fs::path(path)).parent_path(), functions, cache);
}

void list_exports(const ExportListing& listing, const ParsedFile& file,
                  const std::vector<model::ImportRef>&, UnitExports& exports) {
  exports.functions = lang::go_list_functions(file.path, file.tree);
  mark_state_reads(listing.root, file.path, exports.functions, listing.go_state.get());
}

std::pair<std::vector<model::ExportedFn>, std::vector<model::ExportedClass>> list_functions(
    std::string_view path, std::string_view text, const ProjectTypes&) {
  return {lang::go_list_functions(path, text), {}};
}

model::ProjectSources list_sources(const fs::path& root) {
  return lang::go_list_sources(root);
}

// Where the language writes the literals a function compares against.
const lang::LiteralSyntax kLiteralSyntax = {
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

std::vector<json::Value> compared_literals(const syntax::SyntaxTree& tree, std::uint32_t line) {
  return lang::collect_compared_literals(tree, line, kLiteralSyntax);
}

lang::BodyLiterals body_literals(const syntax::SyntaxTree& tree, std::uint32_t line) {
  return lang::collect_body_literals(tree, line, kLiteralSyntax);
}

}  // namespace

const lang::FrontRow kFrontRow = {
    .classify_import = classify_import,
    .grammar = grammar,
    .prepare_text = lang::text_as_it_is,
    .scan = scan,
    .other_files_risks = lang::no_other_files_risks,
    .start_listing = lang::nothing_to_start,
    .file_types = lang::no_file_types,
    .list_exports = list_exports,
    .finish_listing = lang::nothing_to_finish,
    .list_functions = list_functions,
    .mark_state_reads = mark_state_reads,
    .list_sources = list_sources,
    .entry_points = lang::go_commands,
    .project_types = lang::no_project_types,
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
    .finish_exports = std::nullopt,
    .header_imports = std::nullopt,
};

}  // namespace zelvane::languages::go
