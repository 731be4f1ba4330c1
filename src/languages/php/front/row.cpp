// PHP's row of the front-end table.
#include <fmt/format.h>

#include "lang/common/compared_literals.h"
#include "lang/front_row.h"
#include "languages/php/front/entry_points.h"
#include "languages/php/front/front_end.h"

namespace zelvane::languages::php {
namespace {

namespace fs = std::filesystem;
using lang::ExportListing;
using lang::ParsedFile;
using lang::ProjectTypes;
using lang::UnitExports;

model::ImportKind classify_import(std::string_view importer, std::string_view specifier,
                                  const model::FileTable& files,
                                  const model::ProjectSources& sources,
                                  std::optional<lang::PythonImportContext>&) {
  return lang::php_import_kind(importer, specifier, files, sources);
}

syntax::Grammar grammar(std::string_view) {
  return syntax::Grammar::Php;
}

model::FileRisks scan(const syntax::SyntaxTree& tree, std::string_view) {
  return lang::php_scan_file(tree);
}

void list_exports(const ExportListing&, const ParsedFile& file,
                  const std::vector<model::ImportRef>&, UnitExports& exports) {
  exports.functions = lang::php_list_functions(file.path, file.tree);
  if (!exports.functions.empty()) return;
  if (std::optional<std::string> abstract = lang::php_abstract_static_class(file.tree)) {
    exports.nothing_to_bridge = fmt::format(
        "`{}` is abstract, so its static methods are not bridged: the wrapper that takes a "
        "class's place is a `final` class, which the classes extending `{}` could not extend. "
        "Move the static methods you want ported to a final class of their own.",
        *abstract, *abstract);
  }
}

std::pair<std::vector<model::ExportedFn>, std::vector<model::ExportedClass>> list_functions(
    std::string_view path, std::string_view text, const ProjectTypes&) {
  return {lang::php_list_functions(path, text), {}};
}

model::ProjectSources list_sources(const fs::path& root) {
  return lang::php_list_sources(root);
}

// Where the language writes the literals a function compares against.
const lang::LiteralSyntax kLiteralSyntax = {
    .functions = {"function_definition", "method_declaration", "anonymous_function",
                  "arrow_function"},
    .strings = {"string", "encapsed_string"},
    .string_parts = {"string_content"},
    .numbers = {"integer", "float"},
    .binaries = {"binary_expression"},
    .cases = {"case_statement", "match_condition_list"},
    .calls = {"function_call_expression", "member_call_expression",
              "nullsafe_member_call_expression", "scoped_call_expression"},
    .arguments = {"arguments", "argument"},
    .through = {"array_creation_expression", "array_element_initializer",
                "parenthesized_expression"},
    .unaries = {"unary_op_expression"},
    .char_set_calls = {"strspn", "strcspn", "strpbrk", "trim", "ltrim", "rtrim", "addcslashes",
                       "strtr"},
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
    .entry_points = lang::composer_bins_and_front_controller,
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

}  // namespace zelvane::languages::php
