// PHP's row of the front-end table.
#include <fmt/format.h>

#include "front_end/front_parts.h"
#include "languages/php/front/entry_points.h"
#include "languages/php/front/front_end.h"

namespace zelvane::languages::php {
namespace {

// The functions of the file, or why an abstract class's static methods are not bridged.
void list_exports(const front_end::ExportListing&, const front_end::ParsedFile& file,
                  const std::vector<model::ImportRef>&, front_end::UnitExports& exports) {
  // `nothing_to_bridge` is filled only when the list is empty: one listed function is enough to
  // skip the class check below.
  exports.functions = front_end::php_list_functions(file.path, file.tree);
  if (!exports.functions.empty()) return;
  // With neither functions nor such a class, the listing stays empty and carries no explanation.
  if (std::optional<std::string> abstract = front_end::php_abstract_static_class(file.tree)) {
    exports.nothing_to_bridge = fmt::format(
        "`{}` is abstract, so its static methods are not bridged: the wrapper that takes a "
        "class's place is a `final` class, which the classes extending `{}` could not extend. "
        "Move the static methods you want ported to a final class of their own.",
        *abstract, *abstract);
  }
}

// Where the language writes the literals a function compares against.
const front_end::LiteralSyntax kLiteralSyntax = {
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

// The readers are template arguments, so the choice of function is fixed at compile time.
// `php_scan_file` is overloaded, and the parameter type in `kTreeReaders` decides which overload
// is taken. Designated initialisers must follow the order in which `front_row_from`'s parameter
// type declares its fields, or the row does not compile. A `const` at namespace scope has internal
// linkage by default, so other files can use this row only through a header that declares it
// `extern`.
const front_end::FrontRow kFrontRow = front_end::front_row_from({
    .classify_import = front_end::import_kind_by<front_end::php_import_kind>,
    .file = front_end::kTreeReaders<syntax::Grammar::Php, front_end::php_scan_file,
                                    front_end::php_list_functions, list_exports>,
    .list_sources = front_end::php_list_sources,
    .entry_points = front_end::composer_bins_and_front_controller,
    .literals = front_end::kLiteralsIn<kLiteralSyntax>,
});

}  // namespace zelvane::languages::php
