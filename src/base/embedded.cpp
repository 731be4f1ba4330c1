/*
 * Serves embedded template texts and replaces their named placeholders in a single pass. Reading
 * and filling are kept apart: a text that contains a placeholder opening can't be read raw, and
 * filling demands that the values and the placeholders match exactly. Each mismatch throws
 * std::logic_error, so no partly filled text is returned.
 */
#include "base/embedded.h"

#include <algorithm>
#include <stdexcept>

namespace zelvane {
namespace {

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

/// The name of the placeholder whose opening starts at `at` in `text` and the offset just past
/// its closing; throws when the opening is not followed by a name and the closing.
std::pair<std::string_view, size_t> placeholder_at(std::string_view text, size_t at,
                                                   std::string_view where) {
  const size_t start = at + kPlaceholderOpen.size();
  size_t end = start;
  while (end < text.size() && is_name_char(text[end]))
    ++end;
  // An empty name is malformed too. At the end of the text substr gives an empty view rather than
  // throwing, so a cut-off placeholder also lands here.
  if (end == start || text.substr(end, kPlaceholderClose.size()) != kPlaceholderClose) {
    throw std::logic_error(
        "template " + std::string(where) + " has a malformed placeholder at byte " +
        std::to_string(at) + ": " +
        std::string(text.substr(at, std::min<size_t>(end - at + kPlaceholderClose.size(), 40))));
  }
  return {text.substr(start, end - start), end + kPlaceholderClose.size()};
}

}  // namespace

std::string_view template_text(Template id) {
  // The enumerator's value is the index into the table, so both must keep the same order.
  const EmbeddedFile& file = embedded_files()[static_cast<size_t>(id)];
  if (file.text.find(kPlaceholderOpen) != std::string_view::npos) {
    throw std::logic_error("template " + std::string(file.path) +
                           " has placeholders: fill it instead of reading it");
  }
  return file.text;
}

std::string_view template_path(Template id) {
  return embedded_files()[static_cast<size_t>(id)].path;
}

std::vector<std::string> template_placeholders(std::string_view text) {
  std::vector<std::string> names;
  for (size_t at = text.find(kPlaceholderOpen); at != std::string_view::npos;) {
    const auto [name, next] = placeholder_at(text, at, "text");
    // Names come out in order of first occurrence, each once.
    if (std::find(names.begin(), names.end(), name) == names.end()) names.emplace_back(name);
    at = text.find(kPlaceholderOpen, next);
  }
  return names;
}

std::string fill_template(Template id, std::span<const TemplateValue> values) {
  const std::string_view path = template_path(id);
  const std::string_view text = embedded_files()[static_cast<size_t>(id)].text;
  for (size_t i = 0; i < values.size(); ++i) {
    // The lookup below stops at the first match, so a second value of the same name would never be
    // used.
    for (size_t j = 0; j < i; ++j) {
      if (values[i].first == values[j].first) {
        throw std::logic_error("template " + std::string(path) + ": the placeholder " +
                               std::string(values[i].first) + " is given twice");
      }
    }
  }
  std::vector<bool> used(values.size(), false);
  std::string out;
  out.reserve(text.size());
  size_t done = 0;
  // The search runs over the template and not over the output, so a placeholder opening inside a
  // value is copied as plain text.
  for (size_t at = text.find(kPlaceholderOpen); at != std::string_view::npos;
       at = text.find(kPlaceholderOpen, done)) {
    const auto [name, next] = placeholder_at(text, at, path);
    const auto it = std::find_if(values.begin(), values.end(),
                                 [&](const TemplateValue& v) { return v.first == name; });
    if (it == values.end()) {
      throw std::logic_error("template " + std::string(path) + ": the placeholder " +
                             std::string(name) + " is left unfilled");
    }
    // A placeholder may occur several times; each occurrence gets the same value.
    used[static_cast<size_t>(it - values.begin())] = true;
    // Copies the literal text since the last placeholder. With one at bytes 5 to 11, bytes 0 to 4
    // are copied, then the value, and done becomes 12.
    out.append(text.substr(done, at - done));
    out.append(it->second);
    done = next;
  }
  out.append(text.substr(done));
  for (size_t i = 0; i < values.size(); ++i) {
    if (!used[i]) {
      throw std::logic_error("template " + std::string(path) + ": the placeholder " +
                             std::string(values[i].first) + " does not occur in it");
    }
  }
  return out;
}

std::string fill_template(Template id, std::initializer_list<TemplateValue> values) {
  // The span only borrows the list's array, which outlives this call.
  return fill_template(id, std::span<const TemplateValue>(values.begin(), values.size()));
}

}  // namespace zelvane
