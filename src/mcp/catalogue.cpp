#include "mcp/catalogue.h"

namespace zelvane::mcp {

json::Array tools_list() {
  return {};
}

}  // namespace zelvane::mcp
