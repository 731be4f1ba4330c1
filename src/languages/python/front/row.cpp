// Python's row of the front-end table.
#include <algorithm>

#include "base/error.h"
#include "front_end/front_parts.h"
#include "languages/python/front/front_end.h"
#include "paths/guarded_read.h"

namespace zelvane::languages::python {
namespace {

namespace fs = std::filesystem;

// What a scan knows of the project to classify its imports, built on its first import.
struct ImportState : front_end::LanguageState {
  // Filled once, when a scan classifies its first import, and read as const from then on, so later
  // imports skip the cost of building it from the scope's files and sources.
  front_end::PythonImportContext context;
};

// The caller owns `state` and passes it in for each import; null means nothing has been built yet.
// A non-null state must be one made here, because the cast below is unchecked and would read
// another language's state as the wrong type.
model::ImportKind classify_import(std::string_view importer, std::string_view specifier,
                                  const front_end::ImportScope& scope,
                                  std::unique_ptr<front_end::LanguageState>& state) {
  if (!state) {
    auto made = std::make_unique<ImportState>();
    // The first call's scope fixes the context for good, so a state must not be carried over to a
    // scope with other files.
    made->context = front_end::python_import_context(scope.files, scope.sources);
    // Stored only once the context is filled: if building it throws, `state` stays null and the
    // next call starts afresh.
    state = std::move(made);
  }
  return front_end::python_import_kind(importer, specifier, scope.files,
                                       static_cast<const ImportState&>(*state).context);
}

// Works from the tree the caller has already parsed, so the text is not parsed again. The listing
// and the imports have no part in the result.
void list_exports(const front_end::ExportListing&, const front_end::ParsedFile& file,
                  const std::vector<model::ImportRef>&, front_end::UnitExports& exports) {
  std::tie(exports.functions, exports.classes) =
      front_end::python_list_functions(file.path, file.tree);
}

// Same result as above for a caller that has only text and no tree. The project types are ignored.
std::pair<std::vector<model::ExportedFn>, std::vector<model::ExportedClass>> list_functions(
    std::string_view path, std::string_view text, const front_end::ProjectTypes&) {
  return front_end::python_list_functions(path, text);
}

void mark_state_reads(const fs::path& root, std::string_view path,
                      std::vector<model::ExportedFn>& functions) {
  front_end::python_mark_classed_returns(root, path, functions);
}

// Where the language writes the literals a function compares against.
const front_end::LiteralSyntax kLiteralSyntax = {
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

// The dataclasses of a Python export's file, then of the other ".py" files of its folder.
std::vector<model::TypeDecl> input_declarations(const fs::path& root, std::string_view file) {
  const fs::path file_path = root / fs::path(file);
  // The export's own file goes in first and stays out of the sort below: for `b.py` beside `c.py`
  // and `a.py`, the order is `b.py`, `a.py`, `c.py`.
  std::vector<fs::path> files = {file_path};
  std::vector<fs::path> siblings;
  std::error_code error;
  // The error-code forms keep a missing or unreadable folder from throwing; the loop then ends
  // with what it has gathered so far. Subfolders are not entered.
  for (fs::directory_iterator it(file_path.parent_path(), error), end; !error && it != end;
       it.increment(error)) {
    const fs::path& entry = it->path();
    // Without the second test the export's file would be read twice and its dataclasses listed
    // twice.
    if (entry.extension() == ".py" && entry != file_path) siblings.push_back(entry);
  }
  // Directory order is unspecified, so the sort is what makes the result the same from run to run.
  std::sort(siblings.begin(), siblings.end());
  files.insert(files.end(), siblings.begin(), siblings.end());

  std::vector<model::TypeDecl> declarations;
  for (const fs::path& path : files) {
    std::optional<std::string> text = paths::read_regular_file(path, paths::FinalLink::Follow);
    if (!text) continue;
    // An `Error` from one file is swallowed so that the remaining files still count; exceptions of
    // other types reach the caller.
    try {
      for (front_end::DataclassEntry& entry : front_end::python_dataclass_types(*text)) {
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

// The functions above have internal linkage, so other code reaches them through this row.
// Designated initialisers must keep the order in which the fields are declared.
const front_end::FrontRow kFrontRow = front_end::front_row_from({
    .classify_import = classify_import,
    .file = {.grammar = front_end::one_grammar<syntax::Grammar::Python>,
             .scan = front_end::scan_of_tree<front_end::python_scan_file>,
             .list_exports = list_exports,
             .list_functions = list_functions},
    .mark_state_reads = mark_state_reads,
    .list_sources = front_end::python_list_sources,
    .literals = front_end::kLiteralsIn<kLiteralSyntax>,
    .helper_imports = front_end::python_helper_imports,
    .declared_owner = front_end::python_declared_owner,
    .input_declarations = input_declarations,
});

}  // namespace zelvane::languages::python
