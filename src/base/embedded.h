// Template files embedded into the program at build time (see cmake/embed.cmake), looked up by
// their generated ids, and the one way to fill their placeholders.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/template_ids.h"

namespace zelvane {

struct EmbeddedFile {
  std::string_view path;  // relative to src/, e.g. "crates/templates/crates.tsv"
  std::string_view text;
};

/// Every embedded file, sorted by path; the file of `Template` id `t` is at index `size_t(t)`.
std::span<const EmbeddedFile> embedded_files();

/// The text of the template `id`, which has no placeholders; one that has throws
/// std::logic_error (fill it with `fill_template`).
std::string_view template_text(Template id);

/// The path of the template `id`, relative to src/.
std::string_view template_path(Template id);

/// The form of a placeholder in a template's text: "{{zelvane:" name "}}", where a name is made
/// of lower-case letters, digits and '_'.
inline constexpr std::string_view kPlaceholderOpen = "{{zelvane:";
inline constexpr std::string_view kPlaceholderClose = "}}";

/// One placeholder name (without the braces) and the text that takes its place.
using TemplateValue = std::pair<std::string_view, std::string_view>;

/// The text of template `id` with every placeholder replaced by its value; values are inserted
/// as they are, never searched for placeholders themselves. Throws std::logic_error naming the
/// template and the placeholder when a placeholder of the template has no value, when a value
/// names a placeholder that does not occur in it, or when a name is given twice.
std::string fill_template(Template id, std::span<const TemplateValue> values);
std::string fill_template(Template id, std::initializer_list<TemplateValue> values);

/// The names of the placeholders in `text`, in order of first occurrence, each once.
std::vector<std::string> template_placeholders(std::string_view text);

}  // namespace zelvane
