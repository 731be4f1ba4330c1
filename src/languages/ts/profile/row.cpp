// TypeScript/JavaScript's row of the profiler table.
#include "languages/ts/profile/node_profile.h"
#include "languages/ts/profile/ts_child_calls.h"
#include "profile/profile_row.h"

namespace zelvane::languages::ts {

const profile::ProfileRow kProfileRow = {
    .refusal = profile::has_profiler,
    .run = profile::profile_node,
    .child_calls = profile::scan_ts_child_calls,
    .compiles_functions = false,
};

}  // namespace zelvane::languages::ts
