// Java's row of the front-end table.
#include <cstdint>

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
    .member_accesses = {"field_access"},
    // The bounds the JDK names, which a parser or a range check compares against.
    .named_numbers =
        {
            {"Integer.MAX_VALUE", 2147483647},
            {"Integer.MIN_VALUE", -2147483647 - 1},
            {"Long.MAX_VALUE", INT64_MAX},
            {"Long.MIN_VALUE", INT64_MIN},
            {"Short.MAX_VALUE", 32767},
            {"Short.MIN_VALUE", -32768},
            {"Byte.MAX_VALUE", 127},
            {"Byte.MIN_VALUE", -128},
            {"Character.MAX_VALUE", 0xFFFF},
            {"Character.MIN_RADIX", 2},
            {"Character.MAX_RADIX", 36},
            {"Character.MIN_SUPPLEMENTARY_CODE_POINT", 0x10000},
            {"Character.MAX_CODE_POINT", 0x10FFFF},
        },
};

}  // namespace

// The members are designated initializers, so they must keep the order in which the struct
// declares them. `java_scan_file` and `java_list_functions` each have two overloads, one for a
// parsed tree and one for source text; the template parameter they are passed to selects between
// them, so changing a signature in the header can break this row. `kLiteralSyntax` is also a
// template argument, which means it cannot become a local or a value chosen at run time. Discovery
// and import classification are plain functions that need no syntax tree, unlike the two readers
// tied to the Java grammar.
const front_end::FrontRow kFrontRow = front_end::front_row_from({
    .classify_import = front_end::import_kind_by<front_end::java_import_kind>,
    .file = front_end::kTreeReaders<syntax::Grammar::Java, front_end::java_scan_file,
                                    front_end::java_list_functions>,
    .list_sources = front_end::java_list_sources,
    .literals = front_end::kLiteralsIn<kLiteralSyntax>,
});

}  // namespace zelvane::languages::java
