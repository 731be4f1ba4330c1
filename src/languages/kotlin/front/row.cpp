// Kotlin's row of the front-end table.
#include "lang/front_parts.h"
#include "languages/kotlin/front/front_end.h"

namespace zelvane::languages::kotlin {
namespace {

// Where the language writes the literals a function compares against.
const lang::LiteralSyntax kLiteralSyntax = {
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
};

}  // namespace

const lang::FrontRow kFrontRow = lang::front_row_from({
    .classify_import = lang::import_kind_by<lang::kotlin_import_kind>,
    .file = lang::kTreeReaders<syntax::Grammar::Kotlin, lang::kotlin_scan_file,
                               lang::kotlin_list_functions>,
    .list_sources = lang::kotlin_list_sources,
    .literals = lang::kLiteralsIn<kLiteralSyntax>,
});

}  // namespace zelvane::languages::kotlin
