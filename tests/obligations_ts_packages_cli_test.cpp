// `zelvane obligations --json` on published JS packages no one here wrote: cowsay's command line
// (yargs), borp's (util.parseArgs), the application express-generator writes (routers mounted
// from other files), the koa application koa-generator ships, and fastify's route-prefix
// example. The samples were checked by hand against the files under tests/fixtures/.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "json/read.h"
#include "json/value.h"
#include "json/write.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

json::Value ledger_of(std::string_view fixture, ScratchDir& scratch) {
  fs::path repo = scratch.path() / "repo";
  fs::copy(source_path("tests/fixtures/" + std::string(fixture)), repo,
           fs::copy_options::recursive);
  run_shell("cd '" + repo.string() + "' && git init -q .");
  BinaryRun run = run_zelvane({"obligations", repo.string(), "--json"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  return json::parse(run.out);
}

// "id site detail" of every obligation of a family, "-" for no detail.
std::vector<std::string> listed(const json::Value& ledger, std::string_view family) {
  std::vector<std::string> out;
  for (const json::Value& item : ledger.as_object().at("obligations").as_array()) {
    const json::Object& object = item.as_object();
    if (object.at("family").as_string() != family) continue;
    const json::Value& detail = object.at("detail");
    out.push_back(std::string(object.at("id").as_string()) + " " +
                  std::string(object.at("site").as_string()) + " " +
                  (detail.is_null() ? std::string("-") : std::string(detail.as_string())));
  }
  return out;
}

std::vector<std::string> reasons(const json::Value& ledger, std::string_view family) {
  std::vector<std::string> out;
  for (const json::Value& item : ledger.as_object().at("unresolved").as_array()) {
    const json::Object& object = item.as_object();
    if (object.at("family").as_string() == family)
      out.push_back(std::string(object.at("reason").as_string()) + " @" +
                    std::string(object.at("site").as_string()));
  }
  return out;
}

bool has(const std::vector<std::string>& items, std::string_view wanted) {
  return std::ranges::find(items, wanted) != items.end();
}

TEST(ObligationsTsPackagesCli, CowsaysYargsCommandLine) {
  ScratchDir scratch;
  json::Value ledger = ledger_of("cowsay-cli", scratch);
  std::vector<std::string> flags = listed(ledger, "flag");

  // `require('yargs').usage(...).options({...}).describe({...}).boolean([...]).alias('h', 'help')`:
  // five options, twelve more switches named by `describe`.
  EXPECT_EQ(flags.size(), 17u) << json::to_pretty_string(ledger);
  for (std::string_view want :
       {"flag:cli.js#-e cli.js:11 -", "flag:cli.js#-W cli.js:17 (number)",
        "flag:cli.js#--think cli.js:24 (boolean)", "flag:cli.js#-b cli.js:29 -",
        "flag:cli.js#-h cli.js:40 --help", "flag:cli.js#-l cli.js:47 -"})
    EXPECT_TRUE(has(flags, want)) << want << "\n" << json::to_pretty_string(ledger);
  EXPECT_TRUE(listed(ledger, "command").empty());
  EXPECT_TRUE(listed(ledger, "env").empty());
}

TEST(ObligationsTsPackagesCli, BorpsParseArgsCommandLine) {
  ScratchDir scratch;
  json::Value ledger = ledger_of("borp-cli", scratch);
  std::vector<std::string> flags = listed(ledger, "flag");

  EXPECT_EQ(flags.size(), 19u) << json::to_pretty_string(ledger);
  for (std::string_view want : {"flag:borp.js#--only borp.js:27 -o (boolean)",
                                "flag:borp.js#--concurrency borp.js:30 -c (string)",
                                "flag:borp.js#--no-timeout borp.js:33 (boolean)",
                                "flag:borp.js#--coverage-exclude borp.js:34 -X (string)",
                                "flag:borp.js#--reporter borp.js:40 -r (string)",
                                "flag:borp.js#--statements borp.js:50 (string)"})
    EXPECT_TRUE(has(flags, want)) << want << "\n" << json::to_pretty_string(ledger);
  // `process.env.GITHUB_ACTION` is read; NODE_V8_COVERAGE is only written.
  EXPECT_EQ(listed(ledger, "env"), std::vector<std::string>{"env:GITHUB_ACTION borp.js:111 -"});
  // The positionals (the test files) are taken from `args.positionals` by hand.
  EXPECT_TRUE(
      has(reasons(ledger, "command"), "positionals of parseArgs are read by hand @borp.js:24"))
      << json::to_pretty_string(ledger);
}

TEST(ObligationsTsPackagesCli, ExpressGeneratorsRoutersMountedFromOtherFiles) {
  ScratchDir scratch;
  json::Value ledger = ledger_of("express-generator-app", scratch);

  // Each router file exports its router; app.js requires them and mounts them under "/" and
  // "/users", so their routes are listed under the paths the application serves them at.
  EXPECT_EQ(listed(ledger, "route"), (std::vector<std::string>{
                                         "route:routes/index.js#GET / routes/index.js:5 -",
                                         "route:routes/users.js#GET /users routes/users.js:5 -",
                                     }))
      << json::to_pretty_string(ledger);
  std::vector<std::string> notes = reasons(ledger, "route");
  EXPECT_FALSE(has(notes,
                   "routes are mounted under a prefix \"/users\"; listed paths under it are "
                   "relative @app.js:18"))
      << json::to_pretty_string(ledger);
  EXPECT_TRUE(
      has(notes,
          "files are served by express.static from a directory that is not a string literal; "
          "their paths cannot be enumerated @app.js:15"));
}

TEST(ObligationsTsPackagesCli, KoaGeneratorsRoutersMountedFromOtherFiles) {
  ScratchDir scratch;
  json::Value ledger = ledger_of("koa-generator-app", scratch);

  // Checked by hand: routes/index.js declares three routes on its koa-router router,
  // routes/users.js two under its `router.prefix('/users')`; app.js mounts both routers without
  // a prefix through `app.use(router.routes(), router.allowedMethods())`.
  EXPECT_EQ(listed(ledger, "route"), (std::vector<std::string>{
                                         "route:routes/index.js#GET / routes/index.js:3 -",
                                         "route:routes/index.js#GET /json routes/index.js:13 -",
                                         "route:routes/index.js#GET /string routes/index.js:9 -",
                                         "route:routes/users.js#GET /users routes/users.js:5 -",
                                         "route:routes/users.js#GET /users/bar routes/users.js:9 -",
                                     }))
      << json::to_pretty_string(ledger);
  // The middleware packages are named as unknown, but no mount is left unread.
  for (const std::string& note : reasons(ledger, "route"))
    EXPECT_NE(note.find("is not one zelvane knows"), std::string::npos) << note;
}

TEST(ObligationsTsPackagesCli, FastifysRoutePrefixExample) {
  ScratchDir scratch;
  json::Value ledger = ledger_of("fastify-route-prefix", scratch);

  // The example loads fastify from the package's own folder (`require('../fastify')`), which is
  // read as fastify: each route is listed under the prefix its plugin is registered with, as the
  // example's own comments say.
  EXPECT_EQ(listed(ledger, "route"), (std::vector<std::string>{
                                         "route:route-prefix.js#GET /english/hello "
                                         "route-prefix.js:20 -",
                                         "route:route-prefix.js#GET /italian/hello "
                                         "route-prefix.js:28 -",
                                     }))
      << json::to_pretty_string(ledger);
  std::vector<std::string> notes = reasons(ledger, "route");
  EXPECT_TRUE(has(notes,
                  "import \"../fastify\" is not followed: no file of the repository backs it (a "
                  "generated file?) @route-prefix.js:3"));
  EXPECT_EQ(notes.size(), 1u) << json::to_pretty_string(ledger);
}

}  // namespace
}  // namespace zelvane::testing
