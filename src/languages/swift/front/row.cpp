// Swift's row of the front-end table.
#include "lang/front_parts.h"
#include "languages/swift/front/front_end.h"

namespace zelvane::languages::swift {

const lang::FrontRow kFrontRow = lang::front_row_from({
    .classify_import = lang::import_kind_by<lang::swift_import_kind>,
    .file = lang::kTreeReaders<syntax::Grammar::Swift, lang::swift_scan_file,
                               lang::swift_list_functions>,
    .list_sources = lang::swift_list_sources,
});

}  // namespace zelvane::languages::swift
