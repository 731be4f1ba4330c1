// Ruby import classification: a `require_relative` resolves against the importing file; any other
// require is a project file under a package's source root, the standard library, or a gem.
#include <algorithm>

#include "front_end/common/source_paths.h"
#include "languages/ruby/front/front_end.h"

namespace zelvane::front_end {
namespace {

using model::FileTable;
using model::ImportExternal;
using model::ImportInternal;
using model::ImportKind;
using model::ImportStandard;
using model::ImportUnknown;

// Names are compared whole, so a nested library has to be listed under its full path: "net/http"
// is here, and a plain "net" would not match it.
constexpr std::string_view kRubyStdlib[] = {
    "json",       "set",         "time",       "date",     "securerandom", "digest",     "base64",
    "erb",        "fileutils",   "pathname",   "tempfile", "stringio",     "strscan",    "uri",
    "net/http",   "open3",       "optparse",   "logger",   "yaml",         "psych",      "csv",
    "bigdecimal", "forwardable", "singleton",  "observer", "English",      "shellwords", "zlib",
    "socket",     "timeout",     "benchmark",  "pp",       "prettyprint",  "ostruct",    "open-uri",
    "tmpdir",     "etc",         "io/console", "monitor",  "weakref",      "objspace",   "ripper",
    "coverage",   "digest/sha2", "digest/md5", "openssl",  "cgi",          "rbconfig"};

bool is_stdlib(std::string_view name) {
  return std::find(std::begin(kRubyStdlib), std::end(kRubyStdlib), name) != std::end(kRubyStdlib);
}

// "set" becomes "set.rb", while "set.rb" stays as it is, so both ways of writing a require lead to
// the same file key.
std::string rb_form(std::string_view name) {
  return name.size() >= 3 && name.ends_with(".rb") ? std::string(name) : std::string(name) + ".rb";
}

}  // namespace

// The order of the checks is the rule here: project files are tried before the standard library,
// so a project that has its own json.rb under a source root gets that file for `require "json"`. A
// name that nothing claims falls through to a gem.
ImportKind ruby_import_kind(std::string_view importer, std::string_view import,
                            const FileTable& files, const model::ProjectSources& sources) {
  // The scan puts "./" before the name of each `require_relative`, and that prefix is what selects
  // this branch. It never falls through to packages or gems: a relative path without a file is
  // unknown.
  if (import.size() >= 2 && import.starts_with("./")) {
    std::string_view folder = folder_of(importer);
    std::string name = rb_form(import.substr(2));
    // From lib/a.rb, "./../b" gives the name "../b.rb" and the joined path "lib/../b.rb", which
    // must be normalised before it can equal a key of `files`. An importer without a folder uses
    // the name alone, which avoids a leading slash.
    std::optional<std::string> target =
        normalise_joined_path(folder.empty() ? name : std::string(folder) + "/" + name);
    if (!target) return ImportUnknown{};
    if (auto found = files.find(*target); found != files.end())
      return ImportInternal{found->second};
    return ImportUnknown{};
  }
  std::string candidate = rb_form(import);
  // The first package whose source root holds the file wins, so the order of `sources.packages`
  // decides between duplicates.
  for (const model::SourcePackage& package : sources.packages) {
    std::string key = package.src_dir.empty() ? candidate : package.src_dir + "/" + candidate;
    if (auto found = files.find(key); found != files.end()) return ImportInternal{found->second};
  }
  if (is_stdlib(import)) return ImportStandard{};
  // Without a slash `find` gives npos and `first` is the whole name. "json/add/core" is not listed
  // but its first segment is, so it counts as standard; "rack/utils" becomes the external "rack".
  std::string_view first = import.substr(0, import.find('/'));
  if (is_stdlib(first)) return ImportStandard{};
  return ImportExternal{std::string(first)};
}

}  // namespace zelvane::front_end
