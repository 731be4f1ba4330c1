// Kotlin's row of the front-end table.
#include "lang/common/compared_literals.h"
#include "lang/front_row.h"
#include "languages/kotlin/front/front_end.h"

namespace zelvane::languages::kotlin {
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
  return lang::kotlin_import_kind(specifier, files, sources);
}

syntax::Grammar grammar(std::string_view) {
  return syntax::Grammar::Kotlin;
}

model::FileRisks scan(const syntax::SyntaxTree& tree, std::string_view) {
  return lang::kotlin_scan_file(tree);
}

void list_exports(const ExportListing&, const ParsedFile& file,
                  const std::vector<model::ImportRef>&, UnitExports& exports) {
  exports.functions = lang::kotlin_list_functions(file.path, file.tree);
}

std::pair<std::vector<model::ExportedFn>, std::vector<model::ExportedClass>> list_functions(
    std::string_view path, std::string_view text, const ProjectTypes&) {
  return {lang::kotlin_list_functions(path, text), {}};
}

model::ProjectSources list_sources(const fs::path& root) {
  return lang::kotlin_list_sources(root);
}

// Where the language writes the literals a function compares against.
const lang::LiteralSyntax kLiteralSyntax = {
    .functions = {"function_declaration", "anonymous_function", "lambda_literal"},
    .strings = {"string_literal"},
    .string_parts = {"string_content"},
    .numbers = {"number_literal", "float_literal"},
    .binaries = {"binary_expression", "in_expression"},
    .cases = {"when_entry"},
    .case_fields = {"condition"},
    .calls = {"call_expression"},
    .arguments = {"value_arguments", "value_argument"},
    .through = {"parenthesized_expression", "collection_literal", "navigation_expression"},
    .unaries = {"unary_expression"},
    .chars = {"character_literal"},
    .arithmetic = {"multiplicative_expression"},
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
    .mark_state_reads = lang::state_reads_noted,
    .list_sources = list_sources,
    .entry_points = lang::no_entry_points,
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

}  // namespace zelvane::languages::kotlin
