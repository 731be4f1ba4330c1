/*
 * Builds the Markdown text of a replay outcome and writes it to the outcome's report path. The
 * text is assembled in two pieces: a head with the build command, kept exactly as given, and a
 * body that goes through normalize_temp_paths so that reports from different runs can be compared.
 * Text from the cases is quoted or escaped on its way in, so it cannot break the Markdown around
 * it.
 */
#include "app_replay/replay_report.h"

#include <fmt/format.h>

#include <cctype>

#include "app_compare/normalizers.h"
#include "base/error.h"
#include "base/numbers.h"
#include "base/scratch.h"
#include "base/text.h"
#include "base/utf8.h"
#include "diffing/mismatch_texts.h"
#include "paths/atomic_write.h"
#include "process/shell_words.h"

namespace zelvane::app_record {
namespace {

// The separator depends on the output so far being non-empty; this works for empty words too,
// because they are written as '' and not as nothing.
std::string quoted_words(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& word : words) {
    if (!out.empty()) out += ' ';
    out += process::posix_single_quote(word);
  }
  return out;
}

// Three backticks in a row would close the diff fence: a zero-width space splits them.
std::string fence_safe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text.substr(i, 3) == "```") {
      out += "`\u200b``";
      i += 3;
    } else {
      out += text[i++];
    }
  }
  return out;
}

// The cell is a code span inside a table row: a backtick would end the span and a bare pipe would
// end the cell. The channel "file a|`b" therefore becomes "file a\|'b".
std::string where_cell(const model::Group& group) {
  std::string where = group.channel;
  if (group.path) where += " " + *group.path;
  std::string out;
  for (const char c : where) {
    if (c == '`')
      out += '\'';
    else if (c == '|')
      out += "\\|";
    else
      out += c;
  }
  return out;
}

}  // namespace

std::string replay_report_text(const model::ReplayOutcome& outcome) {
  // The build is the user's own command, which must run as written: only what the cases ran
  // reads with the temporary folder's name.
  const std::string head =
      fmt::format("# App replay\n\nBuild: `{}`\n\n", quoted_words(outcome.build));
  std::string text = fmt::format("Passed: {}/{}\n\n", outcome.passed, outcome.total);
  if (outcome.skipped > 0) text += fmt::format("Skipped: {}\n\n", outcome.skipped);
  if (outcome.fallback)
    text += fmt::format("Fallback rate: {}% ({}/{} cases answered by the original)\n\n",
                        display_f64(outcome.fallback->rate * 100, 1), outcome.fallback->cases,
                        outcome.fallback->total);
  else
    text += "Fallback rate: not reported by this build\n\n";
  // With no failures the report ends here, so groups are not written even if the outcome has some.
  if (outcome.failures.empty()) {
    text += "Every case matches.\n";
    return head + normalize_temp_paths(text);
  }
  if (!outcome.groups.empty()) {
    text +=
        "## Distinct differences\n\n| Cases | Id | Where | Kind |\n| ---: | --- | --- | --- |\n";
    for (const model::Group& group : outcome.groups)
      text += fmt::format("| {} | `{}` | `{}` | {} |\n", group.cases, group.id, where_cell(group),
                          group.kind);
    text += "\n";
  }
  text += "## Failing cases\n";
  for (const model::Failure& failure : outcome.failures) {
    text += fmt::format("\n### {}\n\nArguments: `{}`\n", failure.case_, quoted_words(failure.args));
    for (const model::Problem& problem : failure.problems) {
      if (problem.at) text += "\n" + fence_safe(diffing::format_at_location(*problem.at)) + "\n";
      // The closing fence follows the detail directly, so a detail has to end with a line break or
      // the fence would land on its last line.
      text += fmt::format("\n{}:\n\n```diff\n{}```\n", problem.field, fence_safe(problem.detail));
    }
  }
  return head + normalize_temp_paths(text);
}

model::ReplayOutcome write_replay_report(model::ReplayOutcome outcome) {
  // The text is complete before the file is touched, so an error while building it leaves an
  // earlier report as it was.
  const std::string text = replay_report_text(outcome);
  with_file_context(FileAction::Writing, outcome.report,
                    [&] { paths::write_file_atomically(outcome.report, text); });
  return outcome;
}

std::string normalize_temp_paths(std::string_view text) {
  std::string out(text);
  std::string temp = utf8_lossy(system_temp_dir().native());
  // TMPDIR may be set with a trailing separator; "/var/tmp/" is cut to "/var/tmp", and "/" is cut
  // to nothing.
  while (!temp.empty() && (temp.back() == '/' || temp.back() == '\\'))
    temp.pop_back();
  // An empty name would match at every position, and a single character far too often, so such a
  // folder is not replaced.
  if (char_count(temp) >= 2) {
    // Only where the folder's name ends: "/tmp/tmp.X" is "$TMPDIR/tmp.X", not
    // "$TMPDIR$TMPDIR.X".
    std::string replaced;
    size_t from = 0;
    for (size_t at = out.find(temp); at != std::string::npos; at = out.find(temp, at + 1)) {
      const size_t end = at + temp.size();
      const bool name_goes_on =
          end < out.size() && (std::isalnum(static_cast<unsigned char>(out[end])) != 0 ||
                               out[end] == '.' || out[end] == '_' || out[end] == '-');
      // The search moves on by one character, so a match may overlap the one just replaced;
      // anything before from is already written and must be skipped. In "/tmp/tmp.X" the match at
      // 0 is replaced, while the one at 4 is followed by "." and stays as text.
      if (at < from || name_goes_on) continue;
      replaced.append(out, from, at - from);
      replaced += "$TMPDIR";
      from = end;
    }
    // Copies what follows the last replacement, which is the whole text when nothing matched.
    replaced.append(out, from);
    out = std::move(replaced);
  }
  // Runs whether or not the temporary folder was replaced, so run folders in other places lose
  // their changing numbers too.
  return run_folder_name_pattern().replace_all(out, "zelvane-app-$1");
}

}  // namespace zelvane::app_record
