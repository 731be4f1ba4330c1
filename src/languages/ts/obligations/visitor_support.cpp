/*
 * Answers the questions a TypeScript reader asks about one file from data gathered beforehand:
 * import records, binding counts, recorded Commander uses and syntax nodes. Lookups by local name
 * mostly go through one helper, which takes the first binding in record order; the `parseArgs` and
 * `createServer` lookups filter by package first instead. Nothing is kept between calls except
 * constant tables, so results depend on the arguments. Two functions write to a set the caller
 * owns, which is how findings accumulate over several calls. The checks work on names without
 * scopes, so a name declared twice is given up rather than resolved.
 */
#include "languages/ts/obligations/visitor_support.h"

#include <algorithm>

#include "languages/ts/obligations/packages.h"
#include "languages/ts/obligations/syntax.h"

namespace zelvane::obligations::ts {
namespace {

using syntax::node_kind;

// Bounds the walk in `member_path_names`. The root identifier uses one step too, so the longest
// chain that resolves has 255 members plus its root, 256 names in all.
constexpr int kMemberLimit = 256;

// Returns pointers into `imports`, which must outlive them and stay unmodified. `binding` may be
// null when the caller needs just the record, and it is left untouched when nothing matches.
const TsImportRecord* first_binding(const std::vector<TsImportRecord>& imports,
                                    std::string_view local, const TsImportBinding** binding) {
  for (const TsImportRecord& record : imports) {
    for (const TsImportBinding& b : record.bindings) {
      if (b.local == local) {
        if (binding) *binding = &b;
        return &record;
      }
    }
  }
  return nullptr;
}

}  // namespace

// False covers two cases, a name bound to a package and a name no import binds, so it does not
// prove that the name comes from a package.
bool import_is_local(const std::vector<TsImportRecord>& imports, std::string_view local) {
  const TsImportRecord* record = first_binding(imports, local, nullptr);
  if (!record) return false;
  const std::string& package = record->package;
  // An empty package counts as local. A scoped name such as `@koa/router` starts with `@` and so
  // does not.
  return package.empty() || package.starts_with('#') || package.starts_with('.') ||
         package.starts_with('/');
}

// No value means that no import binds the name, while a present but empty string means a record
// whose package is empty. Callers must keep the two apart.
std::optional<std::string> import_package_of(const std::vector<TsImportRecord>& imports,
                                             std::string_view local) {
  const TsImportRecord* record = first_binding(imports, local, nullptr);
  if (!record) return std::nullopt;
  return record->package;
}

bool imports_any_package(const std::vector<TsImportRecord>& imports,
                         const std::vector<std::string_view>& packages) {
  return std::any_of(imports.begin(), imports.end(), [&](const TsImportRecord& record) {
    // Compares whole names, so asking for `react` does not match an import of `react-dom`.
    return std::find(packages.begin(), packages.end(), record.package) != packages.end();
  });
}

std::optional<std::pair<std::string, std::optional<std::string>>> import_origin(
    const std::vector<TsImportRecord>& imports, std::string_view local) {
  const TsImportBinding* binding = nullptr;
  const TsImportRecord* record = first_binding(imports, local, &binding);
  if (!record) return std::nullopt;
  // `first_binding` sets `binding` whenever it returns a record, so the null check on `record`
  // covers both pointers.
  return std::make_pair(record->package, binding->imported);
}

bool imports_server_framework(const std::vector<TsImportRecord>& imports) {
  // Matched as whole names, which is why `koa-router` needs its own entry beside `koa`. The names
  // are bare because the records are too: `node:http` is looked up here as `http`.
  static constexpr std::string_view kServers[] = {"h3",
                                                  "ws",
                                                  "koa",
                                                  "hono",
                                                  "http",
                                                  "next",
                                                  "nuxt",
                                                  "polka",
                                                  "https",
                                                  "http2",
                                                  "elysia",
                                                  "express",
                                                  "fastify",
                                                  "restify",
                                                  "nitropack",
                                                  "socket.io",
                                                  "moleculer",
                                                  "koa-router",
                                                  "@hapi/hapi",
                                                  "@koa/router",
                                                  "itty-router",
                                                  "@nestjs/core",
                                                  "@trpc/server",
                                                  "graphql-yoga",
                                                  "type-graphql",
                                                  "@tinyhttp/app",
                                                  "apollo-server",
                                                  "@sveltejs/kit",
                                                  "@nestjs/common",
                                                  "@apollo/server"};
  // Families of packages matched by their beginning: `apollo-server-express` is in no list but
  // passes through `apollo-server`. An entry ending in `/` takes in a whole scope.
  static constexpr std::string_view kPrefixes[] = {"apollo-server", "@elysiajs/", "@adonisjs/",
                                                   "@remix-run/"};
  for (const TsImportRecord& record : imports) {
    std::string_view package = record.package;
    if (std::find(std::begin(kServers), std::end(kServers), package) != std::end(kServers))
      return true;
    for (std::string_view prefix : kPrefixes) {
      if (package.starts_with(prefix)) return true;
    }
  }
  return false;
}

// Filters on the package before the local name, so an earlier import of the same name from
// elsewhere does not hide the match, as it would with `first_binding`.
std::optional<TsImportBinding> find_parse_args_import(const std::vector<TsImportRecord>& imports,
                                                      std::string_view local) {
  for (const TsImportRecord& record : imports) {
    if (record.package != "util") continue;
    for (const TsImportBinding& b : record.bindings) {
      // `imported` is the name on the exporting side, so `import { parseArgs as p }` is found
      // under `p`. A whole-module binding has no imported name and never equals the text.
      if (b.local == local && b.imported == "parseArgs") return b;
    }
  }
  return std::nullopt;
}

// Works like `find_parse_args_import`, with three packages and two exported names. The result is a
// copy, so it stays valid after `imports` changes.
std::optional<TsImportBinding> find_create_server_import(const std::vector<TsImportRecord>& imports,
                                                         std::string_view local) {
  for (const TsImportRecord& record : imports) {
    if (record.package != "http" && record.package != "https" && record.package != "http2")
      continue;
    for (const TsImportBinding& b : record.bindings) {
      if (b.local == local && (b.imported == "createServer" || b.imported == "createSecureServer"))
        return b;
    }
  }
  return std::nullopt;
}

void collect_env_function_imports(const std::vector<TsImportRecord>& imports,
                                  const DeclaredNames& declared, TsNameSet& names) {
  for (const TsImportRecord& record : imports) {
    if (record.package != "hono") continue;
    for (const TsImportBinding& b : record.bindings) {
      // `names` carries no scope, so a second `env` declared inside some function could not be
      // told from the import. Such a name is left out entirely rather than risk reading the wrong
      // one. Entries already in `names` stay.
      if (b.imported == "env" && !declared_more_than_once(declared, b.local)) names.insert(b.local);
    }
  }
}

// `reported` carries over between calls, so passing the same set again yields nothing new. Pass a
// fresh set to get the full list again.
std::vector<std::pair<std::string, std::uint32_t>> undetected_arg_parsers(
    const std::vector<TsImportRecord>& imports, std::set<std::string>& reported) {
  static constexpr std::string_view kUndetected[] = {"cac",
                                                     "arg",
                                                     "mri",
                                                     "meow",
                                                     "sade",
                                                     "nopt",
                                                     "oclif",
                                                     "citty",
                                                     "caporal",
                                                     "getopts",
                                                     "minimist",
                                                     "clipanion",
                                                     "optionator",
                                                     "@oclif/core",
                                                     "yargs-parser",
                                                     "@caporal/core",
                                                     "command-line-args"};
  std::vector<std::pair<std::string, std::uint32_t>> found;
  for (const TsImportRecord& record : imports) {
    if (std::find(std::begin(kUndetected), std::end(kUndetected), record.package) ==
        std::end(kUndetected))
      continue;
    if (reported.insert(record.package).second) found.emplace_back(record.package, record.line);
  }
  return found;
}

std::optional<std::string> file_route_convention(std::string_view path,
                                                 const std::vector<TsImportRecord>& imports) {
  std::string normal(path);
  // Paths with Windows separators must match the same rules, which compare names split at `/`.
  std::replace(normal.begin(), normal.end(), '\\', '/');
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Splits at each slash: `app/blog/page.tsx` gives app, blog and page.tsx. At least one part is
  // pushed even for an empty path, so `parts.back()` below has an element to read.
  for (;;) {
    std::size_t slash = normal.find('/', start);
    // On the last part `slash` is `npos`, and the huge length that results is cut by `substr` to
    // the end of the string.
    parts.push_back(normal.substr(start, slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  std::string file = parts.back();
  std::vector<std::string> dirs(parts.begin(), parts.end() - 1);
  // Cuts at the last dot, so `+page.server.ts` has the stem `+page.server` and the extension `ts`.
  // The rules for `+server` and `+page.server` depend on this.
  std::size_t dot = file.rfind('.');
  std::string stem = dot == std::string::npos ? file : file.substr(0, dot);
  std::string extension = dot == std::string::npos ? std::string() : file.substr(dot + 1);
  bool script = syntax::one_of(extension, {"ts", "js", "tsx", "jsx", "mjs"});
  bool uses_next = imports_any_package(imports, {"next"});
  bool uses_react = uses_next || imports_any_package(imports, {"react"});
  auto has_dir = [&](std::string_view name) {
    return std::find(dirs.begin(), dirs.end(), name) != dirs.end();
  };
  // The two directories must be neighbours but may sit at any depth: `web/pages/api/x.ts` has
  // pages followed by api, while `pages/blog/api/x.ts` does not.
  auto followed = [&](std::string_view first, std::string_view second) {
    for (std::size_t i = 0; i + 1 < dirs.size(); ++i) {
      if (dirs[i] == first && dirs[i + 1] == second) return true;
    }
    return false;
  };
  if (stem == "page") {
    // A top-level `page` file has no directory for the rules below to match, so the search ends
    // here.
    if (dirs.empty()) return std::nullopt;
    // The extension check keeps `app/page.css` from counting as a page. Such a file goes on to the
    // remaining rules.
    if (has_dir("app") && script) return "app/**/page";
  }
  if (stem == "route") {
    if (dirs.empty()) return std::nullopt;
    if (has_dir("app")) return "app/**/route";
  }
  if (dirs.size() >= 2 && followed("pages", "api")) return "pages/api/**";
  bool skip_to_server = false;
  if (has_dir("pages") && script) {
    if (stem == "_app" || stem == "_document" || stem == "_error") {
      skip_to_server = true;
    } else if (uses_react) {
      return "pages/**";
    }
  }
  // Accepted at the top or directly in `src`, so `src/middleware.ts` fits and `lib/middleware.ts`
  // does not. A path written `./middleware.ts` fails as well, because its `.` counts as a
  // directory.
  if (!skip_to_server && stem == "middleware" && syntax::one_of(extension, {"ts", "js", "mjs"}) &&
      uses_next && (dirs.empty() || (dirs.size() == 1 && dirs[0] == "src")))
    return "middleware";
  if (dirs.size() >= 2) {
    if (followed("server", "api")) return "server/api/**";
    if (followed("server", "routes")) return "server/routes/**";
    if (followed("server", "middleware")) return "server/middleware/**";
  }
  if (stem == "+server") return "**/+server";
  if (dirs.size() >= 2 && followed("app", "routes")) return "app/routes/**";
  if (stem == "+page.server" && dirs.size() >= 2 && followed("src", "routes"))
    return "src/routes/**/+page.server";
  return std::nullopt;
}

// Walks inwards from the outermost member, so names are gathered back to front:
// `req.headers['x-y']` pushes x-y, headers, req, and the result is built from the reverse
// iterators.
std::optional<std::vector<std::string>> member_path_names(TSNode expression,
                                                          std::string_view source) {
  std::vector<std::string> reversed;
  TSNode node = ts_unwrap_expression(expression);
  for (int step = 0; step < kMemberLimit; ++step) {
    if (node_kind(node) == "identifier") {
      reversed.emplace_back(syntax::node_text(node, source));
      return std::vector<std::string>(reversed.rbegin(), reversed.rend());
    }
    std::optional<TsMember> member = ts_member(node);
    // Something other than a member or identifier, such as the call in `req.get().url`, ends the
    // walk. The names gathered so far are discarded, not returned as a partial path.
    if (!member) return std::nullopt;
    std::optional<std::string> name = ts_member_static_name(node, source);
    // A computed member whose name cannot be told from the source makes the whole path unknown.
    if (!name) return std::nullopt;
    reversed.push_back(std::move(*name));
    // Unwrapping at every level, not just at the start, lets a wrapped object in the middle of a
    // chain be followed too.
    node = ts_unwrap_expression(member->object);
  }
  return std::nullopt;
}

// The whole list must match, so `req.url.length` and `this.req.url` are not path reads. A caller
// that wants to accept a longer chain must cut it down first.
bool is_request_path_read(const std::vector<std::string>& names) {
  static const std::vector<std::vector<std::string>> kReads = {{"req", "url"},
                                                               {"req", "path"},
                                                               {"req", "originalUrl"},
                                                               {"request", "url"},
                                                               {"ctx", "path"},
                                                               {"ctx", "url"},
                                                               {"ctx", "request", "path"},
                                                               {"ctx", "request", "url"},
                                                               {"req", "nextUrl", "pathname"},
                                                               {"request", "nextUrl", "pathname"}};
  return std::find(kReads.begin(), kReads.end(), names) != kReads.end();
}

// Looks for attachment in three ways: the expression lies inside a recorded added span, it starts
// a recorded chain, or the name it is bound to is added or used as a chain root. With none of
// these the command stands alone.
bool command_is_standalone(const CommanderProgramUses& uses, TsSpan span) {
  for (const TsSpan& added : uses.added_spans) {
    // Containment includes equal ends. With an added span of 10 to 40, a `new` at 15 to 30 is
    // attached, while one at 35 to 50 merely overlaps and is not.
    if (span.start >= added.start && span.end <= added.end) return false;
  }
  if (uses.chain_new_starts.contains(span.start)) return false;
  auto bound = uses.new_bindings.find(span.start);
  // A bound command is judged by its name, so `const build = new Command('b')` is attached if
  // `program.addCommand(build)` was recorded, even when that call comes earlier in the file.
  if (bound != uses.new_bindings.end())
    return !uses.added_names.contains(bound->second) && !uses.chain_roots.contains(bound->second);
  return true;
}

// A name missing from the counts gives false, the same as a name bound once.
bool declared_more_than_once(const DeclaredNames& declared, std::string_view name) {
  auto it = declared.binding_counts.find(name);
  return it != declared.binding_counts.end() && it->second >= 2;
}

bool is_bind_call(const BoundAliases& aliases, std::uint32_t start) {
  return aliases.bind_call_starts.contains(start);
}

bool is_noted_type_library(std::string_view package) {
  // Whole names again, and a different set from the one in `imports_server_framework`: `express`
  // is absent here, and no prefixes apply.
  static constexpr std::string_view kLibraries[] = {"znv",
                                                    "nconf",
                                                    "config",
                                                    "elysia",
                                                    "env-var",
                                                    "envalid",
                                                    "convict",
                                                    "dotenv-safe",
                                                    "dotenv-flow",
                                                    "@nestjs/config",
                                                    "@nestjs/common",
                                                    "@nestjs/core",
                                                    "@apollo/server",
                                                    "@t3-oss/env-core",
                                                    "@t3-oss/env-nextjs",
                                                    "nitropack",
                                                    "@trpc/server",
                                                    "graphql-yoga",
                                                    "type-graphql",
                                                    "socket.io",
                                                    "moleculer",
                                                    "h3",
                                                    "ws"};
  return std::find(std::begin(kLibraries), std::end(kLibraries), package) != std::end(kLibraries);
}

// Accepts two forms: an identifier, resolved through the import table, and a direct `require`
// call, read from the syntax. Wrappers around the expression, the callee or both are stripped
// first.
bool ts_is_module_object(const std::vector<TsImportRecord>& imports, const DeclaredNames& declared,
                         TSNode expression, std::string_view package, std::string_view source) {
  TSNode node = ts_unwrap_expression(expression);
  if (node_kind(node) == "identifier") {
    std::string_view name = syntax::node_text(node, source);
    // Without scopes, a name bound twice could refer to either binding, so the answer is no.
    if (declared_more_than_once(declared, name)) return false;
    const TsImportBinding* binding = nullptr;
    const TsImportRecord* record = first_binding(imports, name, &binding);
    // A binding with an imported name stands for one export: in `import { exec } from
    // 'child_process'`, `exec` is not the module object, while `cp` in `import * as cp` is.
    return record && record->package == package && !binding->imported;
  }
  std::optional<TSNode> call = ts_as_call(node);
  if (!call) return false;
  std::optional<TsCall> view = ts_call(*call);
  TSNode callee = ts_unwrap_expression(view->callee);
  if (node_kind(callee) != "identifier" || syntax::node_text(callee, source) != "require" ||
      view->arguments.empty())
    return false;
  // The argument must be a string literal. Its specifier is reduced to a package before comparing,
  // so `require('node:child_process')` matches `child_process`.
  std::optional<std::string> specifier = ts_string_literal_value(view->arguments[0], source);
  return specifier && package_of_specifier(*specifier) == package;
}

}  // namespace zelvane::obligations::ts
