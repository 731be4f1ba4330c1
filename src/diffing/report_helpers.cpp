/*
 * Turns check results into printed lines and prepares text, patterns, options and inputs for the
 * code that reports them. The functions are independent and keep no state between calls. Most of
 * the work is in removing a folder's path from tool output: the folder is expanded into its
 * possible spellings, which are then cut out of the text from the longest to the shortest.
 */
#include "diffing/report_helpers.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/error.h"
#include "base/text.h"
#include "json/write.h"
#include "process/shell_words.h"

namespace zelvane::diffing {
namespace {

// The folder's text without trailing separators.
std::string folder_form(const std::filesystem::path& folder) {
  std::string text = display_path(folder);
  // The root folder ends up as the empty text here, which strip_folder_from_text later skips.
  while (!text.empty() && (text.back() == '/' || text.back() == '\\'))
    text.pop_back();
  return text;
}

// Works in one pass from the left, so text that comes together around a removed piece is not
// searched again. The searched text must not be empty, or the loop would not advance.
void remove_all(std::string& text, std::string_view what) {
  std::string out;
  std::size_t at = 0;
  for (std::size_t found; (found = text.find(what, at)) != std::string::npos;
       at = found + what.size())
    out.append(text, at, found - at);
  // A find moves the position past zero, so zero means that nothing matched and the text can stay
  // untouched.
  if (at == 0) return;
  out.append(text, at);
  text = std::move(out);
}

std::size_t args_length(const json::Value& input) {
  const json::Value* args = input.find("args");
  // Four is the length of null, the text that stands for missing arguments.
  return args == nullptr ? 4 : json::to_string(*args).size();
}

}  // namespace

std::string format_batch_diff_line(const model::BatchDiff& batch) {
  if (batch.error) {
    if (batch.function == "*") return fmt::format("Batch check failed: {}", *batch.error);
    return fmt::format("Batch {} ({}): failed to run: {}", batch.index, batch.function,
                       *batch.error);
  }
  std::string line =
      fmt::format("Batch {} ({}): {}/{} cases match across {} {}", batch.index, batch.function,
                  batch.passed, batch.cases, batch.groups, batch.groups == 1 ? "group" : "groups");
  if (batch.failed != 0) line += fmt::format(" ({} failed)", batch.failed);
  if (batch.rank_checks != 0) {
    line += fmt::format(", {}/{} rank checks match", batch.rank_passed, batch.rank_checks);
    if (batch.rank_failed != 0) line += fmt::format(" ({} failed)", batch.rank_failed);
  }
  return line;
}

std::vector<std::string> format_failed_gate_checks(std::span<const recording::Check> checks) {
  std::vector<std::string> lines;
  for (const recording::Check& check : checks) {
    if (!check.passed)
      lines.push_back(fmt::format("gate check `{}` fails: {}", check.name, check.detail));
  }
  return lines;
}

std::string strip_folder_from_text(std::string_view text, const std::filesystem::path& folder) {
  std::vector<std::string> written = {folder_form(folder)};
  std::error_code error;
  const std::filesystem::path canonical = std::filesystem::canonical(folder, error);
  // When the folder cannot be resolved, for example because it does not exist, only the form as
  // given is used.
  if (!error) written.push_back(folder_form(canonical));

  std::vector<std::string> forms;
  for (const std::string& form : written) {
    if (form.starts_with("/private")) {
      // Eight is the length of /private, so /private/tmp/c also yields /tmp/c.
      forms.push_back(form.substr(8));
    } else if (form.size() > 4 && (form.starts_with("/var/") || form.starts_with("/tmp/"))) {
      forms.push_back("/private" + form);
    }
    forms.push_back(form);
  }
  // Longer forms must go first: cutting /tmp/c/ out of /private/tmp/c/x before the longer form
  // would leave /privatex.
  std::stable_sort(forms.begin(), forms.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });

  std::string out(text);
  for (const std::string& form : forms) {
    if (form.size() <= 1) continue;
    // The separator is part of the match, so a sibling such as crate2 is left alone when crate is
    // removed.
    remove_all(out, form + "/");
    remove_all(out, form + "\\");
  }
  return out;
}

std::array<std::optional<Regex>, 4> compile_test_patterns(
    const std::array<std::string_view, 4>& patterns) {
  std::array<std::optional<Regex>, 4> compiled;
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    try {
      // Each result keeps the index of its pattern, so a failed one leaves a gap and does not
      // shift the others.
      compiled[i].emplace(patterns[i]);
    } catch (const Error&) {
      // Left absent: the baseline goes on without this pattern.
    }
  }
  return compiled;
}

std::string node_arg_flags(std::span<const std::string> options) {
  std::string out;
  for (const std::string& option : options)
    out += " " + process::posix_single_quote(fmt::format("--node-arg={}", option));
  return out;
}

bool shorter_args_first(const json::Value& a, const json::Value& b) {
  return args_length(a) < args_length(b);
}

}  // namespace zelvane::diffing
