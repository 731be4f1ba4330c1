/*
 * Turns the syntax tree of one Python file into a FactsReading. One PyFileContext, made afresh for
 * each call, carries the data: the table pass fills it first, the later passes read those tables
 * and add facts and caveats to the same context, and the result is moved out at the end. Imported
 * modules that none of the name tables below knows are then listed as packages. A construct that
 * cannot be followed leaves a caveat for each family of facts it may hide, so a gap in the reading
 * stays visible.
 */
#include "languages/python/obligations/file_reader.h"

#include <algorithm>
#include <map>

#include "base/utf8.h"
#include "languages/python/front/front_end.h"
#include "languages/python/obligations/ast.h"
#include "languages/python/obligations/click.h"
#include "languages/python/obligations/context.h"
#include "languages/python/obligations/passes.h"
#include "languages/python/obligations/routes/route_objects.h"
#include "languages/python/obligations/routes/routes.h"
#include "languages/python/obligations/surface.h"
#include "syntax/grammar.h"

namespace zelvane::obligations::python {
namespace {

using syntax::child_by_field;
using syntax::node_kind;
using syntax::one_of;

// An import of one of these leaves a flag and a command caveat. The table is also passed to
// python_known_import, so the module is not listed as an unknown package as well.
constexpr std::string_view kParsersWithoutDetector[] = {
    "docopt",         "fire", "optparse",       "getopt",       "cleo",  "cement",   "plac",
    "cyclopts",       "tap",  "configargparse", "jsonargparse", "clize", "arguably", "cappa",
    "simple_parsing", "hydra"};

// Compared with the first segment of a star-imported module, so `from collections.abc import *` is
// covered by `collections`.
constexpr std::string_view kHarmlessStdlibModules[] = {
    "math",      "cmath",     "typing",     "tkinter",     "turtle",   "ctypes",      "decimal",
    "fractions", "itertools", "functools",  "collections", "enum",     "dataclasses", "string",
    "re",        "random",    "statistics", "struct",      "operator", "types",       "abc",
    "copy",      "pprint",    "textwrap",   "json",        "csv",      "array",       "bisect",
    "heapq",     "numbers",   "contextlib"};

// Serves only to keep these frameworks out of the package list; importing one adds no caveat in
// this file.
constexpr std::string_view kRouteFrameworksWithoutDetector[] = {
    "tornado", "bottle",    "falcon",    "pyramid", "cherrypy", "litestar",
    "hug",     "responder", "connexion", "sanic",   "pecan"};

constexpr std::string_view kEnvLibrariesWithoutDetector[] = {"environs", "decouple", "dotenv",
                                                             "envparse", "environ",  "dynaconf"};

constexpr std::string_view kDetectedWebFrameworks[] = {"flask",   "fastapi", "starlette",
                                                       "aiohttp", "django",  "quart"};

// Checked by python_known_import on every call, whatever extra tables the caller passes.
constexpr std::string_view kReaderModules[] = {
    "click",       "typer",         "pydantic",       "rich_click",     "asyncclick",
    "flask_restx", "flask_restful", "rest_framework", "flask_restplus", "pydantic_settings"};

// Common libraries whose imports say nothing about commands, flags, routes or the environment
// the readers do not see.
// clang-format off
constexpr std::string_view kKnownLibraries[] = {
    "aiofiles", "aiohttp", "alembic", "anyio", "appdirs", "arrow", "asgiref", "attr", "attrs",
    "babel", "bcrypt", "bleach", "blinker", "boto3", "botocore", "bs4", "cachetools", "celery",
    "certifi", "cffi", "chardet", "charset_normalizer", "colorama", "coverage", "cryptography",
    "cython", "dateutil", "dill", "distro", "django", "dns", "docutils", "email_validator",
    "fastapi", "filelock", "flask", "flask_cors", "flask_login", "flask_sqlalchemy",
    "flask_wtf", "fsspec", "gevent", "google", "greenlet", "grpc", "gunicorn", "h11", "h2",
    "httpcore", "httpx", "hypothesis", "idna", "importlib_metadata", "importlib_resources",
    "iniconfig", "isodate", "itsdangerous", "jinja2", "jmespath", "joblib", "jsonschema", "jwt",
    "kombu", "lxml", "mako", "markdown", "markupsafe", "marshmallow", "matplotlib", "mock",
    "more_itertools", "msgpack", "multidict", "mypy", "mypy_extensions", "networkx", "nltk",
    "numpy", "oauthlib", "openpyxl", "orjson", "packaging", "pandas", "paramiko", "parso",
    "pathspec", "pendulum", "pexpect", "pika", "pkg_resources", "platformdirs", "pluggy",
    "prompt_toolkit", "protobuf", "psutil", "psycopg2", "ptyprocess", "py", "pyasn1",
    "pycparser", "pygments", "pymongo", "pymysql", "pyparsing", "pytest", "pytz", "quart",
    "redis", "regex", "requests", "requests_oauthlib", "rich", "rsa", "ruamel", "s3transfer",
    "scipy", "setuptools", "simplejson", "six", "sklearn", "slugify", "sniffio", "sortedcontainers",
    "soupsieve", "sqlalchemy", "starlette", "structlog", "sympy", "tabulate", "tenacity",
    "text_unidecode", "toml", "tomli", "tomli_w", "tomlkit", "toolz", "tqdm", "traitlets",
    "typing_extensions", "tzdata", "tzlocal", "ujson", "unidecode", "urllib3", "uvicorn",
    "virtualenv", "watchdog", "wcwidth", "webencodings", "websocket", "websockets", "werkzeug",
    "wheel", "wrapt", "wtforms", "xmltodict", "yaml", "yarl", "zipp", "zope"};
// clang-format on

bool in_list(std::span<const std::string_view> list, std::string_view name) {
  // The match is exact, so a dotted name such as `numpy.linalg` has to be cut to its root before
  // it is looked up.
  return std::find(list.begin(), list.end(), name) != list.end();
}

struct ReExport {
  std::string name;
  std::string origin;
  std::uint32_t line = 0;
};

// Walks the table rather than the imports, so with several such parsers the caveats come in table
// order, not in line order.
void note_parsers_without_detector(PyFileContext& context) {
  for (std::string_view module : kParsersWithoutDetector) {
    auto found = context.imported_modules.find(std::string(module));
    if (found == context.imported_modules.end()) continue;
    std::string text = "arguments are parsed by " + std::string(module) + ", which has no detector";
    // Such a parser may declare options as well as subcommands, so both families get the same
    // text.
    push_caveat(context, text, found->second, Family::Flag);
    push_caveat(context, text, found->second, Family::Command);
  }
}

void note_star_imports(PyFileContext& context) {
  for (const auto& [module, line] : context.star_imports) {
    std::string_view root = py_first_segment(module);
    if (py_star_import_is_followed(module)) continue;
    // A relative module such as `.math` is a sibling in the package and must not pass for the
    // standard library's `math`.
    if (!module.starts_with(".") && in_list(kHarmlessStdlibModules, root)) continue;
    std::string text =
        "names are imported with * from " + module + "; what they declare or read is not followed";
    // A star import can bring in anything, so none of the four families may be taken as complete.
    for (Family family : {Family::Command, Family::Flag, Family::Route, Family::Env})
      push_caveat(context, text, line, family);
  }
}

// Collects re-exported imports from `__all__` or, in a package's `__init__.py` without one, from
// its public from-imports. Both loops look at top-level statements only, so an `__all__` set
// inside an `if` is not seen. Needs import_aliases to be filled, and leaves declared_all in the
// context for later passes.
std::vector<ReExport> read_module_names(PyFileContext& context) {
  std::vector<ReExport> reexports;
  for (TSNode statement : syntax::node_children(context.root)) {
    std::optional<TSNode> assignment;
    for (TSNode child : syntax::node_children(statement)) {
      if (one_of(node_kind(child), {"assignment", "augmented_assignment"})) {
        assignment = child;
        break;
      }
    }
    if (!assignment) continue;
    auto left = child_by_field(*assignment, "left");
    auto right = child_by_field(*assignment, "right");
    if (!left || !right || text_of(context, *left) != "__all__") continue;
    auto items = py_string_list_items(*right, context.source);
    // Set before the items are checked: an `__all__` whose value cannot be read as a list of
    // strings still counts as declared and so switches off the fallback below. Items of a later
    // `+=` are added to the same list.
    if (!context.declared_all) context.declared_all.emplace();
    if (!items) continue;
    std::uint32_t line = syntax::node_line(*assignment);
    for (std::string& item : *items) {
      auto alias = context.import_aliases.find(item);
      // The name has to be looked up and copied here, before the next statement moves the string
      // away.
      if (alias != context.import_aliases.end()) reexports.push_back({item, alias->second, line});
      context.declared_all->push_back(std::move(item));
    }
  }
  if (!context.is_package_init || context.declared_all) return reexports;
  for (TSNode statement : syntax::node_children(context.root)) {
    if (node_kind(statement) != "import_from_statement") continue;
    std::uint32_t line = syntax::node_line(statement);
    for (TSNode item : syntax::children_by_field(statement, "name")) {
      auto [name, alias] = py_import_alias_names(item, context.source);
      std::string local = alias ? std::string(*alias) : std::string(name);
      // Python treats a leading underscore as private, so `argv as _argv` is not a re-export while
      // plain `argv` is.
      if (local.empty() || local.front() == '_') continue;
      auto found = context.import_aliases.find(local);
      if (found != context.import_aliases.end()) reexports.push_back({local, found->second, line});
    }
  }
  return reexports;
}

// Only the environment and sys.argv matter here; a re-export of anything else is dropped without a
// note.
void note_reexports(PyFileContext& context, const std::vector<ReExport>& reexports) {
  for (const ReExport& reexport : reexports) {
    if (py_is_os_environ(reexport.origin) || reexport.origin == "os.getenv" ||
        reexport.origin == "os.getenvb") {
      push_caveat(context,
                  reexport.origin + " is exported as " + reexport.name +
                      "; what importers read is not enumerated",
                  reexport.line, Family::Env);
    } else if (reexport.origin == "sys.argv") {
      std::string text = "sys.argv is exported as " + reexport.name + "; it is read elsewhere";
      push_caveat(context, text, reexport.line, Family::Flag);
      push_caveat(context, text, reexport.line, Family::Command);
    }
  }
}

}  // namespace

// True means that no table knows the module: `mylib` gives true, `numpy` and `os` give false.
// Expects a top-level name, since the tables hold no dotted ones.
bool python_known_import(std::string_view module,
                         std::initializer_list<std::span<const std::string_view>> extra) {
  if (module.empty()) return false;
  if (front_end::python_is_standard_module(module)) return false;
  if (in_list(kReaderModules, module) || in_list(kKnownLibraries, module)) return false;
  for (std::span<const std::string_view> table : extra)
    if (in_list(table, module)) return false;
  return true;
}

FactsReading scan_python_facts(std::string_view path, std::string_view source) {
  // Optional, so that the tree can be built inside the try block and still be alive for the scan
  // after it.
  std::optional<syntax::SyntaxTree> tree;
  try {
    tree.emplace(syntax::parse_source(syntax::Grammar::Python, std::string(source)));
  } catch (const std::exception&) {
    return {};
  }
  return scan_python_facts(path, *tree);
}

FactsReading scan_python_facts(std::string_view path, const syntax::SyntaxTree& tree,
                               std::vector<model::ImportRef>* imports, PyTreeNodes* nodes) {
  PyFileContext context;
  // The list of nodes the caller hands in lends its memory to this file's.
  if (nodes) context.nodes = std::move(*nodes);
  context.source = tree.source();
  context.source_is_utf8 = is_valid_utf8(context.source);
  context.root = tree.root();
  // The slash in the suffix matters: `pkg/__init__.py` matches, `pkg/my__init__.py` does not.
  context.is_package_init = path == "__init__.py" || path.ends_with("/__init__.py");
  // Has to run first, because the caveat passes that follow look up modules, star imports and
  // aliases in the tables of the context.
  build_file_tables(context, imports);
  note_parsers_without_detector(context);
  note_star_imports(context);
  note_reexports(context, read_module_names(context));
  if (imports_module(context, "django")) read_django_urlconf(context);
  flask_blueprint_routes(context);
  if (imports_module(context, "starlette")) read_starlette_configs(context);
  py_surface_walk(context);
  finish_python_surface(context);
  note_blueprint_modules(context, path);

  // An ordered map, so packages come out sorted by name whatever the order of the imports.
  std::map<std::string, std::uint32_t> modules(context.imported_modules.begin(),
                                               context.imported_modules.end());
  for (const auto& [module, line] : context.dynamic_imports) {
    auto [entry, made] = modules.emplace(module, line);
    if (!made) entry->second = std::min(entry->second, line);
  }
  // Taken only after the last pass, since every pass before this writes into the context; the
  // packages are then added to the moved reading.
  FactsReading reading = std::move(context.found);
  if (nodes) *nodes = std::move(context.nodes);
  for (const auto& [module, line] : modules)
    if (python_known_import(module, {kParsersWithoutDetector, kEnvLibrariesWithoutDetector,
                                     kRouteFrameworksWithoutDetector, kDetectedWebFrameworks}))
      reading.packages.push_back(PackageUse{module, line});
  return reading;
}

}  // namespace zelvane::obligations::python
