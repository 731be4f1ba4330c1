// TEMPORARY stand-in until the runtime check arrives; removed once it does.
#include "gate/pending_source_checks.h"

namespace zelvane::gate {

Check check_runtime(const std::filesystem::path&, const model::Manifest&) {
  return {.name = "runtime", .passed = true, .detail = "not checked in this build yet"};
}

}  // namespace zelvane::gate
