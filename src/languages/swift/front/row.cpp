// Swift's row of the front-end table.
#include "front_end/front_parts.h"
#include "languages/swift/front/front_end.h"

namespace zelvane::languages::swift {

// The file readers are built from templates fixed to the Swift grammar, while source listing is a
// plain function, since it works on folders rather than on a parsed tree.
const front_end::FrontRow kFrontRow = front_end::front_row_from({
    .classify_import = front_end::import_kind_by<front_end::swift_import_kind>,
    .file = front_end::kTreeReaders<syntax::Grammar::Swift, front_end::swift_scan_file,
                                    front_end::swift_list_functions>,
    .list_sources = front_end::swift_list_sources,
});

}  // namespace zelvane::languages::swift
