/*
 * Turns positions and groups of differences into single-line texts. The functions build on one
 * another: where joins channel and path, at_where_text adds the kind, format_position appends the
 * optional fields that are set, and format_at_location falls back to format_position when there is
 * no context to quote.
 */
#include "diffing/mismatch_texts.h"

#include <fmt/format.h>

#include "base/text.h"

namespace zelvane::diffing {
namespace {

// The channel, and the path after a space when there is one.
std::string where(const std::string& channel, const std::optional<std::string>& path) {
  if (!path) return channel;
  return fmt::format("{} {}", channel, *path);
}

}  // namespace

std::string at_where_text(const At& at) {
  return fmt::format("{} ({})", where(at.channel, at.path), at.kind);
}

std::string format_position(const At& at) {
  std::string out = at_where_text(at);
  if (at.line) out += fmt::format(", line {}", *at.line);
  if (at.column) out += fmt::format(", column {}", *at.column);
  if (at.offset) out += fmt::format(", char {}", at.offset->char_);
  // Equal types are left out, so number against number adds nothing here.
  if (at.expected_type && at.actual_type && *at.expected_type != *at.actual_type)
    out += fmt::format(", expected {}, got {}", *at.expected_type, *at.actual_type);
  if (at.expected_len && at.actual_len)
    out += fmt::format(", length {} expected, {} got", *at.expected_len, *at.actual_len);
  return out;
}

std::string format_at_location(const At& at) {
  if (!at.context) return "at " + format_position(at);
  const Context& context = *at.context;
  if (at.offset) {
    // On the first line of a string inside a value the character offset alone places it.
    std::string line_part;
    if (at.line && at.column && (!at.path || *at.line > 1))
      line_part = fmt::format(", line {}, column {}", *at.line, *at.column);
    // The windows are cut from raw text and may hold quotes or line feeds, hence the quoting; the
    // contexts without an offset below are printed as they are.
    return fmt::format("at {}{}, char {}: expected {}, got {}", where(at.channel, at.path),
                       line_part, at.offset->char_, debug_quote(context.expected),
                       debug_quote(context.actual));
  }
  return fmt::format("at {} ({}): expected {}, got {}", where(at.channel, at.path), at.kind,
                     context.expected, context.actual);
}

std::string format_group_where(const model::Group& group) {
  const std::string place = fmt::format("{} ({})", where(group.channel, group.path), group.kind);
  if (!group.fn) return place;
  return fmt::format("{}: {}", *group.fn, place);
}

}  // namespace zelvane::diffing
