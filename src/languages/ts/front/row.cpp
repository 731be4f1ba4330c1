// TypeScript/JavaScript's row of the front-end table.
#include <algorithm>

#include "front_end/common/compared_literals.h"
#include "front_end/common/unit_walk.h"
#include "front_end/front_parts.h"
#include "languages/ts/front/classes.h"
#include "languages/ts/front/exports.h"
#include "languages/ts/front/helper_imports.h"
#include "languages/ts/front/import_targets.h"
#include "languages/ts/front/scan.h"
#include "languages/ts/front/sfc.h"
#include "languages/ts/front/sources.h"
#include "languages/ts/front/type_reader.h"
#include "languages/ts/front/unit_exports.h"
#include "languages/ts/front/unit_file.h"

namespace zelvane::languages::ts {
namespace {

namespace fs = std::filesystem;
namespace front = zelvane::ts;
using front_end::ExportListing;
using front_end::ParsedFile;
using front_end::ProjectTypes;
using front_end::UnitExports;

syntax::Grammar grammar(std::string_view path) {
  return front::ts_grammar(path);
}

// A component's script blocks are parsed as TypeScript.
void prepare_text(std::string_view path, std::string& text, bool& verbatim) {
  if (!front::is_component_file(path)) return;
  text = front::extract_sfc_script(path, text);
  verbatim = false;
}

model::FileRisks scan(const syntax::SyntaxTree& tree, std::string_view path) {
  return front::scan_ts_tree(tree, path);
}

constexpr std::string_view kModuleIsAFunction =
    "Its only export is the module itself, a function (`module.exports = function ...`): the "
    "bridge carries named exports only, so this unit has nothing to bridge. Export the function "
    "by name as well to port it, an API addition.";

// The unit walks look bare imports up among the workspace packages the listing found.
void start_listing(ExportListing& listing, const model::ProjectSources& sources) {
  listing.ts_modules.packages = front::workspace_package_dirs(sources.packages);
}

void list_exports(const ExportListing& listing, const ParsedFile& file,
                  const std::vector<model::ImportRef>& imports, UnitExports& exports) {
  static const front::PackageDirs kNoPackages;
  const front::PackageDirs& packages =
      listing.ts_modules.packages ? *listing.ts_modules.packages : kNoPackages;
  exports.ts_module = front::read_ts_module(
      listing.root, file.path, file.tree, imports,
      [&]() -> const front::PackageDirs& { return packages; }, *listing.ts_modules.folders);
  exports.ts_module_whole = file.verbatim;
  exports.functions = front::read_ts_module_exports(listing.root, file.path, file.tree,
                                                    listing.ts_modules.folders.get());
  exports.classes = front::read_ts_unit_exports(file.path, file.tree);
  if (exports.functions.empty() && exports.classes.empty() &&
      front::exports_the_module_as_a_function(file.tree))
    exports.nothing_to_bridge = std::string(kModuleIsAFunction);
}

// A file's exports need the unit walk, which reads the whole listing.
std::pair<std::vector<model::ExportedFn>, std::vector<model::ExportedClass>> list_functions(
    std::string_view, std::string_view, const ProjectTypes&) {
  return {};
}

// Where the language writes the literals a function compares against.
const front_end::LiteralSyntax kLiteralSyntax = {
    .functions = {"function_declaration", "function_expression", "arrow_function",
                  "method_definition", "generator_function_declaration", "generator_function"},
    .strings = {"string"},
    .string_parts = {"string_fragment"},
    .numbers = {"number"},
    .binaries = {"binary_expression"},
    .cases = {"switch_case"},
    .case_fields = {"value"},
    .calls = {"call_expression"},
    .arguments = {"arguments"},
    .through = {"array", "parenthesized_expression", "member_expression", "new_expression",
                "as_expression", "satisfies_expression", "non_null_expression"},
    .unaries = {"unary_expression"},
    .regexes = {"regex"},
    .bindings = {"variable_declarator"},
};

// The literals a function compares against, with -0 beside a 0: `===` holds for both, so a
// function that tells them apart (`1 / x`, `Object.is`) answers otherwise only for -0, which
// values drawn from an untyped parameter never are.
std::vector<json::Value> compared_literals(const syntax::SyntaxTree& tree, std::uint32_t line) {
  std::vector<json::Value> literals = front_end::compared_literals_in<kLiteralSyntax>(tree, line);
  const bool zero = std::any_of(literals.begin(), literals.end(), [](const json::Value& v) {
    return v.is_number() && v.as_f64() == 0.0;
  });
  if (zero && literals.size() < front_end::kComparedLiteralsCap)
    literals.push_back(json::Object{{"$num", "-0"}});
  return literals;
}

// A minified script parses several times slower than plain source of its size (lodash's about
// five times); of two to five, counting it at three times its bytes ended the parse soonest.
constexpr std::uint64_t kMinifiedCost = 3;

std::uint64_t parse_cost(std::string_view path, std::uint64_t bytes) {
  const std::string_view name = path.substr(path.rfind('/') + 1);
  for (std::string_view minified : {".min.js", ".min.mjs", ".min.cjs"}) {
    if (name.size() > minified.size() && name.ends_with(minified)) return bytes * kMinifiedCost;
  }
  return bytes;
}

// A file's own exports, without the unit walk.
std::pair<std::vector<model::ExportedFn>, std::vector<model::ExportedClass>> own_exports(
    std::string_view path, std::string_view text) {
  std::vector<model::ExportedFn> functions = front::read_ts_exports(path, text, false);
  return {std::move(functions), front::read_ts_unit_exports(path, text)};
}

// A file's exports as its module, with what it re-exports, without the unit's declarations.
std::pair<std::vector<model::ExportedFn>, std::vector<model::ExportedClass>> module_exports(
    const fs::path& root, std::string_view path, std::string_view text) {
  std::vector<model::ExportedFn> functions = front::ts_unit_exports(root, path, text, {});
  return {std::move(functions), front::read_ts_unit_exports(path, text)};
}

// What the unit walk reads of a module.
std::vector<model::ImportRef> module_imports(const syntax::SyntaxTree& tree) {
  return front::scan_ts_tree(tree).imports;
}

std::vector<model::TypeDecl> type_declarations(const syntax::SyntaxTree& tree) {
  return front::read_ts_type_declarations(tree);
}

// What the file decodes from its inputs, a component's script blocks read as TypeScript.
std::vector<model::DecodedInput> decoded_inputs(std::string_view path, std::string_view text) {
  return front::scan_ts_file(path, front::extract_sfc_script(path, text)).decoded_inputs;
}

void apply_declarations(std::vector<model::ExportedFn>& functions,
                        std::span<const model::TypeDecl> declarations) {
  front::apply_unit_declarations(functions, declarations);
}

}  // namespace

const front_end::FrontRow kFrontRow = front_end::front_row_from({
    .classify_import = front::classify_ts_import,
    .file = {.grammar = grammar,
             .prepare_text = prepare_text,
             .scan = scan,
             .list_exports = list_exports,
             .list_functions = list_functions},
    .start_listing = start_listing,
    .list_sources = front::list_ts_sources,
    .literals = {.compared_literals = compared_literals,
                 .body_literals = front_end::body_literals_in<kLiteralSyntax>},
    .helper_imports = front::ts_helper_imports,
    .parse_cost = parse_cost,
    .own_exports = own_exports,
    .module_exports = module_exports,
    .read_type_text = front::read_ts_type_text,
    .module_imports = module_imports,
    .type_declarations = type_declarations,
    .decoded_inputs = decoded_inputs,
    .apply_declarations = apply_declarations,
    .bridged_file = front::read_ts_unit_file,
});

}  // namespace zelvane::languages::ts
