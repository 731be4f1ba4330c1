/*
 * Checks, end to end, what the scanner reports for small Python sources: environment variables
 * read through configuration libraries, and request paths compared by hand. Each case passes a
 * source string to read(), which runs the whole scan and flattens facts and notes into text lines,
 * and then compares the complete list. An extra line, a missing one or a changed order therefore
 * fails a case as surely as a wrong name.
 */
#include "languages/python/obligations/config_reads.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "languages/python/obligations/file_reader.h"
#include "languages/python/obligations/routes/request_paths.h"

namespace zelvane::obligations::python {
namespace {

using Lines = std::vector<std::string>;

// "NAME (detail) @line" per env item, then "family@line: text" per caveat.
Lines read(const std::string& source) {
  // The whole scanner runs, not one reader, so results of other readers show up too, such as the
  // static files route in the Flask case.
  FactsReading reading = scan_python_facts("config.py", source);
  Lines lines;
  // Facts come before notes whatever their source lines, so the expected lists below are not in
  // line order. A fact's command and family are not printed.
  for (const Fact& fact : reading.facts)
    lines.push_back(fact.name + (fact.detail ? " (" + *fact.detail + ")" : "") + " @" +
                    std::to_string(fact.line));
  for (const FamilyNote& note : reading.notes)
    lines.push_back(std::string(family_spelling(note.family)) + "@" + std::to_string(note.line) +
                    ": " + note.text);
  return lines;
}

TEST(PythonConfigLibraries, DecoupleEnvironsFlaskAndStarlette) {
  EXPECT_EQ(read("import decouple\ndecouple.config('DEBUG', default=False, cast=bool)\n"
                 "decouple.config(option='PORT')\n"),
            (Lines{"DEBUG (default False) @2", "PORT @3"}));
  EXPECT_EQ(read("from environs import Env\nenv = Env()\nenv.int('PORT', 8000)\n"
                 "with env.prefixed('APP_'):\n    with env.prefixed('DB_'):\n"
                 "        env.str('HOST')\n"
                 "with env.prefixed(p):\n    env.str('X')\n"
                 "Env().bool('Y')\nenv.read_env()\nq = env.prefixed('APP_')\n"),
            (Lines{"PORT (default 8000) @3", "APP_DB_HOST @6", "Y @9",
                   "env@7: environs reads its variables under a prefix; they are not enumerated",
                   "env@8: environs reads this variable under a prefix that is not a string "
                   "literal; it is not enumerated",
                   "env@11: environs reads its variables under a prefix; they are not "
                   "enumerated"}));
  // Without an argument the prefix is FLASK_, and 'MYAPP' gains an underscore to become MYAPP_. A
  // prefix that is no literal is quoted by its source text.
  EXPECT_EQ(read("from flask import Flask\napp = Flask(__name__)\n"
                 "app.config.from_envvar('APP_SETTINGS')\napp.config.from_prefixed_env()\n"
                 "app.config.from_prefixed_env('MYAPP')\napp.config.from_prefixed_env(prefix)\n"),
            (Lines{"GET /static/<path:filename> (the application's static files) @2",
                   "APP_SETTINGS (path of a Flask config file (from_envvar)) @3",
                   "env@4: Flask reads every environment variable that starts with FLASK_ "
                   "(from_prefixed_env); they are not enumerated",
                   "env@5: Flask reads every environment variable that starts with MYAPP_ "
                   "(from_prefixed_env); they are not enumerated",
                   "env@6: Flask reads every environment variable under a prefix that is not a "
                   "literal (prefix) (from_prefixed_env); they are not enumerated"}));
  // The default is shown as written in the source, quotes included, and cast leaves no trace.
  EXPECT_EQ(read("from starlette.config import Config\nconfig = Config('.env')\n"
                 "DB = config('DATABASE_URL', cast=str, default='sqlite://')\n"
                 "config.get('X')\nconfig(name)\n"),
            (Lines{"DATABASE_URL (default 'sqlite://') @3", "X @4",
                   "env@5: environment variable name is not a string literal"}));
}

TEST(PythonRequestPaths, PathsMatchedByHandOncePerFunction) {
  const std::string handler =
      "from http.server import BaseHTTPRequestHandler\n"
      "class H(BaseHTTPRequestHandler):\n"
      "    def do_GET(self):\n"
      "        if self.path.startswith('/api'):\n            pass\n"
      "        if self.path.startswith('/b'):\n            pass\n"
      "    def do_POST(self):\n"
      "        if self.path == '/x':\n            pass\n";
  const std::string raw =
      "route@2: requests are handled by a raw http server; routes cannot be enumerated";
  EXPECT_EQ(read(handler), (Lines{raw, "route@4: the path is matched by hand",
                                  "route@9: the path is matched by hand"}));
  // A do_GET method alone is not enough: with object as base, neither the class nor its path test
  // is reported.
  EXPECT_EQ(read("class H(object):\n    def do_GET(self):\n        self.path.startswith('/a')\n"),
            Lines{});
  EXPECT_EQ(read("import socketserver\nclass H(socketserver.StreamRequestHandler):\n"
                 "    def handle(self):\n        self.path.startswith('/a')\n"),
            (Lines{raw, "route@4: the path is matched by hand"}));
  for (const char* test :
       {"environ['PATH_INFO'].startswith('/x')", "scope.get('path').endswith('/')",
        "re.match(r'/u/(\\d+)', env['REQUEST_URI'])"}) {
    SCOPED_TRACE(test);
    EXPECT_EQ(read(std::string("import re\ndef app(environ, scope, env):\n    ") + test + "\n"),
              Lines{"route@3: the path is matched by hand"});
  }
  // Near misses: the right key on a name that is not an environ, and an environ with a key that is
  // not the path.
  EXPECT_EQ(read("def app(request, environ):\n    request['PATH_INFO'].startswith('/x')\n"
                 "    environ['QUERY_STRING'].startswith('/x')\n"),
            Lines{});
  EXPECT_EQ(read("def app(environ):\n    p = environ['PATH_INFO']\n    p.removeprefix('/api')\n"),
            Lines{"route@3: the path is matched by hand"});
  EXPECT_EQ(read("def app(environ):\n    match environ['PATH_INFO']:\n        case '/':\n"
                 "            pass\n"),
            Lines{"route@2: the path is matched by hand"});
}

}  // namespace
}  // namespace zelvane::obligations::python
