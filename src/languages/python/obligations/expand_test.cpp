/*
 * Pins down which variable names and caveats the expansion checks yield, at two levels. The text
 * scanners are called directly with strings, while the node-based checks are reached by scanning a
 * small Python module, which also exercises how calls are routed to them. Expectations compare
 * whole lists, so order and duplicates matter as well as presence.
 */
#include "languages/python/obligations/expand.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "languages/python/obligations/file_reader.h"

namespace zelvane::obligations::python {
namespace {

using Names = std::vector<std::string>;

const std::string kArithmetic =
    "a command run by a shell uses arithmetic expansion, which reads variables by bare name; "
    "they are not enumerated";

TEST(ShellExpansion, NamesTheCommandExpandsButDoesNotSet) {
  struct Case {
    const char* command;
    Names names;
    // Empty means that no caveat is expected.
    std::string caveat;
  };
  // In the first row FOO is set by the command and `$BAZ` is single-quoted, so only BAR, HOME and
  // QUX remain. The fifth row holds three caveat triggers and expects the earliest.
  const Case cases[] = {
      {"FOO=1; echo $FOO $BAR ~ '$BAZ' $QUX", {"BAR", "HOME", "QUX"}, ""},
      {"for f in *; do echo $f; done", {}, ""},
      {"read -r line; echo $line", {}, ""},
      {"getopts ab opt; echo $opt", {}, ""},
      {"echo $((X + 1)) ${!P} %PATH%", {}, kArithmetic},
      {"echo ${!P}",
       {},
       "a command run by a shell expands a variable indirectly (${!...}); it is not enumerated"},
      {"echo %PATH%",
       {},
       "a command run by a shell contains %NAME%, which cmd.exe expands on Windows; it is not "
       "enumerated"},
      {"echo a~b x:~/bin \"~\"", {}, ""},
      {"X=~/bin", {"HOME"}, ""},
      {"cd ~;", {"HOME"}, ""},
      {"echo ${#LEN} \\$ESC $1 $$", {"LEN"}, ""},
      {"echo $(date) ${A:-x}", {"A"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ShellExpansion expansion = shell_expansion_names(c.command);
    EXPECT_EQ(expansion.names, c.names);
    EXPECT_EQ(std::string(expansion.caveat.value_or("")), c.caveat);
  }
}

TEST(ShellExpansion, ExpandvarsForms) {
  EXPECT_EQ(expandvars_names("%APPDATA%\\x;$HOME", true), (Names{"APPDATA", "HOME"}));
  EXPECT_EQ(expandvars_names("%APPDATA%", false), Names{});
  // B is absent because `B:-x` is not a bare identifier, and `$1` because a digit cannot start
  // one.
  EXPECT_EQ(expandvars_names("${A}${B:-x}$1$$C", false), (Names{"A", "C"}));
  EXPECT_EQ(expandvars_names("%A%B%", true), (Names{"A", "B"}));
  EXPECT_EQ(expandvars_names("$", false), Names{});
}

TEST(ShellExpansion, CommandsEnvironmentsAndArgumentVectors) {
  auto read = [](const std::string& call) {
    FactsReading reading = scan_python_facts("x.py", "import os, subprocess\n" + call + "\n");
    Names found;
    for (const Fact& fact : reading.facts)
      found.push_back(fact.name);
    // Notes come after the facts and carry a prefix, so a caveat cannot pass for a variable name.
    for (const FamilyNote& note : reading.notes)
      found.push_back("caveat: " + note.text);
    return found;
  };
  EXPECT_EQ(read("os.system(cmd)"),
            Names{"caveat: a command run by a shell is not a string literal; the environment "
                  "variables it expands are not enumerated"});
  EXPECT_EQ(read("subprocess.run(['echo $HOME'], shell=True)"), Names{"HOME"});
  // The dictionary has no `**` entry, so the shell inherits no HOME and it is not reported either.
  EXPECT_EQ(read("subprocess.run('echo $A $HOME', shell=True, env={'A': '1'})"), Names{});
  EXPECT_EQ(read("subprocess.run('echo $A $HOME', shell=True, env={**os.environ, 'HOME': '/'})"),
            Names{"A"});
  EXPECT_EQ(read("subprocess.run('echo $A', shell=True, env=my_env)"),
            Names{"caveat: a command run by a shell is given an environment that is not a "
                  "literal; which variables it expands from the environment is not known"});
  // The long option is passed over despite its c, and `-c` is the last element, so there is no
  // command to check.
  EXPECT_EQ(read("subprocess.run(['bash', '--norc', '-c'])"), Names{});
  EXPECT_EQ(read("subprocess.run(['bash.exe', '-c', 'echo $USER'])"), Names{});
  // `ntpath` yields USERPROFILE alone, whereas `os.path` yields both home variables in the last
  // case.
  EXPECT_EQ(read("import ntpath\nntpath.expanduser('~/a')"), Names{"USERPROFILE"});
  EXPECT_EQ(
      read("os.path.expanduser('~bob/a')\nos.path.expanduser('')\nos.path.expanduser('/tmp')"),
      Names{});
  // Two rounds of escaping, C++ and then Python, leave `~\a`, which exercises the backslash form.
  EXPECT_EQ(read("os.path.expanduser('~\\\\a')"), (Names{"HOME", "USERPROFILE"}));
}

}  // namespace
}  // namespace zelvane::obligations::python
