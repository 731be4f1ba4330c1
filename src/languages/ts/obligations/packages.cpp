/*
 * Sorts npm package names into fixed vocabularies, so that code reading a file's imports can tell
 * what kind of package it is looking at. The lists are constants and nothing here changes state,
 * so the functions can be called in any order. Accessors hand out a whole list as a view, while
 * predicates test one name, mostly through the shared contains() scan. The two broader questions,
 * is_known_package and package_without_detector, are put together from the narrower predicates.
 * Apart from a few prefix tests names compare exactly, so a caller has to reduce an import path to
 * its package name first.
 */
#include "languages/ts/obligations/packages.h"

#include <algorithm>
#include <array>

#include "languages/ts/front/scan.h"

namespace zelvane::obligations::ts {
namespace {

// Koa's two routers have rows but plain koa has none, because koa itself ships without a router;
// is_known_package names it separately. The array size must change together with the rows. Too
// small a size fails to compile, while too large a size compiles and leaves empty views at the
// end, which contains() would compare and router_frameworks() would hand out like real rows. The
// same holds for the other arrays below.
constexpr std::array<std::string_view, 10> kRouterFrameworks = {
    "express",     "fastify", "restify", "koa-router",  "@hapi/hapi",
    "@koa/router", "hono",    "polka",   "itty-router", "@tinyhttp/app"};

// Variants need rows of their own, since nothing relates one spelling to another: dotenv-safe and
// dotenv-flow match, while plain dotenv does not. A row added here also changes is_known_package
// and package_without_detector, which both go through is_env_config_package.
constexpr std::array<std::string_view, 11> kEnvConfig = {"znv",
                                                         "nconf",
                                                         "config",
                                                         "env-var",
                                                         "envalid",
                                                         "convict",
                                                         "dotenv-safe",
                                                         "dotenv-flow",
                                                         "@nestjs/config",
                                                         "@t3-oss/env-core",
                                                         "@t3-oss/env-nextjs"};

// Some parsers go by two names, such as oclif and @oclif/core or caporal and @caporal/core, and
// each name needs its own row because the comparison is exact. The list feeds
// cli_parser_packages() and is_known_package(). It plays no part in package_without_detector(), so
// a new row makes a parser known without marking it as lacking a detector.
constexpr std::array<std::string_view, 20> kCliParsers = {"commander",
                                                          "@commander-js/extra-typings",
                                                          "yargs",
                                                          "yargs-parser",
                                                          "minimist",
                                                          "meow",
                                                          "cac",
                                                          "arg",
                                                          "command-line-args",
                                                          "oclif",
                                                          "@oclif/core",
                                                          "clipanion",
                                                          "citty",
                                                          "sade",
                                                          "mri",
                                                          "caporal",
                                                          "@caporal/core",
                                                          "optionator",
                                                          "nopt",
                                                          "getopts"};

// These rows are matched whole, in contrast to the prefixes below. The Nest packages are listed
// one by one for that reason: a general @nestjs/ prefix would also take in @nestjs/config, which
// belongs to the environment list. Likewise socket.io is a server here, while socket.io-client
// sits among the packages without routes, and exact comparison keeps the two apart.
constexpr std::array<std::string_view, 12> kServersWithoutDetector = {"@nestjs/common",
                                                                      "@nestjs/core",
                                                                      "@apollo/server",
                                                                      "@trpc/server",
                                                                      "graphql-yoga",
                                                                      "type-graphql",
                                                                      "h3",
                                                                      "ws",
                                                                      "nitropack",
                                                                      "socket.io",
                                                                      "elysia",
                                                                      "moleculer"};

// Each row covers a family of packages by the start of the name. The first has no trailing slash
// because its family continues with a hyphen, so it matches both apollo-server and
// apollo-server-express. The two scopes end in a slash, so @elysiajs/cors matches but a scope that
// merely begins with the same letters does not. Packages outside these spellings, such as
// @apollo/server and elysia, need the exact rows above.
constexpr std::array<std::string_view, 3> kServerPrefixes = {"apollo-server", "@elysiajs/",
                                                             "@adonisjs/"};

// Rows are grouped by purpose and the alphabet starts again with each group, for example from
// zustand to @paralleldrive/cuid2, so the array as a whole is not sorted and a binary search over
// it would miss names. Order has no effect on the answer. No row here also satisfies
// is_known_package, and a new row should be checked against the other lists and prefixes to keep
// it that way, or one package would count both as free of routes and as a server or parser.
constexpr std::array<std::string_view, 227> kNoRoutes = {"@chakra-ui/react",
                                                         "@emotion/css",
                                                         "@emotion/react",
                                                         "@emotion/styled",
                                                         "@headlessui/react",
                                                         "@heroicons/react",
                                                         "@hookform/resolvers",
                                                         "@mui/icons-material",
                                                         "@mui/material",
                                                         "@react-three/fiber",
                                                         "@reduxjs/toolkit",
                                                         "@tanstack/react-query",
                                                         "@tanstack/react-table",
                                                         "antd",
                                                         "chart.js",
                                                         "class-variance-authority",
                                                         "classnames",
                                                         "clsx",
                                                         "d3",
                                                         "formik",
                                                         "framer-motion",
                                                         "i18next",
                                                         "immer",
                                                         "jotai",
                                                         "lit",
                                                         "lucide-react",
                                                         "mobx",
                                                         "mobx-react-lite",
                                                         "preact",
                                                         "react",
                                                         "react-chartjs-2",
                                                         "react-dom",
                                                         "react-dropzone",
                                                         "react-hook-form",
                                                         "react-hot-toast",
                                                         "react-i18next",
                                                         "react-icons",
                                                         "react-markdown",
                                                         "react-redux",
                                                         "react-select",
                                                         "react-toastify",
                                                         "recharts",
                                                         "recoil",
                                                         "redux",
                                                         "solid-js",
                                                         "sonner",
                                                         "svelte",
                                                         "swr",
                                                         "tailwind-merge",
                                                         "three",
                                                         "vue",
                                                         "zustand",
                                                         "@paralleldrive/cuid2",
                                                         "ajv",
                                                         "ajv-formats",
                                                         "big.js",
                                                         "bignumber.js",
                                                         "class-transformer",
                                                         "class-validator",
                                                         "clone-deep",
                                                         "date-fns",
                                                         "date-fns-tz",
                                                         "dayjs",
                                                         "decimal.js",
                                                         "deepmerge",
                                                         "dequal",
                                                         "fast-deep-equal",
                                                         "fp-ts",
                                                         "fuse.js",
                                                         "immutable",
                                                         "io-ts",
                                                         "joi",
                                                         "libphonenumber-js",
                                                         "lodash",
                                                         "lodash-es",
                                                         "luxon",
                                                         "moment",
                                                         "moment-timezone",
                                                         "ms",
                                                         "nanoid",
                                                         "neverthrow",
                                                         "numeral",
                                                         "object-hash",
                                                         "ramda",
                                                         "rfdc",
                                                         "rxjs",
                                                         "superstruct",
                                                         "ts-pattern",
                                                         "type-fest",
                                                         "ulid",
                                                         "underscore",
                                                         "uuid",
                                                         "valibot",
                                                         "validator",
                                                         "yup",
                                                         "zod",
                                                         "@iarna/toml",
                                                         "ansi-colors",
                                                         "ansi-styles",
                                                         "boxen",
                                                         "bytes",
                                                         "camelcase",
                                                         "change-case",
                                                         "chalk",
                                                         "cheerio",
                                                         "cli-progress",
                                                         "cli-table3",
                                                         "colorette",
                                                         "csv-parse",
                                                         "csv-stringify",
                                                         "diff",
                                                         "dompurify",
                                                         "entities",
                                                         "escape-string-regexp",
                                                         "exceljs",
                                                         "fast-xml-parser",
                                                         "figures",
                                                         "he",
                                                         "highlight.js",
                                                         "html-entities",
                                                         "iconv-lite",
                                                         "isomorphic-dompurify",
                                                         "js-yaml",
                                                         "jsdom",
                                                         "json5",
                                                         "kleur",
                                                         "log-symbols",
                                                         "markdown-it",
                                                         "marked",
                                                         "ora",
                                                         "papaparse",
                                                         "pdf-lib",
                                                         "pdfkit",
                                                         "picocolors",
                                                         "pluralize",
                                                         "pretty-bytes",
                                                         "pretty-ms",
                                                         "prismjs",
                                                         "qrcode",
                                                         "remark",
                                                         "sanitize-html",
                                                         "slugify",
                                                         "smol-toml",
                                                         "string-width",
                                                         "strip-ansi",
                                                         "unified",
                                                         "wrap-ansi",
                                                         "xlsx",
                                                         "xml2js",
                                                         "yaml",
                                                         "adm-zip",
                                                         "archiver",
                                                         "async",
                                                         "bluebird",
                                                         "chokidar",
                                                         "del",
                                                         "eventemitter3",
                                                         "fast-glob",
                                                         "file-type",
                                                         "fs-extra",
                                                         "glob",
                                                         "globby",
                                                         "graceful-fs",
                                                         "jszip",
                                                         "lru-cache",
                                                         "micromatch",
                                                         "mime",
                                                         "mime-types",
                                                         "minimatch",
                                                         "mitt",
                                                         "mkdirp",
                                                         "p-limit",
                                                         "p-map",
                                                         "p-queue",
                                                         "p-retry",
                                                         "picomatch",
                                                         "quick-lru",
                                                         "rimraf",
                                                         "tar",
                                                         "tmp",
                                                         "axios",
                                                         "cross-fetch",
                                                         "form-data",
                                                         "got",
                                                         "isomorphic-fetch",
                                                         "ky",
                                                         "node-fetch",
                                                         "qs",
                                                         "query-string",
                                                         "socket.io-client",
                                                         "superagent",
                                                         "supertest",
                                                         "argon2",
                                                         "bcrypt",
                                                         "bcryptjs",
                                                         "crypto-js",
                                                         "ejs",
                                                         "handlebars",
                                                         "jose",
                                                         "jsonwebtoken",
                                                         "mustache",
                                                         "nunjucks",
                                                         "pino",
                                                         "pug",
                                                         "winston",
                                                         "better-sqlite3",
                                                         "ioredis",
                                                         "mysql2",
                                                         "redis",
                                                         "sqlite3",
                                                         "@babel/runtime",
                                                         "@faker-js/faker",
                                                         "@jest/globals",
                                                         "@testing-library/jest-dom",
                                                         "@testing-library/react",
                                                         "@testing-library/user-event",
                                                         "chai",
                                                         "core-js",
                                                         "jest",
                                                         "mocha",
                                                         "nock",
                                                         "reflect-metadata",
                                                         "regenerator-runtime",
                                                         "sinon",
                                                         "source-map-support",
                                                         "tslib",
                                                         "vitest"};

// The size is a template parameter deduced from the argument, so one function serves arrays of
// different lengths and adding a row needs no change here.
template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view name) {
  // A linear scan, which works on unsorted rows and stops at the first match. Comparison is by
  // length and bytes, so case matters and a subpath does not match: express is found in the router
  // list, while Express and express/lib/router are not. An empty name finds nothing as long as
  // each array is filled by its rows.
  return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

// The returned view stays valid for the whole run, because the array has static storage and its
// rows point at string literals. Callers get read-only access and own nothing.
std::span<const std::string_view> router_frameworks() {
  // The array converts to a span without copying, and the span takes its length from the array, so
  // callers that loop over it pick up new rows by themselves.
  return kRouterFrameworks;
}
// Forwards to the front end's list rather than keeping a second copy, so this accessor and
// is_node_builtin cannot drift apart from it.
std::span<const std::string_view> node_builtin_modules() {
  // The leading :: and full path are needed. Inside this namespace a bare ts:: names
  // zelvane::obligations::ts, so a shorter call would find this very function and recurse without
  // end.
  return ::zelvane::ts::node_builtin_modules();
}
// Hands out the same rows that is_env_config_package tests. Use that predicate for a single name
// and this view to go through them all.
std::span<const std::string_view> env_config_packages() {
  return kEnvConfig;
}
// Command-line parsers have no single-name predicate in this interface, so a caller that needs to
// know whether one name is a parser has to search this view. A true result from is_known_package
// is not enough, since it covers servers and environment packages as well.
std::span<const std::string_view> cli_parser_packages() {
  return kCliParsers;
}

// True for the listed routers only. The framework names that is_known_package adds by hand, such
// as koa and next, give false here, so this test cannot stand in for a general check that a
// package is a web framework.
bool is_router_framework(std::string_view name) {
  return contains(kRouterFrameworks, name);
}
// Expects the bare module name. The list is kept without the node: prefix and the comparison is
// exact, so a caller has to strip the prefix from a specifier such as node:fs before asking.
bool is_node_builtin(std::string_view name) {
  // The list arrives as a span, whose length is not part of its type here, so contains(), which
  // takes only a std::array, cannot be used and the search is written out.
  const std::span<const std::string_view> builtins = ::zelvane::ts::node_builtin_modules();
  return std::find(builtins.begin(), builtins.end(), name) != builtins.end();
}
// Covers whole packages only, so @nestjs/config gives true while @nestjs/core gives false and is
// answered by is_server_without_detector instead.
bool is_env_config_package(std::string_view name) {
  return contains(kEnvConfig, name);
}
// False means only that the name has no row, not that the package does declare routes: express and
// a package nobody has listed both give false. A caller that must tell these two apart has to ask
// the other predicates as well. For example, react gives true here and false from
// is_known_package.
bool declares_no_routes(std::string_view name) {
  return contains(kNoRoutes, name);
}
// Tries the exact rows first and then the prefixes, and either is enough. For ws the exact scan
// answers at once. For @adonisjs/core the exact scan fails and the third prefix matches.
bool is_server_without_detector(std::string_view name) {
  if (contains(kServersWithoutDetector, name)) return true;
  // The test runs from the start of the name, so the prefix has to come first: my-apollo-server
  // does not match. A name shorter than a prefix is simply no match, and an empty name therefore
  // gives false.
  return std::any_of(kServerPrefixes.begin(), kServerPrefixes.end(),
                     [&](std::string_view prefix) { return name.starts_with(prefix); });
}

// Being known is wider than having a vocabulary: koa, next, nuxt, @sveltejs/kit and the
// @remix-run/ scope are named only here. Packages from the no-routes list and Node's built-in
// modules are not consulted, so lodash gives false, and a caller interested in those has to ask
// declares_no_routes or is_node_builtin separately.
bool is_known_package(std::string_view name) {
  // Only the last test is a prefix. @remix-run/node matches through its scope, while next-auth
  // does not match next, and @sveltejs/adapter-node does not match @sveltejs/kit. The parts have
  // no side effects, so their order affects only how soon the answer is found.
  return is_router_framework(name) || name == "koa" || contains(kCliParsers, name) ||
         is_env_config_package(name) || is_server_without_detector(name) || name == "next" ||
         name == "nuxt" || name == "@sveltejs/kit" || name.starts_with("@remix-run/");
}

// Both halves are also part of is_known_package, so a true result here implies a true result
// there; keep the two in step when adding a category. The reverse does not hold: express, yargs
// and next are known but give false here.
bool package_without_detector(std::string_view name) {
  // An unlisted package gives false too, so false alone does not say that a detector exists. Ask
  // is_known_package first to separate the two cases.
  return is_env_config_package(name) || is_server_without_detector(name);
}

}  // namespace zelvane::obligations::ts
