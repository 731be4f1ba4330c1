/*
 * Feeds small Python sources, held as strings, to scan_python_child_calls and compares the
 * launches it returns with the expected list. One table holds sources with launches to find, the
 * other holds near misses that must give an empty list. No file is read and no child process is
 * started.
 */
#include "languages/python/profile/python_child_calls.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zelvane::profile {
namespace {

// Expected where a launch is found but its program cannot be read from the source, as in
// `check_output(cmd)`.
const std::optional<std::string> kNone;

// Builds an expected launch. The scopes are the first lines of the enclosing definitions,
// outermost first, so {2, 5, 7} sets def_line to 7; a module-level call passes {} and keeps the
// default def_line.
ChildCall call_at(uint32_t line, std::vector<uint32_t> scopes, std::optional<std::string> command) {
  ChildCall call;
  call.scopes = std::move(scopes);
  if (!call.scopes.empty()) call.def_line = call.scopes.back();
  call.line = line;
  call.command = std::move(command);
  return call;
}

TEST(PythonChildCalls, FindsLaunchesThroughEveryImportForm) {
  struct Case {
    const char* what;
    std::string source;
    std::vector<ChildCall> want;
  } cases[] = {
      {"a module under another name",
       "import subprocess as sp\n\n\n\n\n\n\n\n\n"
       "def status():\n    return sp.run(['git', 'status'])\n",
       {call_at(11, {10}, "git")}},
      {"a name imported from os",
       "from os import system\nsystem('FOO=1 BAR=2 make all')\n",
       {call_at(2, {}, "make")}},
      {"a launcher under another name, with a tuple",
       "from subprocess import Popen as P, check_output\nP(('ls', '-l'))\ncheck_output(cmd)\n",
       {call_at(2, {}, "ls"), call_at(3, {}, kNone)}},
      {"the args keyword, or no command at all",
       "import subprocess\nsubprocess.run(args=['ls'], check=True)\nsubprocess.run(check=True)\n",
       {call_at(2, {}, "ls"), call_at(3, {}, kNone)}},
      {"f-strings",
       "import os\nos.system(f'{tool} x')\nos.system(f'git {x}')\nos.system(f'git{x}')\n"
       "os.system(['a', f'{b}'])\n",
       {call_at(2, {}, kNone), call_at(3, {}, "git"), call_at(4, {}, kNone), call_at(5, {}, "a")}},
      {"a list whose program is interpolated",
       "import subprocess\nsubprocess.call([f'{x}', 'a'])\n",
       {call_at(2, {}, kNone)}},
      {"a decorated function counts from its decorator; classes and lambdas are scopes",
       "import subprocess\nclass Tool:\n\n\n    @staticmethod\n    def run():\n"
       "        f = lambda: subprocess.getoutput('date')\n",
       {call_at(7, {2, 5, 7}, "date")}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(scan_python_child_calls(c.source), c.want) << c.what;
}

// Here a familiar name is bound to another module, rebound, never imported, or is no launcher. The
// last source does not parse.
TEST(PythonChildCalls, IgnoresCallsThatStartNoProcess) {
  const char* sources[] = {
      "import json as subprocess\nsubprocess.run('ls')\n",
      "import os as x\nimport subprocess as x\nx.system('ls')\n",  // the later import wins
      "import subprocess\nsubprocess.list2cmdline(['ls'])\nrun('ls')\n",
      "from os import path\nfrom shutil import run\nrun('ls')\npath('ls')\n",
      "import os.path\nos.system('ls')\n",  // binds "os.path", not the module os
      "def broken(:\n",
  };
  for (const char* source : sources)
    EXPECT_EQ(scan_python_child_calls(source), std::vector<ChildCall>()) << source;
}

}  // namespace
}  // namespace zelvane::profile
