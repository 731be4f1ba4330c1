/*
 * Runs a user's command to obtain test inputs, one JSON object a line, and turns its output into
 * checked cases. Seed and count reach the command through environment variables, and its two
 * output streams go to files in the work folder. Output is parsed only after a successful exit,
 * and the first bad line ends the whole run with an error, so callers get every input or none.
 */
#include "harness/inputs/case_generator.h"

#include <fmt/format.h>

#include <system_error>

#include "base/error.h"
#include "base/text.h"
#include "base/utf8.h"
#include "harness/common/protocol.h"
#include "json/read.h"
#include "paths/file_io.h"
#include "process/command.h"
#include "process/process.h"
#include "process/shell_words.h"
#include "process/spawn_error.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;

}  // namespace

std::vector<CaseInput> run_case_generator(std::string_view command, const fs::path& crate_dir,
                                          const model::Manifest& manifest, std::uint64_t seed,
                                          std::uint64_t count) {
  const std::vector<std::string> words = process::split_command_words(command);
  if (words.empty()) bail("`--generator` is empty: give the command that prints the inputs");

  const fs::path work = work_dir_of(crate_dir);
  std::error_code ignored;
  fs::create_directories(work, ignored);
  const fs::path out_path = work / kGeneratorOut;
  const fs::path err_path = work / kGeneratorErr;

  process::Command child(words.front());
  child.args.assign(words.begin() + 1, words.end());
  child.set_env("ZELVANE_SEED", std::to_string(seed));
  child.set_env("ZELVANE_CASES", std::to_string(count));
  child.set_stdout(process::Stdio::create_file(out_path));
  child.set_stderr(process::Stdio::create_file(err_path));

  // The lambda lets `status` be const while a failed start still gains the command's text before
  // it is thrown on.
  const process::ExitStatus status = [&] {
    try {
      return process::run_inherit(child, process::kShortRunTimeout);
    } catch (process::SpawnError& error) {
      error.add_context(fmt::format("running the generator `{}`", command));
      throw;
    }
  }();
  if (!status.success()) {
    // The error output may hold any bytes, so it is made valid UTF-8 before it is quoted. If it is
    // missing or blank, the message ends after the seed.
    const std::string err = utf8_lossy(paths::read_text_file(err_path).value_or(""));
    const std::string_view trimmed = trim_ascii(err);
    bail("the generator `{}` failed ({}) with seed {}{}", command, status.to_string(), seed,
         trimmed.empty() ? std::string() : fmt::format(": {}", trimmed));
  }

  const std::string output = with_file_context(FileAction::Reading, out_path, [&] {
    std::optional<std::string> text = paths::read_text_file(out_path);
    // An absent text becomes an error here, so that `with_file_context` can report it for this
    // path.
    if (!text) throw Error::from_code(std::make_error_code(std::errc::io_error));
    return std::move(*text);
  });
  if (!is_valid_utf8(output)) {
    Error error("invalid UTF-8 in the output");
    throw generator_output_not_utf8(error, command);
  }
  std::string_view rest = output;
  // A byte order mark is dropped, as it would otherwise sit in front of the first line's JSON.
  if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);

  std::vector<CaseInput> cases;
  for (std::size_t line_index = 0;; ++line_index) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!trim_ascii(line).empty()) {
      json::Value value;
      try {
        value = json::parse(line);
      } catch (Error& error) {
        throw generator_line_parse_context(error, command, seed, line_index);
      }
      json::Object object;
      // Any other JSON value goes on to `check_case_input` as an empty object.
      if (value.is_object()) object = std::move(value.as_object());
      const std::string location =
          fmt::format("line {} of the generator `{}` (seed {})", line_index + 1, command, seed);
      const std::string_view file = check_case_input(object, manifest, location);
      // A `module` printed by the generator is overwritten with the path worked out from the
      // checked file.
      object.insert_or_assign("module", unit_module_path(std::nullopt, manifest.root, file));
      cases.push_back(std::move(object));
    }
    // The last line may lack a newline. This test must come before the removal below: `npos + 1`
    // wraps to 0, which would remove nothing and read the same line forever.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  // Output made up only of blank lines ends here too, so a returned list is never empty.
  if (cases.empty()) bail("the generator `{}` printed no inputs with seed {}", command, seed);
  return cases;
}

}  // namespace zelvane::harness
