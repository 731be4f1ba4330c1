// TypeScript/JavaScript's row of the profiler table.
#include "languages/ts/profile/node_profile.h"
#include "profile/profile_row.h"

namespace zelvane::languages::ts {

const profile::ProfileRow kProfileRow = {
    .refusal = profile::has_profiler,
    .run = profile::profile_node,
};

}  // namespace zelvane::languages::ts
