// `zelvane obligations` on real Python command-line programs no one here wrote: argparse modules
// of Python's standard library, Flask's own `flask` command (click) and Typer's own `typer`
// command. The ledger lists their commands and flags and says what it cannot enumerate.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "json/read.h"
#include "json/value.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = ZELVANE_SOURCE_DIR;
const fs::path kStdlib = "/usr/lib/python3.11";

// "site detail" of every obligation of `family`, by id.
std::map<std::string, std::string> obligations_of(const json::Value& ledger,
                                                  std::string_view family) {
  std::map<std::string, std::string> found;
  for (const json::Value& item : ledger.find("obligations")->as_array()) {
    if (item.find("family")->as_string() != family) continue;
    const json::Value* detail = item.find("detail");
    found[item.find("id")->as_string()] =
        item.find("site")->as_string() +
        (detail->is_null() ? std::string() : " " + detail->as_string());
  }
  return found;
}

// The reasons of the unresolved places of `family` at `site`.
std::vector<std::string> unresolved_at(const json::Value& ledger, std::string_view family,
                                       std::string_view site) {
  std::vector<std::string> reasons;
  for (const json::Value& item : ledger.find("unresolved")->as_array())
    if (item.find("family")->as_string() == family && item.find("site")->as_string() == site)
      reasons.push_back(item.find("reason")->as_string());
  return reasons;
}

TEST(ObligationsPythonCli, ListsCommandsAndFlagsOfRealArgparseClickAndTyperPrograms) {
  const fs::path packages = kSource / "deps/python-packages";
  if (!fs::exists(kStdlib / "json/tool.py") || !fs::exists(packages / "typer/cli.py"))
    GTEST_SKIP() << "needs Python 3.11's standard library and scripts/install-deps";
  ScratchDir scratch;
  const fs::path root = scratch.path() / "repo";
  const std::pair<fs::path, const char*> copies[] = {
      {kStdlib / "json/tool.py", "app/json_tool.py"},
      {kStdlib / "zipfile.py", "app/zip_tool.py"},
      {kStdlib / "http/server.py", "app/http_server.py"},
      {packages / "flask/cli.py", "app/flask_cli.py"},
      {packages / "typer/cli.py", "app/typer_cli.py"},
  };
  for (const auto& [from, to] : copies)
    write_file(root / to, read_file(from));

  const BinaryRun run = run_zelvane({"obligations", root.string(), "--json"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const json::Value ledger = json::parse(run.out);
  EXPECT_EQ(ledger.find("schema")->as_string(), "zelvane/obligations@1");
  for (const json::Value& family : ledger.find("families")->as_array()) {
    if (family.find("family")->as_string() != "flag") continue;
    std::vector<std::string> detectors;
    for (const json::Value& name : family.find("detectors")->as_array())
      detectors.push_back(name.as_string());
    EXPECT_EQ(detectors,
              (std::vector<std::string>{"tree-sitter-surface", "argparse", "click", "typer"}));
  }

  const std::map<std::string, std::string> flags = obligations_of(ledger, "flag");
  const std::map<std::string, std::string> want_flags = {
      // json.tool: positionals with nargs="?", options in a mutually exclusive group.
      {"flag:app/json_tool.py#[infile]", "app/json_tool.py:24 positional"},
      // argparse's own help option, at the parser's construction.
      {"flag:app/json_tool.py#--help", "app/json_tool.py:23 -h"},
      {"flag:app/json_tool.py#[outfile]", "app/json_tool.py:28 positional"},
      {"flag:app/json_tool.py#--sort-keys", "app/json_tool.py:32"},
      {"flag:app/json_tool.py#--no-ensure-ascii", "app/json_tool.py:34"},
      {"flag:app/json_tool.py#--json-lines", "app/json_tool.py:36"},
      {"flag:app/json_tool.py#--indent", "app/json_tool.py:40"},
      {"flag:app/json_tool.py#--tab", "app/json_tool.py:43"},
      {"flag:app/json_tool.py#--no-indent", "app/json_tool.py:46"},
      {"flag:app/json_tool.py#--compact", "app/json_tool.py:49"},
      // zipfile: short spellings are the detail of the long one.
      {"flag:app/zip_tool.py#--help", "app/zip_tool.py:2502 -h"},
      {"flag:app/zip_tool.py#--list", "app/zip_tool.py:2504 -l"},
      {"flag:app/zip_tool.py#--extract", "app/zip_tool.py:2506 -e"},
      {"flag:app/zip_tool.py#--create", "app/zip_tool.py:2509 -c"},
      {"flag:app/zip_tool.py#--test", "app/zip_tool.py:2512 -t"},
      {"flag:app/zip_tool.py#--metadata-encoding", "app/zip_tool.py:2514"},
      // http.server.
      {"flag:app/http_server.py#--help", "app/http_server.py:1273 -h"},
      {"flag:app/http_server.py#--cgi", "app/http_server.py:1274"},
      {"flag:app/http_server.py#--bind", "app/http_server.py:1276 -b"},
      {"flag:app/http_server.py#--directory", "app/http_server.py:1279 -d"},
      {"flag:app/http_server.py#--protocol", "app/http_server.py:1282 -p"},
      {"flag:app/http_server.py#[port]", "app/http_server.py:1286 positional"},
      // flask: options of the click commands, under the command they belong to.
      {"flag:app/flask_cli.py#run/--host", "app/flask_cli.py:889 -h; takes a value"},
      {"flag:app/flask_cli.py#run/--port", "app/flask_cli.py:890 -p; takes a value"},
      {"flag:app/flask_cli.py#run/--cert", "app/flask_cli.py:891 takes a value"},
      {"flag:app/flask_cli.py#run/--key", "app/flask_cli.py:897 takes a value"},
      {"flag:app/flask_cli.py#run/--reload", "app/flask_cli.py:904 --no-reload; takes no value"},
      {"flag:app/flask_cli.py#run/--debugger",
       "app/flask_cli.py:910 --no-debugger; takes no value"},
      {"flag:app/flask_cli.py#run/--with-threads",
       "app/flask_cli.py:916 --without-threads; takes no value"},
      {"flag:app/flask_cli.py#run/--extra-files", "app/flask_cli.py:921 takes a value"},
      {"flag:app/flask_cli.py#run/--exclude-patterns", "app/flask_cli.py:930 takes a value"},
      {"flag:app/flask_cli.py#routes/--sort", "app/flask_cli.py:1055 -s; takes a value"},
      {"flag:app/flask_cli.py#routes/--all-methods", "app/flask_cli.py:1065 takes no value"},
      // typer: the callback's options belong to the program, the mounted app's to its command.
      {"flag:app/typer_cli.py#[path_or_module]", "app/typer_cli.py:173 positional"},
      {"flag:app/typer_cli.py#--app", "app/typer_cli.py:174"},
      {"flag:app/typer_cli.py#--func", "app/typer_cli.py:175"},
      {"flag:app/typer_cli.py#--version", "app/typer_cli.py:176"},
      {"flag:app/typer_cli.py#utils docs/--name", "app/typer_cli.py:284"},
      {"flag:app/typer_cli.py#utils docs/--output", "app/typer_cli.py:285"},
      {"flag:app/typer_cli.py#utils docs/--title", "app/typer_cli.py:291"},
  };
  EXPECT_EQ(flags, want_flags);
  // Flask's group adds its commands in its constructor, above their decorators.
  EXPECT_EQ(obligations_of(ledger, "command"),
            (std::map<std::string, std::string>{
                {"command:app/flask_cli.py#run", "app/flask_cli.py:941"},
                {"command:app/flask_cli.py#shell", "app/flask_cli.py:1007"},
                {"command:app/flask_cli.py#routes", "app/flask_cli.py:1067"},
                {"command:app/typer_cli.py#utils", "app/typer_cli.py:29"},
                {"command:app/typer_cli.py#utils docs", "app/typer_cli.py:281"}}));

  // What cannot be enumerated is said where it stands.
  EXPECT_EQ(unresolved_at(ledger, "command", "app/flask_cli.py:941"),
            (std::vector<std::string>{"click group self is not created in this file; the place "
                                      "of the commands added to it is not known here"}));
  EXPECT_EQ(unresolved_at(ledger, "flag", "app/flask_cli.py:405"),
            (std::vector<std::string>{"class AppGroup extends click.Group; the commands and "
                                      "options it supplies are not enumerated"}));
  EXPECT_EQ(unresolved_at(ledger, "route", "app/http_server.py:146"),
            (std::vector<std::string>{
                "requests are handled by a raw http server; routes cannot be enumerated"}));
  EXPECT_EQ(unresolved_at(ledger, "command", "app/typer_cli.py:27"),
            (std::vector<std::string>{"typer app app is declared here but run or mounted "
                                      "elsewhere"}));
}

}  // namespace
}  // namespace zelvane::testing
