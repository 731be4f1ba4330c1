/*
 * Puts the caller's `in_place` text first, then points the named language to the shadow command
 * and its three modes.
 */
#include "languages/java/switching/refusal.h"

#include <fmt/format.h>

namespace zelvane::switching {

std::string jvm_enable_refusal(std::string_view in_place, std::string_view language) {
  return fmt::format(
      "{}; for {} use the shadow classes (`zelvane shadow`), called in place of the "
      "originals, and -Dzelvane.mode=old|shadow|new",
      in_place, language);
}

}  // namespace zelvane::switching
