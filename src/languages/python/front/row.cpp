// Python's row of the front-end table.
#include <algorithm>

#include "base/error.h"
#include "lang/common/compared_literals.h"
#include "lang/front_row.h"
#include "languages/python/front/front_end.h"
#include "paths/guarded_read.h"

namespace zelvane::languages::python {
namespace {

namespace fs = std::filesystem;
using lang::ExportListing;
using lang::ParsedFile;
using lang::ProjectTypes;
using lang::UnitExports;

model::ImportKind classify_import(std::string_view importer, std::string_view specifier,
                                  const model::FileTable& files,
                                  const model::ProjectSources& sources,
                                  std::optional<lang::PythonImportContext>& python_context) {
  if (!python_context) python_context = lang::python_import_context(files, sources);
  return lang::python_import_kind(importer, specifier, files, *python_context);
}

syntax::Grammar grammar(std::string_view) {
  return syntax::Grammar::Python;
}

model::FileRisks scan(const syntax::SyntaxTree& tree, std::string_view) {
  return lang::python_scan_file(tree);
}

void list_exports(const ExportListing&, const ParsedFile& file,
                  const std::vector<model::ImportRef>&, UnitExports& exports) {
  std::tie(exports.functions, exports.classes) = lang::python_list_functions(file.path, file.tree);
}

std::pair<std::vector<model::ExportedFn>, std::vector<model::ExportedClass>> list_functions(
    std::string_view path, std::string_view text, const ProjectTypes&) {
  return lang::python_list_functions(path, text);
}

void mark_state_reads(const fs::path& root, std::string_view path,
                      std::vector<model::ExportedFn>& functions, lang::GoStateCache*) {
  lang::python_mark_classed_returns(root, path, functions);
}

model::ProjectSources list_sources(const fs::path& root) {
  return lang::python_list_sources(root);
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

std::vector<json::Value> compared_literals(const syntax::SyntaxTree& tree, std::uint32_t line) {
  return lang::collect_compared_literals(tree, line, kLiteralSyntax);
}

lang::BodyLiterals body_literals(const syntax::SyntaxTree& tree, std::uint32_t line) {
  return lang::collect_body_literals(tree, line, kLiteralSyntax);
}

// The dataclasses of a Python export's file, then of the other ".py" files of its folder.
std::vector<model::TypeDecl> input_declarations(const fs::path& root, std::string_view file) {
  const fs::path file_path = root / fs::path(file);
  std::vector<fs::path> files = {file_path};
  std::vector<fs::path> siblings;
  std::error_code error;
  for (fs::directory_iterator it(file_path.parent_path(), error), end; !error && it != end;
       it.increment(error)) {
    const fs::path& entry = it->path();
    if (entry.extension() == ".py" && entry != file_path) siblings.push_back(entry);
  }
  std::sort(siblings.begin(), siblings.end());
  files.insert(files.end(), siblings.begin(), siblings.end());

  std::vector<model::TypeDecl> declarations;
  for (const fs::path& path : files) {
    std::optional<std::string> text = paths::read_regular_file(path, paths::FinalLink::Follow);
    if (!text) continue;
    try {
      for (lang::DataclassEntry& entry : lang::python_dataclass_types(*text)) {
        declarations.push_back(model::TypeDecl{.name = std::move(entry.name),
                                               .text = std::move(entry.description),
                                               .plain_alias = true});
      }
    } catch (const Error&) {
    }
  }
  return declarations;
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
    .input_declarations = input_declarations,
    .apply_declarations = std::nullopt,
    .finish_exports = std::nullopt,
    .header_imports = std::nullopt,
};

}  // namespace zelvane::languages::python
