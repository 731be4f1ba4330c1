// PowerShell's row of the front-end table.
#include "lang/front_parts.h"
#include "languages/powershell/front/front_end.h"

namespace zelvane::languages::powershell {

const lang::FrontRow kFrontRow = lang::front_row_from({
    .classify_import = lang::import_kind_by<lang::powershell_import_kind>,
    .file = lang::kTreeReaders<syntax::Grammar::PowerShell, lang::powershell_scan_file,
                               lang::powershell_list_functions>,
    .list_sources = lang::powershell_list_sources,
});

}  // namespace zelvane::languages::powershell
