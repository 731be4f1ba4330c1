// Python import classification: another listed file, the standard library, an outside package
// or nothing known.
#include <algorithm>
#include <set>
#include <span>

#include "base/text.h"
#include "crates/crates.h"
#include "languages/python/front/front_end.h"

namespace zelvane::front_end {
namespace {

using model::FileTable;
using model::ImportExternal;
using model::ImportInternal;
using model::ImportKind;
using model::ImportStandard;
using model::ImportUnknown;

// Sorted by bytes for the binary search.
// clang-format off
constexpr std::string_view kStandardLibrary[] = {
    "__future__", "__main__", "_abc", "_aix_support", "_ast", "_asyncio", "_bisect", "_blake2",
    "_bz2", "_codecs", "_codecs_cn", "_codecs_hk", "_codecs_iso2022", "_codecs_jp", "_codecs_kr",
    "_codecs_tw", "_collections", "_collections_abc", "_compat_pickle", "_compression",
    "_contextvars", "_crypt", "_csv", "_ctypes", "_curses", "_curses_panel", "_datetime", "_dbm",
    "_decimal", "_elementtree", "_frozen_importlib", "_frozen_importlib_external", "_functools",
    "_gdbm", "_hashlib", "_heapq", "_imp", "_io", "_json", "_locale", "_lsprof", "_lzma",
    "_markupbase", "_md5", "_msi", "_multibytecodec", "_multiprocessing", "_opcode", "_operator",
    "_osx_support", "_overlapped", "_pickle", "_posixshmem", "_posixsubprocess", "_py_abc",
    "_pydatetime", "_pydecimal", "_pyio", "_pylong", "_queue", "_random", "_scproxy", "_sha1",
    "_sha2", "_sha3", "_signal", "_sitebuiltins", "_socket", "_sqlite3", "_sre", "_ssl", "_stat",
    "_statistics", "_string", "_strptime", "_struct", "_symtable", "_thread", "_threading_local",
    "_tkinter", "_tokenize", "_tracemalloc", "_typing", "_uuid", "_warnings", "_weakref",
    "_weakrefset", "_winapi", "_wmi", "_zoneinfo", "abc", "aifc", "antigravity", "argparse",
    "array", "ast", "asyncio", "atexit", "audioop", "base64", "bdb", "binascii", "bisect",
    "builtins", "bz2", "cProfile", "calendar", "cgi", "cgitb", "chunk", "cmath", "cmd", "code",
    "codecs", "codeop", "collections", "colorsys", "compileall", "concurrent", "configparser",
    "contextlib", "contextvars", "copy", "copyreg", "crypt", "csv", "ctypes", "curses",
    "dataclasses", "datetime", "dbm", "decimal", "difflib", "dis", "doctest", "email", "encodings",
    "ensurepip", "enum", "errno", "faulthandler", "fcntl", "filecmp", "fileinput", "fnmatch",
    "fractions", "ftplib", "functools", "gc", "genericpath", "getopt", "getpass", "gettext", "glob",
    "graphlib", "grp", "gzip", "hashlib", "heapq", "hmac", "html", "http", "idlelib", "imaplib",
    "imghdr", "importlib", "inspect", "io", "ipaddress", "itertools", "json", "keyword", "lib2to3",
    "linecache", "locale", "logging", "lzma", "mailbox", "mailcap", "marshal", "math", "mimetypes",
    "mmap", "modulefinder", "msilib", "msvcrt", "multiprocessing", "netrc", "nis", "nntplib", "nt",
    "ntpath", "nturl2path", "numbers", "opcode", "operator", "optparse", "os", "ossaudiodev",
    "pathlib", "pdb", "pickle", "pickletools", "pipes", "pkgutil", "platform", "plistlib", "poplib",
    "posix", "posixpath", "pprint", "profile", "pstats", "pty", "pwd", "py_compile", "pyclbr",
    "pydoc", "pydoc_data", "pyexpat", "queue", "quopri", "random", "re", "readline", "reprlib",
    "resource", "rlcompleter", "runpy", "sched", "secrets", "select", "selectors", "shelve",
    "shlex", "shutil", "signal", "site", "smtplib", "sndhdr", "socket", "socketserver", "spwd",
    "sqlite3", "sre_compile", "sre_constants", "sre_parse", "ssl", "stat", "statistics", "string",
    "stringprep", "struct", "subprocess", "sunau", "symtable", "sys", "sysconfig", "syslog",
    "tabnanny", "tarfile", "telnetlib", "tempfile", "termios", "test", "textwrap", "this",
    "threading", "time", "timeit", "tkinter", "token", "tokenize", "tomllib", "trace", "traceback",
    "tracemalloc", "tty", "turtle", "turtledemo", "types", "typing", "typing_extensions",
    "unicodedata", "unittest", "urllib", "uu", "uuid", "venv", "warnings", "wave", "weakref",
    "webbrowser", "winreg", "winsound", "wsgiref", "xdrlib", "xml", "xmlrpc", "zipapp", "zipfile",
    "zipimport", "zlib", "zoneinfo",
};
// clang-format on

constexpr std::string_view kBuiltinModules[] = {
    "gc", "sys", "time", "errno", "atexit", "marshal", "_thread", "builtins", "itertools"};

// Holds top-level names only, so `os` is found and `os.path` is not; python_import_kind passes the
// first dotted part. A new entry must keep byte order, where capitals come before lower case, as
// with `cProfile` before `calendar`.
bool is_standard_module(std::string_view name) {
  return std::binary_search(std::begin(kStandardLibrary), std::end(kStandardLibrary), name);
}

std::string dots_to_slashes(std::string_view text) {
  std::string out(text);
  std::replace(out.begin(), out.end(), '.', '/');
  return out;
}

// Brings a module name to the spelling that kModuleDistributions uses for its keys: `PIL` becomes
// `pil` and `pkg_resources` becomes `pkg-resources`.
std::string external_name(std::string_view first) {
  std::string name = to_lower(first);
  std::replace(name.begin(), name.end(), '_', '-');
  return name;
}

bool names_repository_folder(std::string_view first, const FileTable& files,
                             const PythonImportContext& context) {
  // The folder list holds single path pieces, so a name with a slash can't be in it and the paths
  // are scanned instead. The slashes around the name keep the match on whole pieces: `lib/x`
  // matches `a/lib/x/f.py` but not `mylib/x/f.py`.
  if (first.empty() || first.find('/') != std::string_view::npos) {
    std::string prefix = std::string(first) + "/";
    std::string inner = "/" + prefix;
    for (const auto& [path, index] : files) {
      if (std::string_view(path).starts_with(prefix) || path.find(inner) != std::string::npos)
        return true;
    }
    return false;
  }
  // Needs the list sorted, which python_import_context ensures by filling it from a std::set.
  return std::binary_search(context.folder_names.begin(), context.folder_names.end(), first);
}

// The result is a view into the argument, so it is valid only as long as that text is. A path
// without a folder gives an empty view.
std::string_view folder_of(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// Distributions that ship a top-level module of another name than any usual spelling of theirs,
// by module: (module, distribution), sorted by module.
constexpr std::pair<std::string_view, std::string_view> kModuleDistributions[] = {
    {"attr", "attrs"},
    {"bs4", "beautifulsoup4"},
    {"crypto", "pycryptodome"},
    {"cv2", "opencv-python"},
    {"fitz", "pymupdf"},
    {"gi", "pygobject"},
    {"mpl-toolkits", "matplotlib"},
    {"mysqldb", "mysqlclient"},
    {"pil", "pillow"},
    {"pkg-resources", "setuptools"},
    {"skimage", "scikit-image"},
    {"sklearn", "scikit-learn"},
    {"socks", "pysocks"},
    {"validate", "configobj"},
    {"websocket", "websocket-client"},
    {"win32api", "pywin32"},
    {"win32con", "pywin32"},
};

}  // namespace

// Tries the usual spellings in the order listed and returns the first one declared, then turns to
// the table: `yaml` finds a declared `pyyaml` through the `py` prefix, while `pil` finds `pillow`
// only through the table. The comparison is exact, so the name must already have the form
// external_name gives; `PIL` would miss the table.
std::optional<std::string> python_declared_owner(std::string_view imported,
                                                 const std::set<std::string>& declared) {
  const std::string name(imported);
  for (const std::string& candidate :
       {name, "python-" + name, "py" + name, "py-" + name, name + "-python", name + "python",
        name + "-py", name + "-binary"})
    if (declared.contains(candidate)) return candidate;
  for (const auto& [module, distribution] : kModuleDistributions)
    if (module == imported && declared.contains(std::string(distribution)))
      return std::string(distribution);
  return std::nullopt;
}

bool python_is_standard_module(std::string_view name) {
  return is_standard_module(name);
}

std::optional<std::size_t> resolve_python_module(const FileTable& files,
                                                 std::string_view module_path) {
  // Callers may leave a slash at the front: for `.util` in a top-level file, python_import_kind
  // builds `/util`, while the table is searched for `util.py`.
  while (module_path.starts_with("/"))
    module_path.remove_prefix(1);
  while (module_path.ends_with("/"))
    module_path.remove_suffix(1);
  std::string candidate = std::string(module_path) + ".py";
  if (auto found = files.find(candidate); found != files.end()) return found->second;
  candidate = std::string(module_path) + "/__init__.py";
  if (auto found = files.find(candidate); found != files.end()) return found->second;
  return std::nullopt;
}

// An empty folder would be looked up as `/__init__.py`, so python_import_kind checks that a path
// has a slash before it asks about its folder.
bool is_python_package_folder(std::string_view folder, const FileTable& files) {
  return files.contains(std::string(folder) + "/__init__.py");
}

// Gathers once what python_import_kind needs for each import, so that it doesn't have to walk all
// the files again. Dependencies of all packages go into one set, development ones included, so
// what one package declares counts for the files of every other.
PythonImportContext python_import_context(const FileTable& files,
                                          const model::ProjectSources& sources) {
  PythonImportContext context;
  // The empty root stands for the top of the repository and sorts first, so modules there are
  // tried before those under a package's source folder. The set also folds packages that share a
  // folder.
  std::set<std::string> roots{""};
  for (const model::SourcePackage& package : sources.packages)
    roots.insert(package.src_dir);
  context.roots.assign(roots.begin(), roots.end());
  for (const model::SourcePackage& package : sources.packages) {
    context.declared.insert(package.dependencies.begin(), package.dependencies.end());
    context.declared.insert(package.dev_dependencies.begin(), package.dev_dependencies.end());
  }
  std::set<std::string> folders;
  for (const auto& [path, index] : files) {
    std::vector<std::string_view> pieces = split_on(path, '/');
    // Stops before the last piece, which is the file name: `a/b/c.py` adds `a` and `b`.
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i)
      folders.emplace(pieces[i]);
    std::string_view file_name = pieces.back();
    if (file_name.ends_with(".py")) {
      // Keyed by the file name without `.py`, so `tools/util.py` and `scripts/util.py` share the
      // list under `util`.
      context.module_files[std::string(file_name.substr(0, file_name.size() - 3))].emplace_back(
          path, index);
    }
  }
  context.folder_names.assign(folders.begin(), folders.end());
  // Sorting by path makes the lists independent of the order in which the file table is walked.
  for (auto& [name, list] : context.module_files)
    std::sort(list.begin(), list.end());
  return context;
}

// The first test that matches decides, so their order is the rule. Listed files come before the
// standard library, so a `json.py` at the top of the repository wins over the standard `json`; a
// name that nothing else claims ends as an outside package.
ImportKind python_import_kind(std::string_view importer, std::string_view import,
                              const FileTable& files, const PythonImportContext& context) {
  if (import.starts_with(".")) {
    std::size_t dots = import.find_first_not_of('.');
    // Without this, an import of dots alone would leave npos here, and the substr below would
    // throw.
    if (dots == std::string_view::npos) dots = import.size();
    std::vector<std::string_view> pieces = split_on(importer, '/');
    pieces.pop_back();
    std::size_t depth = pieces.size();
    // One dot stays in the importer's folder and each further dot drops one: `..util` in
    // `a/b/c.py` has two dots and depth 2, which leaves depth 1 and the path `a/util`. With more
    // dots than folders the depth is held at 0, as the unsigned subtraction would wrap.
    depth = dots - 1 > depth ? 0 : depth - (dots - 1);
    std::string base = join(std::span(pieces).first(depth), "/");
    std::string rest = dots_to_slashes(import.substr(dots));
    if (!rest.empty()) base += "/" + rest;
    if (auto found = resolve_python_module(files, base)) return ImportInternal{*found};
    // A relative import can't name an outside package, so a miss ends here and doesn't go on to
    // the tests below.
    return ImportUnknown{};
  }

  std::string module_path = dots_to_slashes(import);
  for (const std::string& root : context.roots) {
    std::string candidate = root.empty() ? module_path : root + "/" + module_path;
    if (auto found = resolve_python_module(files, candidate)) return ImportInternal{*found};
  }
  std::vector<std::string_view> parts = split_on(import, '.');
  std::string_view first = parts.front();
  // The interpreter looks for built-in modules before it searches any folder, so the next step
  // must not take a neighbouring `time.py` for `time`.
  bool builtin = std::find(std::begin(kBuiltinModules), std::end(kBuiltinModules), first) !=
                 std::end(kBuiltinModules);
  if (!builtin && importer.find('/') != std::string_view::npos) {
    std::string_view folder = folder_of(importer);
    // Python puts a script's own folder on the search path, so `tools/run.py` can import
    // `tools/util.py` as plain `util`. This is assumed only for folders without an `__init__.py`,
    // since modules of a package are normally imported by their dotted names.
    if (!is_python_package_folder(folder, files)) {
      if (auto found = resolve_python_module(files, std::string(folder) + "/" + module_path)) {
        return ImportInternal{*found};
      }
    }
  }
  // Goes from the longest dotted prefix down to two parts, so the most specific entry wins:
  // `google.cloud.storage` is tried before `google.cloud`. A single part is left to the tests
  // below.
  for (std::size_t j = parts.size(); j >= 2; --j) {
    // The pieces must be views into `import` for this pointer difference to hold. For
    // `google.cloud` the second piece starts at 7 and has 5 characters, giving a length of 12.
    std::size_t length = parts[j - 1].data() + parts[j - 1].size() - import.data();
    std::string_view prefix = import.substr(0, length);
    if (crates::lookup_crate_entry("python", prefix)) return ImportExternal{std::string(prefix)};
  }
  if (is_standard_module(first)) return ImportStandard{};
  // The name matches a folder of the repository but no listed file was found for the import, so
  // calling it an outside package would be a guess.
  if (names_repository_folder(first, files, context)) return ImportUnknown{};
  // A declared distribution that ships the module is what it imports; else a module of the
  // repository's own, found on a path its scripts add, is, even when an outside package has its
  // name.
  const std::string name = external_name(first);
  // The result carries the module's name, not the distribution's: `yaml` owned by a declared
  // `pyyaml` is reported as `yaml`.
  if (python_declared_owner(name, context.declared)) return ImportExternal{name};
  std::vector<std::size_t> matches;
  if (auto found = context.module_files.find(std::string(first));
      found != context.module_files.end()) {
    for (const auto& [path, index] : found->second) {
      std::string_view folder = folder_of(path);
      // A file at the top has no folder to ask about, so the slash test must come first. Files
      // inside packages are left out, as a bare name doesn't normally reach them.
      if (path.find('/') == std::string::npos || !is_python_package_folder(folder, files))
        matches.push_back(index);
    }
  }
  if (matches.size() == 1) return ImportInternal{matches.front()};
  // Several candidates can't be told apart, so the import stays unknown unless the crate table has
  // an entry for the name, which makes it external.
  if (matches.size() > 1 && !crates::lookup_crate_entry("python", first)) return ImportUnknown{};
  return ImportExternal{name};
}

}  // namespace zelvane::front_end
