// Kotlin's row of the front-end table.
#include <cstdint>

#include "front_end/front_parts.h"
#include "languages/kotlin/front/front_end.h"

namespace zelvane::languages::kotlin {
namespace {

// Where the language writes the literals a function compares against.
const front_end::LiteralSyntax kLiteralSyntax = {
    .functions = {"function_declaration", "anonymous_function", "lambda_literal"},
    .strings = {"string_literal"},
    .string_parts = {"string_content"},
    .numbers = {"number_literal", "float_literal"},
    .binaries = {"binary_expression", "in_expression"},
    .cases = {"when_entry"},
    .case_fields = {"condition"},
    .calls = {"call_expression"},
    .arguments = {"value_arguments", "value_argument"},
    .through = {"parenthesized_expression", "collection_literal", "navigation_expression"},
    .unaries = {"unary_expression"},
    .chars = {"character_literal"},
    .arithmetic = {"multiplicative_expression"},
    .member_accesses = {"navigation_expression"},
    // The bounds the JDK names, which a parser or a range check compares against.
    .named_numbers =
        {
            {"Int.MAX_VALUE", 2147483647},
            {"Int.MIN_VALUE", -2147483647 - 1},
            {"Long.MAX_VALUE", INT64_MAX},
            {"Long.MIN_VALUE", INT64_MIN},
            {"Short.MAX_VALUE", 32767},
            {"Short.MIN_VALUE", -32768},
            {"Byte.MAX_VALUE", 127},
            {"Byte.MIN_VALUE", -128},
            {"Char.MIN_RADIX", 2},
            {"Char.MAX_RADIX", 36},
            {"Character.MIN_RADIX", 2},
            {"Character.MAX_RADIX", 36},
            {"Character.MIN_SUPPLEMENTARY_CODE_POINT", 0x10000},
            {"Character.MAX_CODE_POINT", 0x10FFFF},
        },
};

}  // namespace

// The designated initializers must stay in the order `FrontRowParts` or its equivalent declares
// its members, since C++20 rejects them out of order. `kotlin_scan_file` has two overloads, one
// taking text and one taking a parsed tree, and the parameter type inside `kTreeReaders` picks
// between them, so changing either signature can break this line. `kLiteralSyntax` is passed as a
// template argument, which is why it lives at namespace scope and cannot become a local variable
// filled in at run time. A namespace-scope `const` has internal linkage by default, so other files
// can link to this row only if an `extern` declaration comes first.
const front_end::FrontRow kFrontRow = front_end::front_row_from({
    .classify_import = front_end::import_kind_by<front_end::kotlin_import_kind>,
    .file = front_end::kTreeReaders<syntax::Grammar::Kotlin, front_end::kotlin_scan_file,
                                    front_end::kotlin_list_functions>,
    .list_sources = front_end::kotlin_list_sources,
    .literals = front_end::kLiteralsIn<kLiteralSyntax>,
});

}  // namespace zelvane::languages::kotlin
