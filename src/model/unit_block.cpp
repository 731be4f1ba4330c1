/*
 * Finds and strips what one unit has put into a source text: a block of whole lines and the inline
 * spans inside declarations. The block's position is found line by line and drives its removal,
 * which also settles what happens to an added final newline. Spans are then cut from what remains.
 */
#include "model/unit_block.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/text.h"

namespace zelvane::model {

std::optional<BlockSpan> locate_unit_block(std::string_view text, std::string_view crate_name) {
  // The words after the crate name here, and the end pattern having to close its line, keep crate
  // foo from matching the markers of foo_bar.
  const std::string begin_pattern = fmt::format("{} {} is on.", kBeginMarker, crate_name);
  const std::string end_pattern = fmt::format("{} {}", kEndMarker, crate_name);
  std::optional<BlockSpan> span;
  size_t line_start = 0;
  while (true) {
    const size_t newline = text.find('\n', line_start);
    const bool last = newline == std::string_view::npos;
    const std::string_view line =
        text.substr(line_start, last ? std::string_view::npos : newline - line_start);
    if (!span) {
      if (line.find(begin_pattern) != std::string_view::npos) {
        // The carriage return is dropped first, or the newline mark would go unseen in a CRLF
        // text.
        const std::string_view bare = line.ends_with('\r') ? line.substr(0, line.size() - 1) : line;
        // A byte order mark in front of the first line belongs to the file, not to the block.
        const size_t start =
            line_start == 0 && line.starts_with("\xEF\xBB\xBF") ? size_t{3} : line_start;
        span = BlockSpan{start, 0, bare.ends_with(kNewlineMark)};
      }
    } else if (trim_end(line).ends_with(end_pattern)) {
      span->end = last ? text.size() : newline + 1;
      return span;
    }
    // A begin line with no end line after it counts as no block, so a half block is never cut.
    if (last) return std::nullopt;
    line_start = newline + 1;
  }
}

std::string inline_span(std::string_view crate_name, std::string_view text) {
  return fmt::format("/*>zelvane:{0}*/{1}/*<zelvane:{0}*/", crate_name, text);
}

std::string remove_inline_spans(std::string_view text, std::string_view crate_name) {
  const std::string open = fmt::format("/*>zelvane:{}*/", crate_name);
  const std::string close = fmt::format("/*<zelvane:{}*/", crate_name);
  std::string out;
  std::size_t at = 0;
  for (std::size_t start = text.find(open); start != std::string_view::npos;
       start = text.find(open, at)) {
    const std::size_t end = text.find(close, start + open.size());
    // An opener without its closer ends the search; the final append keeps it and the text after
    // it.
    if (end == std::string_view::npos) break;
    out.append(text.substr(at, start - at));
    at = end + close.size();
  }
  out.append(text.substr(at));
  return out;
}

namespace {

// `text` without the first block of `crate_name`, its inline spans left.
std::optional<std::string> remove_block_lines(std::string_view text, std::string_view crate_name) {
  const std::optional<BlockSpan> span = locate_unit_block(text, crate_name);
  if (!span) return std::nullopt;
  const std::string_view before = text.substr(0, span->start);
  const std::string_view after = text.substr(span->end);
  // For a block at the end of the text the added newline goes too: x, newline, block becomes x
  // again.
  if (span->newline_added && span->end == text.size() && span->start > 0) {
    // The line end `enable` added, which is the one its block's lines end with.
    const size_t begin_end = text.find('\n', span->start);
    const bool crlf = begin_end != std::string_view::npos && begin_end > span->start &&
                      text[begin_end - 1] == '\r' && before.ends_with("\r\n");
    const size_t added = crlf ? 2 : 1;
    return std::string(before.substr(0, before.size() - std::min(added, before.size())));
  }
  if (span->newline_added) {
    // A block appended after this one now ends the file: the mark passes to it.
    const size_t newline = after.find('\n');
    std::string_view first = after.substr(0, newline);
    const bool cr = first.ends_with('\r');
    if (cr) first.remove_suffix(1);
    // With blocks A and B appended to x, removing A moves the mark to B's begin line, so removing
    // B later still drops the newline after x.
    if (first.find(kBeginMarker) != std::string_view::npos && !first.ends_with(kNewlineMark)) {
      std::string out(before);
      out += first;
      out += kNewlineMark;
      if (cr) out += '\r';
      if (newline != std::string_view::npos) out += after.substr(newline);
      return out;
    }
  }
  std::string out(before);
  out += after;
  return out;
}

}  // namespace

std::optional<std::string> remove_unit_block(std::string_view text, std::string_view crate_name) {
  std::optional<std::string> without = remove_block_lines(text, crate_name);
  // Without a complete block the result is nothing, even if inline spans are present.
  if (!without) return std::nullopt;
  return remove_inline_spans(*without, crate_name);
}

}  // namespace zelvane::model
