// Java's row of the front-end table.
#include "front_end/front_parts.h"
#include "languages/java/front/front_end.h"

namespace zelvane::languages::java {
namespace {

// Where the language writes the literals a function compares against.
const front_end::LiteralSyntax kLiteralSyntax = {
    .functions = {"method_declaration", "constructor_declaration", "lambda_expression"},
    .strings = {"string_literal"},
    .string_parts = {"string_fragment", "multiline_string_fragment"},
    .numbers = {"decimal_integer_literal", "hex_integer_literal", "octal_integer_literal",
                "binary_integer_literal", "decimal_floating_point_literal"},
    .binaries = {"binary_expression"},
    .cases = {"switch_label"},
    .calls = {"method_invocation"},
    .arguments = {"argument_list"},
    .through = {"parenthesized_expression", "array_initializer", "array_creation_expression"},
    .unaries = {"unary_expression"},
    .chars = {"character_literal"},
    .bindings = {"variable_declarator"},
};

}  // namespace

const front_end::FrontRow kFrontRow = front_end::front_row_from({
    .classify_import = front_end::import_kind_by<front_end::java_import_kind>,
    .file = front_end::kTreeReaders<syntax::Grammar::Java, front_end::java_scan_file,
                                    front_end::java_list_functions>,
    .list_sources = front_end::java_list_sources,
    .literals = front_end::kLiteralsIn<kLiteralSyntax>,
});

}  // namespace zelvane::languages::java
