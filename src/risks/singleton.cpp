/*
 * Recognises singleton access from the spelling of dotted names alone, and reports the first hit
 * in list order.
 */
#include "risks/singleton.h"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "effects/blank.h"

namespace zelvane::risks {

bool is_singleton_accessor(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return name == "getInstance";
  std::string_view last = name.substr(dot + 1);
  if (last != "getInstance" && last != "instance") return false;
  std::string_view owner = name.substr(0, dot);
  // Only the segment right before the accessor is judged: app.Registry.instance counts, while
  // Registry.app.instance does not, because app starts with a small letter.
  std::size_t owner_dot = owner.rfind('.');
  if (owner_dot != std::string_view::npos) owner = owner.substr(owner_dot + 1);
  return !owner.empty() && u_isUUppercase(static_cast<UChar32>(effects::char_at(owner, 0)));
}

std::optional<std::string> find_singleton_access(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (is_singleton_accessor(name)) return fmt::format("reads app state (`{}`)", name);
  }
  return std::nullopt;
}

}  // namespace zelvane::risks
