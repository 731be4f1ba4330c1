// Ruby's row of the front-end table.
#include "lang/front_parts.h"
#include "languages/ruby/front/entry_points.h"
#include "languages/ruby/front/front_end.h"

namespace zelvane::languages::ruby {
namespace {

// Where the language writes the literals a function compares against.
const lang::LiteralSyntax kLiteralSyntax = {
    .functions = {"method", "singleton_method", "lambda"},
    .strings = {"string", "bare_string"},
    .string_parts = {"string_content"},
    .numbers = {"integer", "float"},
    .binaries = {"binary"},
    .cases = {"when", "in_clause"},
    .case_fields = {"pattern"},
    .calls = {"call"},
    .arguments = {"argument_list"},
    .through = {"array", "string_array", "parenthesized_statements", "pattern",
                "alternative_pattern"},
    .unaries = {"unary"},
    .regexes = {"regex"},
    .bindings = {"assignment"},
    .char_set_calls = {"tr", "tr!", "tr_s", "tr_s!", "delete", "delete!", "count", "squeeze",
                       "squeeze!"},
};

}  // namespace

const lang::FrontRow kFrontRow = lang::front_row_from({
    .classify_import = lang::import_kind_by<lang::ruby_import_kind>,
    .file =
        lang::kTreeReaders<syntax::Grammar::Ruby, lang::ruby_scan_file, lang::ruby_list_functions>,
    .list_sources = lang::ruby_list_sources,
    .entry_points = lang::gemspec_executables,
    .literals = lang::kLiteralsIn<kLiteralSyntax>,
});

}  // namespace zelvane::languages::ruby
