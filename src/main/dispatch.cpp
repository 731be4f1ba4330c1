#include "main/dispatch.h"

#include "base/error.h"

namespace zelvane {

int run(std::span<const std::string> args) {
  (void)args;
  bail("no command is available in this build; `zelvane --version --json` is");
}

}  // namespace zelvane
