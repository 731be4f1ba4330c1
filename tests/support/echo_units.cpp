/*
 * Makes scratch copies of two fixture projects and appends to one source file in each a function
 * that prints a line as often as its caller asks. Each copy is made first, then the copied file is
 * read, extended in memory and written back, so the fixture's own source file keeps its text.
 */
#include "support/echo_units.h"

#include <string>

#include "support/file_tree.h"
#include "support/golden.h"

namespace zelvane::testing {

namespace fs = std::filesystem;

void copy_python_quoting_with_echo(const fs::path& repo) {
  fs::copy(source_path("tests/fixtures/python-quoting"), repo, fs::copy_options::recursive);
  std::string text = read_file(repo / "quoting.py");
  // The added function calls `join`, so the copied module must have that name in scope.
  text +=
      "\n\ndef echo(split_command, times):\n"
      "    \"\"\"Print the shell-escaped command `times` times; return its length.\"\"\"\n"
      "    line = join(split_command)\n"
      "    for _ in range(times):\n"
      "        print(line)\n"
      "    return len(line)\n";
  write_file(repo / "quoting.py", text);
}

void copy_ts_app_with_echo_slug(const fs::path& repo) {
  fs::copy(source_path("examples/ts-app"), repo, fs::copy_options::recursive);
  // This is a link, not a copy: a change made through it lands in the shared folder.
  fs::create_directory_symlink(source_path("deps/node_modules"), repo / "node_modules");
  std::string text = read_file(repo / "src/text/slug.ts");
  text +=
      "\nconst logger = { line: (message: string) => console.log(message) };\n"
      "\n/** Logs the slug of `text` `times` times; returns it. */\n"
      "export function echoSlug(text: string, times: number): string {\n"
      "  const slug = slugify(text);\n"
      "  for (let i = 0; i < times; i++) logger.line(slug);\n"
      "  return slug;\n"
      "}\n";
  write_file(repo / "src/text/slug.ts", text);
}

BinaryOptions patient(BinaryOptions options) {
  // Replaces any time-out the caller had put in `env`.
  options.env["ZELVANE_CASE_TIMEOUT"] = "600";
  return options;
}

}  // namespace zelvane::testing
