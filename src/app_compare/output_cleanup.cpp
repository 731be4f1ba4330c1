/*
 * Turns what a run leaves behind into text that can be recorded and compared, and collects small
 * helpers around it for program names, output pipes, snapshots and suggested commands. The
 * functions are independent of each other and share no state.
 */
#include "app_compare/output_cleanup.h"

#include <algorithm>
#include <optional>

#include "base/error.h"
#include "base/text.h"
#include "base/utf8.h"
#include "paths/file_io.h"
#include "process/shell_words.h"

namespace zelvane::app_record {

namespace fs = std::filesystem;

std::string replace_run_folder_paths(std::span<const std::string> folder_texts,
                                     std::string_view bytes) {
  if (!is_valid_utf8(bytes)) return std::string(bytes);
  std::string text(bytes);
  for (const std::string& folder : folder_texts) {
    if (folder.empty()) continue;
    text = replace_all(text, folder, kCwdPlaceholder);
  }
  return text;
}

void note_program_name(std::vector<std::string>& names, std::string_view word) {
  std::size_t slash = word.rfind('/');
  std::string_view last = slash == std::string_view::npos ? word : word.substr(slash + 1);
  // Lower-casing comes before both lookups, so `Python3` is recognised as a launcher and `MyTool`
  // as a repeat of `mytool`.
  std::string name = to_lower(last);
  if (name.empty()) return;
  if (std::ranges::find(kLauncherWords, name) != kLauncherWords.end()) return;
  if (std::ranges::find(names, name) != names.end()) return;
  names.push_back(std::move(name));
}

OutputPipes take_output_pipes(process::Child& child) {
  // Both pipes are taken before either is checked; when both are missing, the error names stdout.
  OutputPipes pipes{child.take_stdout(), child.take_stderr()};
  if (!pipes.stdout_pipe) bail("no stdout pipe");
  if (!pipes.stderr_pipe) bail("no stderr pipe");
  return pipes;
}

bool same_as_snapshot(const fs::path& snapshot_file, std::string_view run_bytes) {
  std::optional<std::string> snapshot = paths::try_read_file(snapshot_file);
  // An unreadable snapshot differs even from empty run bytes.
  return snapshot && *snapshot == run_bytes;
}

std::string path_arg_suffix(const fs::path& path) {
  // Equal to "." component by component: only "." and empty components, not rooted.
  const std::string& text = path.native();
  // `/` splits into empty parts only, so without the test of the first character it would pass for
  // the current folder.
  bool current_folder = !text.empty() && text.front() != '/' &&
                        std::ranges::all_of(split_on(text, '/'), [](std::string_view part) {
                          return part.empty() || part == ".";
                        });
  if (current_folder) return "";
  return " " + process::quote_program_for_shell(path);
}

}  // namespace zelvane::app_record
