/*
 * Checks the target folder, then the crate name, and only then writes a fixed set of files with
 * the name filled in. `new_app` does the work and returns a `NewOutcome`, which the last two
 * functions turn into JSON or text. The name goes into TOML and Rust source without escaping,
 * which works because `check_crate_name` lets no quote, backslash or brace through.
 */
#include "setup/new_app.h"

#include <fmt/format.h>

#include <system_error>
#include <utility>

#include "base/console.h"
#include "base/error.h"
#include "case_files/app_cases_json.h"
#include "case_files/cases_folder.h"
#include "json/print.h"
#include "json/write.h"
#include "model/app_cases.h"
#include "paths/file_io.h"

namespace zelvane::setup {

namespace fs = std::filesystem;

namespace {

// `new_outcome_text` spells this path out on its own, so a change here needs one there too.
constexpr std::string_view kCasesFolder = "spec/cases";

// Each `{0}` becomes the name; a literal brace added to this text must be doubled for fmt.
std::string spec_template(std::string_view name) {
  return fmt::format(
      "# {0}\n"
      "\n"
      "What {0} does, in a few sentences: who runs it, what goes in, what comes out.\n"
      "\n"
      "## Inputs\n"
      "\n"
      "Arguments, standard input and files it reads.\n"
      "\n"
      "## Outputs\n"
      "\n"
      "What it prints, the files it writes and its exit codes.\n"
      "\n"
      "## Errors\n"
      "\n"
      "What it does with bad input: the message, where it goes and the exit code.\n"
      "\n"
      "## Out of scope\n"
      "\n"
      "What it does not do.\n"
      "\n"
      "## Open questions\n"
      "\n"
      "One line per question the spec does not answer yet, as `- [ ] the question`. Once the "
      "user answers, write it as `- [x] the question: the answer`. `zelvane spec check` does "
      "not call the app done while a question is open.\n",
      name);
}

// Refuses a folder that holds anything, hidden entries included, and a path that is not a
// folder. A path whose metadata cannot be read counts as new.
void check_target_folder(const fs::path& dir) {
  std::error_code error;
  const fs::file_status status = fs::status(dir, error);
  if (error || !fs::exists(status)) return;
  if (!fs::is_directory(status)) bail("{} is a file", display_path(dir));
  // A directory iterator leaves out `.` and `..`, so one that equals the end iterator from the
  // start means an empty folder. The first entry is enough to decide.
  const bool has_entry = with_file_context(FileAction::Reading, dir, [&] {
    fs::directory_iterator it(dir);
    return it != fs::directory_iterator();
  });
  if (has_entry) {
    bail("{} has files; `zelvane new` only starts an app in an empty or new folder",
         display_path(dir));
  }
}

// `apps/calc` gives `calc`. Paths such as `.`, `..` and `/` give an empty string, which
// `check_crate_name` then refuses with the hint to pass --name.
std::string default_name(const fs::path& dir) {
  // `my-tool/` ends in an empty component: the name is the one before it.
  fs::path trimmed = dir;
  if (!trimmed.empty() && !trimmed.has_filename()) trimmed = trimmed.parent_path();
  const fs::path last = trimmed.filename();
  if (last.empty() || last == "." || last == "..") return {};
  return display_path(last);
}

}  // namespace

void check_crate_name(std::string_view name) {
  // Plain ASCII ranges keep the result independent of the locale; the UTF-8 bytes of an accented
  // letter fall outside them.
  const auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  bool ok = !name.empty() && is_letter(name.front());
  for (char c : name) {
    if (!(is_letter(c) || (c >= '0' && c <= '9') || c == '-' || c == '_')) ok = false;
  }
  if (!ok) {
    bail(
        "`{}` is not a crate name: use letters, digits, `-` and `_`, starting with a letter "
        "(pass --name)",
        name);
  }
}

NewOutcome new_app(const fs::path& dir, const std::optional<std::string>& name) {
  // Both checks come before the first write, so a refused name leaves no new folder behind.
  check_target_folder(dir);
  std::string crate = name ? *name : default_name(dir);
  check_crate_name(crate);

  // The pretty printer ends without a newline, so one is added to finish the file.
  const std::string config =
      json::to_pretty_string(app_record::config_json(model::Config::new_app(crate))) + "\n";
  // This order is both the writing order and the order in the report. The generated `main` prints
  // to standard error and exits with 1, while the hello case wants code 0 and `Hello, world!`, so
  // that case fails until the app is written.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"Cargo.toml", fmt::format("[package]\nname = \"{}\"\nversion = \"0.1.0\"\nedition = "
                                 "\"2024\"\n\n[dependencies]\n",
                                 crate)},
      {"src/main.rs", fmt::format("fn main() {{\n    eprintln!(\"{}: not written yet, see "
                                  "spec/SPEC.md\");\n    std::process::exit(1);\n}}\n",
                                  crate)},
      {".gitignore", "/target\n"},
      {"spec/SPEC.md", spec_template(crate)},
      {"spec/RULES.md",
       "# Rules\n\nBehavior the app must keep, learned from corrections. Add one with `zelvane "
       "rules --add`.\n\n"},
      {fmt::format("{}/{}", kCasesFolder, app_record::kConfigFileName), config},
      {fmt::format("{}/hello.toml", kCasesFolder),
       fmt::format("bin.name = \"{}\"\nargs = [\"world\"]\nstatus.code = 0\nfs.sandbox = true\n",
                   crate)},
      {fmt::format("{}/hello.stdout", kCasesFolder), "Hello, world!\n"},
  };

  NewOutcome outcome{.dir = dir, .name = crate, .files = {}};
  for (const auto& [relative, content] : files) {
    const fs::path path = dir / relative;
    const fs::path parent = path.parent_path();
    // With an empty `dir`, `Cargo.toml` has no parent path and there is no folder to create.
    if (!parent.empty()) {
      with_file_context(FileAction::Creating, parent, [&] { fs::create_directories(parent); });
    }
    with_file_context(FileAction::Writing, path, [&] { paths::write_file_bytes(path, content); });
    // Recorded after the write, so the list holds only files whose write did not throw.
    outcome.files.push_back(relative);
  }
  return outcome;
}

json::Value new_outcome_json(const NewOutcome& outcome) {
  json::Array files;
  for (const std::string& file : outcome.files)
    files.emplace_back(file);
  return json::Object{
      {"dir", display_path(outcome.dir)}, {"name", outcome.name}, {"files", std::move(files)}};
}

std::string new_outcome_text(const NewOutcome& outcome) {
  std::string out = fmt::format("Made {} in {}:\n", outcome.name, display_path(outcome.dir));
  for (const std::string& file : outcome.files)
    out += fmt::format("  {}\n", file);
  out +=
      "Next: write what the app does in spec/SPEC.md and its cases in spec/cases (hello is an "
      "example to replace), then approve them with `zelvane spec approve`.\n";
  return out;
}

}  // namespace zelvane::setup
