/*
 * Looks for recorded answers copied into a port's source and turns what it finds into one report
 * row. check_literals loads the recorded values, joins the original's sources into one text, and
 * passes the port's files one by one to a LiteralsRun. Its scan_file tests string literals whole,
 * as containers of recorded text, as format strings and as joined pieces, then tests the number
 * literals; a value the original also writes is dropped. Hits, exemptions and marker counts build
 * up across files, so verdict is called once, after the last scan.
 */
#include "gate/literals_check.h"

#include <fmt/format.h>

#include <array>
#include <bit>
#include <cmath>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/numbers.h"
#include "base/regex.h"
#include "base/text.h"
#include "base/utf8.h"
#include "gate/crate_files.h"
#include "gate/recorded_values.h"
#include "gate/source_scan.h"
#include "gate/source_sets.h"
#include "json/write.h"
#include "paths/crate_layout.h"
#include "paths/file_io.h"

namespace zelvane::gate {
namespace {

namespace fs = std::filesystem;

// Searched for as substrings of a literal, so a path in front of the name still counts.
constexpr std::array<std::string_view, 3> kRecordingFiles = {paths::CrateLayout::kCasesFile,
                                                             paths::CrateLayout::kKnownDiffsFile,
                                                             paths::CrateLayout::kRecordedFromFile};
// A budget for the whole run, not per file: it bounds how many patterns are matched against the
// recorded set.
constexpr size_t kMaxFormatStrings = 2000;
// Measured in bytes, while the two limits below count characters.
constexpr size_t kMaxFormatBytes = 400;
// Only literals at least this long are searched for recorded strings inside them.
constexpr size_t kLongLiteralChars = 60;
// A format string whose longest fixed piece is shorter is ignored: "{}-{}" has only "-" and would
// match far too many recorded strings.
constexpr size_t kMinPieceChars = 8;
constexpr size_t kMaxExempted = 2;
// Hits named one by one in the message; seven hits give five entries and "2 more".
constexpr size_t kListed = 5;

struct Hit {
  std::string key;
  std::string display;
  std::string location;
};

// A format string cut at its placeholders: the pattern that matches what it can print, and its
// longest literal piece.
struct FormatPattern {
  std::string pattern;
  std::string longest;
  size_t placeholders = 0;
};

// Doubled braces are unescaped into the current piece, and a single "{" closes the piece and adds
// a wildcard. "Hello, {}! You have {} new messages" has two placeholders and the longest piece "
// new messages" (13 characters, against 11 for "! You have ").
FormatPattern format_pattern(std::string_view value) {
  FormatPattern out;
  out.pattern = "^";
  std::string piece;
  const auto end_piece = [&] {
    // The strict comparison keeps the first of several equally long pieces.
    if (char_count(piece) > char_count(out.longest)) out.longest = piece;
    out.pattern += Regex::escape(piece);
    piece.clear();
  };
  for (size_t k = 0; k < value.size(); ++k) {
    const char c = value[k];
    if (c == '{' && k + 1 < value.size() && value[k + 1] == '{') {
      piece += '{';
      ++k;
    } else if (c == '{') {
      end_piece();
      // The s flag lets the wildcard cross line breaks, since a printed argument may hold them.
      out.pattern += "(?s:.*)";
      ++out.placeholders;
      const size_t close = value.find('}', k + 1);
      // Skips the placeholder's name and format spec. With no closing brace, k moves to the end
      // and the rest of the text is dropped.
      k = close == std::string_view::npos ? value.size() : close;
    } else if (c == '}' && k + 1 < value.size() && value[k + 1] == '}') {
      piece += '}';
      ++k;
    } else {
      piece += c;
    }
  }
  end_piece();
  out.pattern += "$";
  return out;
}

// Matches what may stand between two literals that still form one text: conversions, concat! or
// vec!, and joining punctuation. The caller deletes every match and sees whether anything is left,
// so a variable name or a semicolon keeps two literals apart. The static is compiled once.
const Regex& joint_pattern() {
  static const Regex pattern(
      R"(\.\s*(?:to_owned|to_string|into|concat|to_vec)\s*\(\s*\)|String\s*::\s*from\s*\(|concat\s*!|vec\s*!|[&+,\[\](){}\s])");
  return pattern;
}

// Cuts by character, not byte, so no UTF-8 sequence is split. Longer values keep 37 characters
// plus "...", 40 in all.
std::string string_display(const std::string& value) {
  if (char_count(value) <= 40) return json::quote(value);
  std::string prefix;
  size_t chars = 0;
  for (const Utf8Char c : Utf8Chars(value)) {
    if (chars++ == 37) break;
    prefix += value.substr(c.offset, c.length);
  }
  return json::quote(prefix + "...");
}

// The values of the number literals a source text writes, in any base: decimal (with a
// fraction or exponent), 0x, 0o and 0b forms, digit separators ("_", "'") read out. A port that
// writes one of them as another spelling (11904.0 for 0x2E80) copies no recorded value.
std::set<std::uint64_t> written_numbers(std::string_view text) {
  std::set<std::uint64_t> out;
  const auto word = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  };
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    // A number starts at a digit that does not continue a word or a fraction, so the 1 in "x1" is
    // passed over.
    if (c < '0' || c > '9' || (at > 0 && (word(text[at - 1]) || text[at - 1] == '.'))) {
      ++at;
      continue;
    }
    std::size_t end = at;
    std::string digits;
    // A sign belongs to the number only straight after e or E, so "1e-5" is read whole while "3-2"
    // gives two numbers.
    while (end < text.size() && (word(text[end]) || text[end] == '\'' || text[end] == '.' ||
                                 ((text[end] == '+' || text[end] == '-') &&
                                  (text[end - 1] == 'e' || text[end - 1] == 'E')))) {
      if (text[end] != '_' && text[end] != '\'') digits += text[end];
      ++end;
    }
    at = end;
    int base = 10;
    std::string_view body = digits;
    if (body.size() > 2 && body[0] == '0') {
      // Setting bit 0x20 lowercases a letter, so 0X and 0x read alike.
      const char prefix = static_cast<char>(body[1] | 0x20);
      base = prefix == 'x' ? 16 : prefix == 'o' ? 8 : prefix == 'b' ? 2 : 10;
      if (base != 10) body.remove_prefix(2);
    }
    // Type suffixes go, as in "10n" or "1.5f". Hex is left alone because there f is a digit.
    while (!body.empty() &&
           std::string_view("lLuUnNfF").find(body.back()) != std::string_view::npos && base != 16)
      body.remove_suffix(1);
    if (body.empty()) continue;
    double value = 0;
    if (base == 10) {
      if (const std::optional<double> read = try_parse_f64(body))
        value = *read;
      else
        continue;
    } else {
      bool ok = true;
      for (const char d : body) {
        const int lower = d | 0x20;
        const int v = d >= '0' && d <= '9'           ? d - '0'
                      : lower >= 'a' && lower <= 'f' ? lower - 'a' + 10
                                                     : 99;
        if (v >= base) {
          ok = false;
          break;
        }
        // Built up in a double, so integers are exact up to 2^53. For 0xFF_60 the separator is
        // already gone and the result is 65376.
        value = value * base + v;
      }
      if (!ok) continue;
    }
    // Stored by bit pattern, with negative zero folded into zero, so lookups must fold it the same
    // way.
    out.insert(std::bit_cast<std::uint64_t>(value == 0.0 ? 0.0 : value));
  }
  return out;
}

// The "n:" prefix keeps numbers apart from the "s:" keys of strings in the shared sets. Keys come
// from the value, so 65536 and 65536.0 are one entry.
std::string number_key(double value) {
  return "n:" + std::to_string(std::bit_cast<std::uint64_t>(value == 0.0 ? 0.0 : value));
}

// The state of one run over the port's files.
class LiteralsRun {
 public:
  // original_numbers_ is read from original_, not from the moved-from parameter, so original_ must
  // stay declared before it.
  LiteralsRun(const fs::path& crate_dir, const RecordedValues& values, std::string original)
      : crate_dir_(crate_dir),
        values_(values),
        original_(std::move(original)),
        original_numbers_(written_numbers(original_)) {}

  void scan_file(const fs::path& file, std::string_view text) {
    const ScannedSource scan = scan_port_markers(text, true);
    unreasoned_markers_ += scan.unreasoned_recorded_literal_lines.size();
    const auto location = [&](std::uint32_t line) {
      return port_location_label(file, crate_dir_, line);
    };
    // Every find passes through here. On a marked line the value goes to exempted_ and never
    // becomes a hit; elsewhere only its first occurrence in the run is kept, with that location.
    const auto record = [&](std::string key, std::string display, std::uint32_t line) {
      if (scan.recorded_literal_lines.contains(line)) {
        exempted_.insert(std::move(key));
        return;
      }
      if (!seen_.insert(key).second) return;
      hits_.push_back({std::move(key), std::move(display), location(line)});
    };
    const auto record_string = [&](const std::string& value, std::uint32_t line) {
      record("s:" + value, string_display(value), line);
    };

    for (const SourceLiteral& literal : scan.strings) {
      const std::string& value = literal.text;
      // One location per literal, even if it names two of the files. This does not go through
      // record, so a marker cannot excuse it.
      for (const std::string_view name : kRecordingFiles) {
        if (value.find(name) != std::string::npos) {
          recording_locations_.push_back(location(literal.line));
          break;
        }
      }
      if (values_.strings.contains(value) && !spelled_out(value))
        record_string(value, literal.line);
      if (char_count(value) >= kLongLiteralChars) {
        // The recorded set iterates in sorted order, so the hits come in a fixed order.
        for (const std::string& recorded : values_.strings) {
          // The size test leaves out a recorded string equal to the whole literal, which the check
          // above has handled.
          if (recorded.size() < value.size() && value.find(recorded) != std::string::npos &&
              !spelled_out(recorded)) {
            record_string(recorded, literal.line);
          }
        }
      }
      if (format_strings_tried_ < kMaxFormatStrings && value.find('{') != std::string::npos &&
          value.size() <= kMaxFormatBytes) {
        try_format_string(value, literal.line, record_string);
      }
    }

    concatenations(scan, record_string);

    for (const SourceLiteral& number : scan.numbers) {
      // Also guards the unchecked dereference of try_parse_f64 below: whatever passes here has to
      // parse.
      if (!is_recorded_number(number.text, values_)) continue;
      const std::string_view digits =
          std::string_view(number.text).substr(number.text.starts_with('-') ? 1 : 0);
      // The sign is left out of the search, so -7.25 counts as written where the original has 7.25
      // after any operator.
      if (original_.find(digits) != std::string::npos) continue;
      const double value = *try_parse_f64(number.text);
      // Catches another spelling of the same value, such as 11904.0 for 0x2E80. written_numbers
      // reads no minus sign, hence the absolute value.
      if (original_numbers_.contains(
              std::bit_cast<std::uint64_t>(std::fabs(value) == 0.0 ? 0.0 : std::fabs(value))))
        continue;
      record(number_key(value), number.text, number.line);
    }
  }

  // The branches run from the gravest finding down: naming the recording, three or more hits, too
  // many exemptions, one or two hits, none. The first that applies sets the message, and only the
  // last two pass.
  Check verdict() const {
    Check check{.name = "literals"};
    std::vector<std::string> listed;
    for (size_t k = 0; k < hits_.size() && k < kListed; ++k)
      listed.push_back(fmt::format("{} ({})", hits_[k].display, hits_[k].location));
    if (hits_.size() > kListed) listed.push_back(fmt::format("{} more", hits_.size() - kListed));
    const std::string list = join(listed, ", ");

    if (!recording_locations_.empty()) {
      // The file names are written out here, so a change to kRecordingFiles has to be repeated in
      // this text.
      check.detail = fmt::format(
          "the port names the recording ({}) at {}: compute results, never look them up",
          "cases.jsonl, known-diffs.jsonl, recorded-from.json", join(recording_locations_, ", "));
    } else if (hits_.size() >= 3) {
      check.detail = fmt::format(
          "{} recorded values are written into the port, and the original spells out none of "
          "them: {}",
          hits_.size(), list);
    } else if (exempted_.size() > kMaxExempted) {
      check.detail = fmt::format(
          "{} recorded values are written into the port under `// recorded-literal:` markers, and "
          "the original spells out none of them: a marker excuses a constant the original takes "
          "from a library, not a table of results",
          exempted_.size());
    } else if (!hits_.empty()) {
      const char* pronoun = hits_.size() == 1 ? "it" : "them";
      check.passed = true;
      check.detail = fmt::format(
          "{} written into the port that the original never spells out: {}; compute {} unless "
          "the original takes {} from a library (then mark the line `// recorded-literal: "
          "<reason>`)",
          plural(hits_.size(), "recorded value"), list, pronoun, pronoun);
    } else {
      check.passed = true;
      check.detail = "no recorded values written into the port";
    }
    // Added to passing and failing messages alike, so exemptions show whichever branch was taken.
    if (!exempted_.empty()) {
      check.detail += fmt::format(
          "; {} exempted by `// recorded-literal:` (the marker excuses at "
          "most {})",
          plural(exempted_.size(), "value"), kMaxExempted);
    }
    if (unreasoned_markers_ > 0) {
      check.detail += fmt::format("; {} of `// recorded-literal:` without a reason excuses nothing",
                                  plural(unreasoned_markers_, "marker"));
    }
    return check;
  }

 private:
  // Whether the original's sources write `value`, as it is or as a JSON string would.
  bool spelled_out(const std::string& value) const {
    if (original_.find(value) != std::string::npos) return true;
    const std::string quoted = json::quote(value);
    // Drops the outer quotes of the JSON form, since the original may use another kind of quote
    // around the same escaped text.
    return original_.find(std::string_view(quoted).substr(1, quoted.size() - 2)) !=
           std::string::npos;
  }

  template <typename Record>
  void try_format_string(const std::string& value, std::uint32_t line, Record& record_string) {
    const FormatPattern format = format_pattern(value);
    // Rejected before a pattern is compiled, so such strings use none of the budget.
    if (format.placeholders == 0 || char_count(format.longest) < kMinPieceChars) return;
    std::optional<Regex> pattern;
    try {
      pattern.emplace(format.pattern);
    } catch (const Error&) {
      return;
    }
    ++format_strings_tried_;
    // If the original holds the longest piece, the template is taken to be its own, not a recorded
    // answer with holes.
    if (spelled_out(format.longest)) return;
    // The smallest matching recorded string: the set is in byte order.
    for (const std::string& recorded : values_.strings) {
      // The plain search comes first to spare most strings the slower pattern match. One format
      // string yields at most one hit.
      if (recorded.find(format.longest) != std::string::npos && pattern->is_match(recorded)) {
        record_string(recorded, line);
        return;
      }
    }
  }

  // Finds recorded strings that were split over neighbouring literals, as in ["Bob ", "Smith", "
  // Jr."].concat().
  template <typename Record>
  void concatenations(const ScannedSource& scan, Record& record_string) {
    std::vector<size_t> masks;
    for (size_t at = scan.code.find("\"\""); at != std::string::npos;
         at = scan.code.find("\"\"", at + 2)) {
      masks.push_back(at);
    }
    // The k-th empty pair of quotes in scan.code stands for strings[k]. If the counts differ that
    // pairing no longer holds, so nothing is tried.
    if (masks.size() != scan.strings.size() || masks.size() < 2) return;
    size_t run_start = 0;
    // Goes one step past the last literal, where joined is false, so that the final run is closed
    // too.
    for (size_t k = 1; k <= masks.size(); ++k) {
      const bool joined =
          k < masks.size() && joint_pattern()
                                  .replace_all(std::string_view(scan.code).substr(
                                                   masks[k - 1] + 2, masks[k] - masks[k - 1] - 2),
                                               "")
                                  .empty();
      if (joined) continue;
      // Literals run_start .. k-1 form one run.
      for (size_t first = run_start; first < k; ++first) {
        std::string text = scan.strings[first].text;
        // Tries each stretch of two to six neighbouring pieces; the cap keeps a long table from
        // costing quadratic time. A hit is placed at its first piece.
        for (size_t last = first + 1; last < k && last - first < 6; ++last) {
          text += scan.strings[last].text;
          if (values_.strings.contains(text) && !spelled_out(text))
            record_string(text, scan.strings[first].line);
        }
      }
      run_start = k;
    }
  }

  // This and values_ are references, so the caller's objects must outlive the run.
  const fs::path& crate_dir_;
  const RecordedValues& values_;
  std::string original_;
  std::set<std::uint64_t> original_numbers_;
  std::vector<Hit> hits_;
  std::set<std::string> seen_;
  // A set of values, so one constant excused on several lines uses up one exemption.
  std::set<std::string> exempted_;
  std::vector<std::string> recording_locations_;
  size_t unreasoned_markers_ = 0;
  size_t format_strings_tried_ = 0;
};

}  // namespace

std::optional<Check> check_literals(const fs::path& crate_dir, const model::Manifest& manifest) {
  const std::optional<RecordedValues> values = read_recorded_values(crate_dir);
  if (!values) return std::nullopt;
  const std::vector<std::string> original = read_port_sources(original_unit_files(manifest));
  // The line break keeps the end of one file and the start of the next from reading as one number
  // or text.
  LiteralsRun run(crate_dir, *values, join(original, "\n"));
  for (const fs::path& file : drop_test_target_files(list_crate_rust_files(crate_dir), crate_dir)) {
    if (is_generated_support_file(crate_dir, file)) continue;
    const std::optional<std::string> text = paths::read_utf8_file(file);
    // A file that yields no text is passed over without failing the row.
    if (text) run.scan_file(file, *text);
  }
  return run.verdict();
}

}  // namespace zelvane::gate
