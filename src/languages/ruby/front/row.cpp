// Ruby's row of the front-end table.
#include "front_end/front_parts.h"
#include "languages/ruby/front/entry_points.h"
#include "languages/ruby/front/front_end.h"

namespace zelvane::languages::ruby {
namespace {

// Where the language writes the literals a function compares against.
const front_end::LiteralSyntax kLiteralSyntax = {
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

// The designated initialisers must stay in the order in which the fields are declared, or the row
// does not compile. `ruby_scan_file` has two overloads, one for text and one for a parsed tree,
// and the parameter type of `kTreeReaders` picks between them, so changing either signature can
// break this row. The literal node kinds above are names from the Ruby grammar and have to follow
// it when it changes.
const front_end::FrontRow kFrontRow = front_end::front_row_from({
    .classify_import = front_end::import_kind_by<front_end::ruby_import_kind>,
    .file = front_end::kTreeReaders<syntax::Grammar::Ruby, front_end::ruby_scan_file,
                                    front_end::ruby_list_functions>,
    .list_sources = front_end::ruby_list_sources,
    .entry_points = front_end::gemspec_executables,
    .literals = front_end::kLiteralsIn<kLiteralSyntax>,
});

}  // namespace zelvane::languages::ruby
