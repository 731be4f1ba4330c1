/*
 * Splits the decisions file into numbered records and prepares the text for one more. The parser
 * carries the rest: the next id is one above the highest number it finds, and the append check
 * parses the text before and after and compares the two. A caller reads the current text, picks
 * the id, composes the whole new text and runs the check on it before writing, as nothing here
 * writes to disk. Apart from the two readers and the clock, the functions work on the texts they
 * are given.
 */
#include "obligations/standing/adr.h"

#include <fmt/format.h>

#include <chrono>
#include <limits>

#include "base/error.h"
#include "base/regex.h"
#include "base/stamp.h"
#include "base/text.h"
#include "paths/guarded_read.h"

namespace zelvane::obligations::standing {
namespace {

constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();

struct Fence {
  char mark = 0;
  std::size_t length = 0;
  // A view into the scanned line, valid only as long as the text that was parsed.
  std::string_view info;
};

// A line of at most three leading spaces, then three or more backticks or tildes. A backtick
// fence whose info text holds a backtick is no fence.
std::optional<Fence> code_fence_at(std::string_view line) {
  std::size_t at = 0;
  // The count may reach 4 so that the next test can tell four spaces, which make no fence, from
  // the three that are allowed.
  while (at < line.size() && at < 4 && line[at] == ' ')
    ++at;
  if (at > 3 || at >= line.size()) return std::nullopt;
  const char mark = line[at];
  if (mark != '`' && mark != '~') return std::nullopt;
  std::size_t end = at;
  while (end < line.size() && line[end] == mark)
    ++end;
  if (end - at < 3) return std::nullopt;
  const std::string_view info = line.substr(end);
  if (mark == '`' && info.find('`') != std::string_view::npos) return std::nullopt;
  return Fence{mark, end - at, info};
}

const Regex& adr_heading() {
  // Group 2 holds the digits. The tail demands a colon, white space or the end of the line, so "##
  // ADR-12x" starts no record.
  static const Regex heading(R"(^## (ADR-(\d+))(?:[:\s]|$))");
  return heading;
}

std::uint64_t heading_number(std::string_view digits) {
  std::uint64_t number = 0;
  for (const char c : digits) {
    // The heading pattern can let digits outside 0-9 through; such a number counts as the largest
    // value.
    if (c < '0' || c > '9') return kLargest;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so the sum cannot wrap. After 1844674407370955161 a 5 still fits
    // and gives exactly the largest value, while a 6 lowers the limit to 1844674407370955160 and
    // saturates.
    if (number > (kLargest - digit) / 10) return kLargest;
    number = number * 10 + digit;
  }
  return number;
}

bool is_heading(std::string_view line, std::string_view hashes) {
  // The character after the hashes must be a space, so "### x" is no "##" heading and stays text
  // of the open record.
  return line == hashes ||
         (line.starts_with(hashes) && line.size() > hashes.size() && line[hashes.size()] == ' ');
}

std::string display(std::string_view relative) {
  return std::string(relative);
}

}  // namespace

AdrRecords parse_adr_records(std::string_view text) {
  AdrRecords out;
  AdrRecord record;
  bool open = false;
  std::optional<Fence> block;
  const auto close = [&] {
    // The moved-from record is assigned afresh before open is set again, so no old text leaks into
    // the next one.
    if (open) out.records.push_back(std::move(record));
    open = false;
  };
  std::size_t number = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // The carriage return goes only when a line feed followed it, so records of a CRLF file hold
    // plain line feeds. One at the very end of the text, without a line feed, stays.
    if (!last && line.ends_with('\r')) line.remove_suffix(1);
    // A final line feed does not count as the start of another, empty line.
    if (last && line.empty()) break;
    ++number;
    start = end + 1;
    const auto belongs = [&] {
      if (open) {
        record.text += line;
        record.text += '\n';
      }
    };
    // An open block is handled before the headings, which keeps a "## ADR-9" inside it plain text.
    // This holds outside records too.
    if (block) {
      belongs();
      const std::optional<Fence> fence = code_fence_at(line);
      if (fence && fence->mark == block->mark && fence->length >= block->length &&
          trim(fence->info).empty())
        block.reset();
      continue;
    }
    if (const std::optional<Fence> fence = code_fence_at(line)) {
      block = fence;
      belongs();
      continue;
    }
    if (is_heading(line, "#")) {
      close();
      continue;
    }
    if (is_heading(line, "##")) {
      // Any level-two heading ends the record, even one such as "## Notes" that starts none; the
      // lines after that belong to no record.
      close();
      if (const std::optional<Captures> heading = adr_heading().captures(line)) {
        record = AdrRecord{heading_number(heading->text(2)), number, std::string(line) + "\n"};
        open = true;
      }
      continue;
    }
    belongs();
  }
  close();
  out.open_block = block.has_value();
  return out;
}

std::optional<std::string> read_decisions_md(const std::filesystem::path& root) {
  const paths::RepoTextRead read = paths::read_repo_text_file(root, std::string(kDecisionsMd));
  switch (read.kind) {
    case paths::RepoTextRead::Kind::Absent:
      return std::nullopt;
    case paths::RepoTextRead::Kind::Refused:
      // The refusal is thrown, so control does not run on into the next case.
      bail("{} is not opened: {}", kDecisionsMd, read.reason);
    case paths::RepoTextRead::Kind::Text:
      break;
  }
  return read.text;
}

std::vector<AdrRecord> read_adr_records(const std::filesystem::path& root) {
  const std::optional<std::string> text = read_decisions_md(root);
  if (!text) return {};
  return parse_adr_records(*text).records;
}

std::optional<std::uint64_t> parse_adr_number(std::string_view text) {
  if (!text.starts_with("ADR-") || text.size() == 4) return std::nullopt;
  const std::string_view digits = text.substr(4);
  for (const char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  return heading_number(digits);
}

std::string next_adr_id(const std::optional<std::string>& current) {
  std::optional<std::uint64_t> highest;
  for (const AdrRecord& record : parse_adr_records(current.value_or("")).records)
    if (!highest || record.number > *highest) highest = record.number;
  // At the largest value the number stays put instead of wrapping to 0. The id is then taken
  // already, and check_adr_append refuses it as titled twice.
  const std::uint64_t next = !highest ? 1 : (*highest == kLargest ? kLargest : *highest + 1);
  return fmt::format("ADR-{:03}", next);
}

std::string today_utc_date() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now).count();
  // A clock set before 1970 counts as second 0, because the cast to unsigned would turn a negative
  // count into a huge one.
  return utc_timestamp(seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds)).substr(0, 10);
}

std::string compose_decisions_text(const std::optional<std::string>& current, std::string_view id,
                                   std::string_view title, std::string_view date,
                                   std::string_view context, std::string_view decision,
                                   std::string_view consequences) {
  std::string text = current ? *current : std::string("# Decisions");
  // Only line feeds are dropped, so exactly one blank line comes before the new heading in a file
  // with plain line feeds. An existing empty file gets no "# Decisions" title, unlike a missing
  // one.
  while (text.ends_with('\n'))
    text.pop_back();
  text += fmt::format(
      "\n\n## {}: {}\nStatus: accepted ({})\nContext: {}\nDecision: {}\nConsequences: {}\n", id,
      title, date, context, decision, consequences);
  return text;
}

void check_adr_append(const std::optional<std::string>& current, std::string_view next,
                      std::string_view id, std::span<const std::string> cited) {
  const AdrRecords before = parse_adr_records(current.value_or(""));
  // Appended text would fall inside the open block and be read as part of it, not as a record.
  if (before.open_block) {
    bail(
        "{} ends inside a code block that is not closed: close the block (a line with ``` or "
        "~~~), then run the command again; nothing was written",
        display(kDecisionsMd));
  }
  const AdrRecords after = parse_adr_records(next);
  // A title holding "\n## ADR-3: x" would add two records instead of one and is caught here.
  if (after.open_block || after.records.size() != before.records.size() + 1) {
    bail(
        "{} would change more of {} than its own section once written (a name it cites holds a "
        "line break, a title or a code fence), so it would not be read back as written: nothing "
        "was written",
        id, display(kDecisionsMd));
  }
  const std::optional<std::uint64_t> number = parse_adr_number(id);
  std::size_t count = 0;
  const AdrRecord* record = nullptr;
  for (const AdrRecord& candidate : after.records) {
    // Numbers are compared, not texts, so an existing "ADR-2" clashes with a new "ADR-002". An id
    // without a valid number matches nothing and fails the count below.
    if (number && candidate.number == *number) {
      ++count;
      record = &candidate;
    }
  }
  if (count != 1) {
    bail(
        "{} would be titled {} times in {} once written, so it would not be read back: fix the "
        "journal, then run the command again; nothing was written",
        id, count, display(kDecisionsMd));
  }
  for (const std::string& name : cited) {
    // The count of one guarantees that record is set. Only the new record is searched, so a name
    // quoted in an older one does not help.
    if (record->text.find(fmt::format("`{}`", name)) == std::string::npos) {
      bail(
          "{} would not name `{}` in {} once written, so the decision would not hold: fix the "
          "journal, then run the command again; nothing was written",
          id, name, display(kDecisionsMd));
    }
  }
}

}  // namespace zelvane::obligations::standing
