#include "profile/loops.h"

namespace zelvane::profile {

std::optional<std::string> find_batch_param(const std::filesystem::path&, const Caller&,
                                            std::string_view, const std::vector<std::string>&) {
  return std::nullopt;
}

}  // namespace zelvane::profile
