#include "languages/python/obligations/leak.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "languages/python/obligations/file_reader.h"

namespace zelvane::obligations::python {
namespace {

using Lines = std::vector<std::string>;

// "family name (detail) @line" per found item and "family@line: text" per caveat.
struct Reading {
  Lines facts;
  Lines notes;
};

// Scans the source under the fixed name `app.py` and keeps facts and notes in the order the scan
// returns them, so the list comparisons below also check order.
Reading read(const std::string& source) {
  FactsReading reading = scan_python_facts("app.py", source);
  Reading result;
  for (const Fact& fact : reading.facts) {
    std::string line =
        std::string(family_spelling(static_cast<Family>(fact.kind))) + " " + fact.name;
    if (fact.detail) line += " (" + *fact.detail + ")";
    result.facts.push_back(line + " @" + std::to_string(fact.line));
  }
  for (const FamilyNote& note : reading.notes)
    result.notes.push_back(std::string(family_spelling(note.family)) + "@" +
                           std::to_string(note.line) + ": " + note.text);
  return result;
}

const std::string kWhole = "env@2: the whole environment is read, not named variables";

struct Case {
  const char* name;
  const char* body;  // follows "import os, sys, subprocess, json\n" on line 1
  Lines facts;
  Lines notes;
};

// A row with empty `facts` and `notes` says that the use is fully understood and must stay silent,
// as for writes or an environment handed to `subprocess.run`.
TEST(PythonEnvironmentLeaks, ReadsWritesAndWholeEnvironmentUses) {
  const Case cases[] = {
      {"get with default",
       "os.environ.get('PORT', '8080')\n",
       {"env PORT (default '8080') @2"},
       {}},
      {"get with a variable",
       "os.environ.get(name)\n",
       {},
       {"env@2: environment variable name is not a string literal"}},
      {"subscript read", "x = os.environ['A']\n", {"env A @2"}, {}},
      {"writes",
       "os.environ['A'] = '1'\ndel os.environ['A'], os.environ['B']\n"
       "os.environ['A'] += ':x'\nos.environ.update(x)\nos.environ.clear()\n",
       {},
       {}},
      {"membership",
       "'DEBUG' in os.environ\n'X' not in os.environ\n",
       {"env DEBUG @2", "env X @3"},
       {}},
      {"environment in something", "os.environ in x\n", {}, {kWhole}},
      {"alias",
       "env = os.environ\nenv['A']\nfor k in env:\n    pass\n",
       {"env A @3"},
       {"env@2: module-level alias env of the whole environment can be read from other modules",
        "env@4: the whole environment is read, not named variables"}},
      {"handed to a process",
       "subprocess.run(c, env=os.environ)\nsubprocess.run(c, env={**os.environ, 'A': '1'})\n"
       "subprocess.run(c, env=dict(os.environ, A='1'))\n",
       {},
       {}},
      {"copy handed to exec", "os.execvpe(f, a, os.environ.copy())\n", {}, {kWhole}},
      {"dumped and printed",
       "json.dumps(dict(os.environ))\nprint(os.environ)\n",
       {},
       {kWhole, "env@3: the whole environment is read, not named variables"}},
      {"getenv as a value",
       "f = os.getenv\nos.getenv('A')\n",
       {"env A @3"},
       {"env@2: os.getenv is passed as a value; the names it reads are not enumerated"}},
      {"parameter hides the import", "def f(os):\n    os.environ['A']\n", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reading reading = read(std::string("import os, sys, subprocess, json\n") + c.body);
    // Facts of other families are dropped here, whereas the notes are compared unfiltered, so an
    // unexpected note of any family fails the row.
    Lines env_facts;
    for (const std::string& fact : reading.facts)
      if (fact.starts_with("env ")) env_facts.push_back(fact);
    EXPECT_EQ(env_facts, c.facts);
    EXPECT_EQ(reading.notes, c.notes);
  }
}

// Compares notes only. A direct read of `sys.argv` is expected as a pair, `flag` first and
// `command` second, while `sys.argv[0]` and a slice given to `parse_args` yield none.
TEST(PythonEnvironmentLeaks, CommandLineVectorFlow) {
  const Case cases[] = {
      {"program name", "name = sys.argv[0]\n", {}, {}},
      {"parsed",
       "import argparse\np = argparse.ArgumentParser()\np.parse_args(sys.argv[1:])\n",
       {},
       {}},
      {"printed",
       "print(sys.argv)\n",
       {},
       {"flag@2: sys.argv is read directly", "command@2: sys.argv is read directly"}},
      {"bound to a name",
       "args = sys.argv[1:]\n",
       {},
       {"flag@2: sys.argv is read directly", "command@2: sys.argv is read directly"}},
      {"handed to a function of the file",
       "def main(argv):\n    pass\nmain(sys.argv)\n",
       {},
       {"flag@4: sys.argv is read directly", "command@4: sys.argv is read directly"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reading reading = read(std::string("import os, sys, subprocess, json\n") + c.body);
    EXPECT_EQ(reading.notes, c.notes);
  }
}

TEST(PythonEnvironmentLeaks, ConfigurationLibrariesOncePerFile) {
  EXPECT_EQ(read("from dotenv import load_dotenv\nload_dotenv()\nload_dotenv()\n").notes,
            Lines{"env@2: environment variables are read through dotenv; they are not "
                  "enumerated"});
  EXPECT_EQ(read("from decouple import config\nconfig('A')\n").notes, Lines{});
  EXPECT_EQ(read("from decouple import config\ngetter = config\n").notes,
            Lines{"env@2: environment variables are read through decouple; they are not "
                  "enumerated"});
}

TEST(PythonCommandObjectEscapes, ReportsWhereParsersAndCommandsLeaveTheFile) {
  const std::string head = "import argparse\nparser = argparse.ArgumentParser()\n";
  auto notes = [&](const std::string& body) {
    Lines found;
    for (const std::string& note : read(head + body).notes)
      if (note.find("argparse parser") != std::string::npos) found.push_back(note);
    return found;
  };
  // The same escape happens twice on one line, yet one note per family is expected, which pins the
  // reporting to once per file and key.
  EXPECT_EQ(notes("registry.append(parser); registry.append(parser)\n"),
            (Lines{"flag@3: argparse parser parser is passed to registry.append; what is added "
                   "to it there is not enumerated",
                   "command@3: argparse parser parser is passed to registry.append; what is "
                   "added to it there is not enumerated"}));
  // Passing the parser to a function of the file is no escape by itself: `setup` only adds an
  // argument to it.
  EXPECT_EQ(notes("def setup(p):\n    p.add_argument('--x')\nsetup(parser)\n"), Lines{});
  EXPECT_EQ(notes("def setup(p):\n    plugins.extend(p)\nsetup(parser)\n"),
            (Lines{"flag@5: argparse parser parser is passed to setup, which hands it on to code "
                   "outside this file; what is added to it there is not enumerated",
                   "command@5: argparse parser parser is passed to setup, which hands it on to "
                   "code outside this file; what is added to it there is not enumerated"}));
  // The functions call each other, so following the parameter must end on the cycle, and a cycle
  // that reaches no outside code counts as no escape.
  EXPECT_EQ(notes("def a(p):\n    b(p)\ndef b(p):\n    a(p)\na(parser)\n"), Lines{});
  // The last function does nothing with its parameter, yet notes are expected: the chain from `a`
  // to `f` is longer than the nesting that is followed, and a parser not followed to the end is
  // reported.
  EXPECT_EQ(notes("def a(p):\n    b(p)\ndef b(p):\n    c(p)\ndef c(p):\n    d(p)\n"
                  "def d(p):\n    e(p)\ndef e(p):\n    f(p)\ndef f(p):\n    pass\na(parser)\n")
                .size(),
            2u);
  EXPECT_EQ(notes("child = argparse.ArgumentParser(parents=[parser])\n"), Lines{});
  EXPECT_EQ(notes("x = [parser]\n").size(), 2u);
  // Printing, storing on `self` and a truth test leave the parser within reach; the next case
  // stores it on another object and is reported.
  EXPECT_EQ(notes("print(parser)\nself.parser = parser\nif parser:\n    pass\n"), Lines{});
  EXPECT_EQ(notes("config.parser = parser\n"),
            (Lines{"flag@3: argparse parser parser is stored in config.parser; what is added to "
                   "it there is not enumerated",
                   "command@3: argparse parser parser is stored in config.parser; what is added "
                   "to it there is not enumerated"}));
  // Only the first note, the one for `flag`, is compared here.
  EXPECT_EQ(notes("f = lambda: parser\n").front(),
            "flag@3: argparse parser parser is used in an expression of kind lambda; what is "
            "added to it there is not enumerated");
}

TEST(PythonRouteLeaks, PatternListsConstructorsAndUndetectedFrameworks) {
  const std::string django = "from django.urls import path, include\nurlpatterns = []\n";
  // Other notes may appear for these harmless uses, so the loop rejects just the one about
  // changing patterns.
  for (const std::string& note :
       read(django + "urlpatterns += [path('a/', v)]\nfor p in urlpatterns:\n    pass\n"
                     "x = include(urlpatterns)\nn = len(urlpatterns)\n")
           .notes)
    EXPECT_EQ(note.find("patterns may change"), std::string::npos) << note;
  EXPECT_EQ(read(django + "register(urlpatterns)\n").notes,
            Lines{"route@3: urlpatterns is used where its patterns may change; the routes added "
                  "or removed there are not enumerated"});
  // Without the Django import the name `urlpatterns` has no special meaning, so the same call is
  // silent.
  EXPECT_EQ(read("urlpatterns = []\nregister(urlpatterns)\n").notes, Lines{});
  const std::string starlette = "from starlette.routing import Route\n";
  EXPECT_EQ(read(starlette + "routes = [Route('/', home)]\n").notes, Lines{});
  EXPECT_EQ(read(starlette + "make = Route\n").notes,
            Lines{"route@2: route constructor Route is used as a value; the routes it builds are "
                  "not enumerated"});
  const std::string flask = "from flask import Flask\napp = Flask(__name__)\n";
  // Binding the route method to a name is silent; passing it as an argument, as in the next case,
  // is reported.
  EXPECT_EQ(read(flask + "handler = app.route\n").notes, Lines{});
  EXPECT_EQ(read(flask + "decorate(app.route)\n").notes,
            Lines{"route@3: route method app.route is used as a value; the routes it declares "
                  "are not enumerated"});
  // Two applications of the same framework give one note, at the line of the first.
  EXPECT_EQ(read("from sanic import Sanic\na = Sanic('a')\nb = Sanic('b')\n").notes,
            Lines{"route@2: requests are handled by sanic, which has no detector"});
}

}  // namespace
}  // namespace zelvane::obligations::python
