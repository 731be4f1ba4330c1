// Placeholder until the tool catalogue lands: the `tools` array of `tools/list`.
#pragma once

#include "json/value.h"

namespace zelvane::mcp {

/// Every tool entry of `tools/list`, with its title and annotations merged in.
json::Array tools_list();

}  // namespace zelvane::mcp
