// PowerShell's row of the front-end table.
#include "front_end/front_parts.h"
#include "languages/powershell/front/front_end.h"

namespace zelvane::languages::powershell {

// Connects PowerShell to the shared front-end table: import classification, the risk scan and
// function listing as readers of one syntax tree grammar, and the listing of project sources.
const front_end::FrontRow kFrontRow = front_end::front_row_from({
    .classify_import = front_end::import_kind_by<front_end::powershell_import_kind>,
    .file = front_end::kTreeReaders<syntax::Grammar::PowerShell, front_end::powershell_scan_file,
                                    front_end::powershell_list_functions>,
    .list_sources = front_end::powershell_list_sources,
});

}  // namespace zelvane::languages::powershell
