// Python's row of the front-end table.
#include "lang/front_parts.h"
#include "languages/python/front/front_end.h"

namespace zelvane::languages::python {
namespace {

namespace fs = std::filesystem;

model::ImportKind classify_import(std::string_view importer, std::string_view specifier,
                                  const model::FileTable& files,
                                  const model::ProjectSources& sources,
                                  std::optional<lang::PythonImportContext>& python_context) {
  if (!python_context) python_context = lang::python_import_context(files, sources);
  return lang::python_import_kind(importer, specifier, files, *python_context);
}

void list_exports(const lang::ExportListing&, const lang::ParsedFile& file,
                  const std::vector<model::ImportRef>&, lang::UnitExports& exports) {
  std::tie(exports.functions, exports.classes) = lang::python_list_functions(file.path, file.tree);
}

std::pair<std::vector<model::ExportedFn>, std::vector<model::ExportedClass>> list_functions(
    std::string_view path, std::string_view text, const lang::ProjectTypes&) {
  return lang::python_list_functions(path, text);
}

void mark_state_reads(const fs::path& root, std::string_view path,
                      std::vector<model::ExportedFn>& functions, lang::GoStateCache*) {
  lang::python_mark_classed_returns(root, path, functions);
}

// Where the language writes the literals a function compares against.
const lang::LiteralSyntax kLiteralSyntax = {
    .functions = {"function_definition", "decorated_definition", "lambda"},
    .strings = {"string"},
    .string_parts = {"string_content"},
    .string_marks = {"string_start", "string_end"},
    .numbers = {"integer", "float"},
    .binaries = {"comparison_operator"},
    .cases = {"case_clause"},
    .calls = {"call"},
    .arguments = {"argument_list"},
    .through = {"tuple", "list", "set", "parenthesized_expression", "expression_list", "attribute",
                "case_pattern", "union_pattern"},
    .unaries = {"unary_operator"},
    .bindings = {"assignment"},
    .arithmetic = {"binary_operator"},
};

}  // namespace

const lang::FrontRow kFrontRow = lang::front_row_from({
    .classify_import = classify_import,
    .file = {.grammar = lang::one_grammar<syntax::Grammar::Python>,
             .scan = lang::scan_of_tree<lang::python_scan_file>,
             .list_exports = list_exports,
             .list_functions = list_functions},
    .mark_state_reads = mark_state_reads,
    .list_sources = lang::python_list_sources,
    .literals = lang::kLiteralsIn<kLiteralSyntax>,
    .helper_imports = lang::python_helper_imports,
});

}  // namespace zelvane::languages::python
