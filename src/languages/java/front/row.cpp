// Java's row of the front-end table.
#include "lang/front_parts.h"
#include "languages/java/front/front_end.h"

namespace zelvane::languages::java {
namespace {

// Where the language writes the literals a function compares against.
const lang::LiteralSyntax kLiteralSyntax = {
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

const lang::FrontRow kFrontRow = lang::front_row_from({
    .classify_import = lang::import_kind_by<lang::java_import_kind>,
    .file =
        lang::kTreeReaders<syntax::Grammar::Java, lang::java_scan_file, lang::java_list_functions>,
    .list_sources = lang::java_list_sources,
    .literals = lang::kLiteralsIn<kLiteralSyntax>,
});

}  // namespace zelvane::languages::java
