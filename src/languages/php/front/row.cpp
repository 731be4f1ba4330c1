// PHP's row of the front-end table.
#include <fmt/format.h>

#include "lang/front_parts.h"
#include "languages/php/front/entry_points.h"
#include "languages/php/front/front_end.h"

namespace zelvane::languages::php {
namespace {

// The functions of the file, or why an abstract class's static methods are not bridged.
void list_exports(const lang::ExportListing&, const lang::ParsedFile& file,
                  const std::vector<model::ImportRef>&, lang::UnitExports& exports) {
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

}  // namespace

const lang::FrontRow kFrontRow = lang::front_row_from({
    .classify_import = lang::import_kind_by<lang::php_import_kind>,
    .file = lang::kTreeReaders<syntax::Grammar::Php, lang::php_scan_file, lang::php_list_functions,
                               list_exports>,
    .list_sources = lang::php_list_sources,
    .entry_points = lang::composer_bins_and_front_controller,
    .literals = lang::kLiteralsIn<kLiteralSyntax>,
});

}  // namespace zelvane::languages::php
