// `zelvane obligations --evidence` through the binary on recordings of servers laid out as
// generated and tutorial apps lay theirs out: routers and blueprints declared in modules of
// their own, and mounted under prefixes built of the file's constants. Each recorded
// request is linked to the route that answers it at its full path.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "json/read.h"
#include "json/value.h"
#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = ZELVANE_SOURCE_DIR;

fs::path copy_fixture(const ScratchDir& scratch, const std::string& name) {
  const fs::path repo = scratch.path() / fs::path(name).filename();
  fs::create_directories(repo);
  fs::copy(kSource / "tests/fixtures" / name, repo, fs::copy_options::recursive);
  return repo;
}

// The state of every route obligation of the evidence, with its cases or its note.
std::map<std::string, std::string> route_states(const fs::path& repo) {
  const BinaryRun run = run_zelvane({"obligations", repo.string(), "--evidence", "--json"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  std::map<std::string, std::string> states;
  const json::Value evidence = json::parse(run.out);
  for (const json::Value& entry : evidence.find("entries")->as_array()) {
    if (entry.find("family")->as_string() != "route") continue;
    std::string state = entry.find("state")->as_string();
    if (const json::Value* cases = entry.find("cases"))
      for (const json::Value& id : cases->as_array())
        state += " " + id.as_string();
    if (const json::Value* note = entry.find("note")) state += ": " + note->as_string();
    states[entry.find("id")->as_string()] = state;
  }
  return states;
}

// An express-generator app whose users router, in routes/users.js, is mounted at
// `${V1}/users` with `const V1 = `${API}/v1``: its route is served at /api/v1/users, and the
// home page's request fits only the home route.
TEST(EvidenceRoutesCli, ExpressRouterOfAnotherFileUnderAConstantPrefix) {
  if (!find_program("node")) GTEST_SKIP() << "needs node";
  ScratchDir scratch;
  const fs::path repo = copy_fixture(scratch, "express-api-prefix");
  BinaryOptions options;
  options.env["NODE_PATH"] = (kSource / "deps/npm-samples/node_modules").string();
  const BinaryRun record =
      run_zelvane({"app", "record", repo.string(), "--http", "--no-traps", "--inputs",
                   (repo / "inputs.jsonl").string(), "--", "node", "bin/www"},
                  options);
  ASSERT_EQ(record.exit_code, 0) << record.out << record.err;
  EXPECT_EQ(route_states(repo),
            (std::map<std::string, std::string>{
                {"route:routes/index.js#GET /", "matched http:home"},
                {"route:routes/users.js#GET /api/v1/users", "matched http:users"},
            }));
}

// json-server's router: a function builds an express router, declares `GET /db` on it and
// returns it; the server module passes the function on as a property of its exports, beside
// `create`, which builds the express application. The command line mounts the router's result
// on the application `create()` gives, in a function whose `app` is not the other `app` of the
// file. `GET /db` is served at the root; the routers mounted under a prefix built from the
// data stay relative.
TEST(EvidenceRoutesCli, RouterReturnedByAFunctionOfAnotherModule) {
  if (!find_program("node")) GTEST_SKIP() << "needs node";
  ScratchDir scratch;
  const fs::path repo = copy_fixture(scratch, "json-server-router");
  BinaryOptions options;
  options.env["NODE_PATH"] = (kSource / "deps/npm-samples/node_modules").string();
  const BinaryRun record =
      run_zelvane({"app", "record", repo.string(), "--http", "--no-traps", "--inputs",
                   (repo / "inputs.jsonl").string(), "--", "node", "lib/cli/bin.js"},
                  options);
  ASSERT_EQ(record.exit_code, 0) << record.out << record.err;
  EXPECT_EQ(route_states(repo),
            (std::map<std::string, std::string>{
                {"route:lib/server/router/index.js#GET /db", "matched http:db"},
                {"route:lib/server/router/plural.js#GET /",
                 "uncovered: declared under a mount prefix that was not read: bind a case"},
            }));
}

// ES modules exporting their routers by name, one passed on by an index module under another
// name: each is joined to the prefix the application mounts it at.
TEST(EvidenceRoutesCli, RoutersImportedByName) {
  if (!find_program("node")) GTEST_SKIP() << "needs node";
  ScratchDir scratch;
  const fs::path repo = copy_fixture(scratch, "express-named-routers");
  // ES modules find their packages in a node_modules folder above them, not through NODE_PATH.
  fs::create_directory_symlink(kSource / "deps/npm-samples/node_modules",
                               scratch.path() / "node_modules");
  const BinaryRun record =
      run_zelvane({"app", "record", repo.string(), "--http", "--no-traps", "--inputs",
                   (repo / "inputs.jsonl").string(), "--", "node", "app.js"});
  ASSERT_EQ(record.exit_code, 0) << record.out << record.err;
  EXPECT_EQ(route_states(repo), (std::map<std::string, std::string>{
                                    {"route:app.js#GET /", "matched http:home"},
                                    {"route:routes/health.js#GET /status", "matched http:status"},
                                    {"route:routes/users.js#GET /users", "matched http:users"},
                                    {"route:routes/users.js#GET /users/:id", "matched http:user"},
                                }));
}

// A Flask blueprint registered at `url_prefix=API_PREFIX`, a module constant: its routes are
// served under /api/v1 and each request is linked to its route. The application has no static
// folder, so Flask's static route serves nothing and is not listed.
TEST(EvidenceRoutesCli, FlaskBlueprintUnderAPrefixHeldInAConstant) {
  if (!find_program("python3")) GTEST_SKIP() << "needs python3";
  ScratchDir scratch;
  const fs::path repo = copy_fixture(scratch, "flask-api-prefix");
  BinaryOptions options;
  options.env["PYTHONPATH"] = (kSource / "deps/python-packages").string();
  const BinaryRun record =
      run_zelvane({"app", "record", repo.string(), "--http", "--no-traps", "--inputs",
                   (repo / "inputs.jsonl").string(), "--", "python3", "app.py"},
                  options);
  ASSERT_EQ(record.exit_code, 0) << record.out << record.err;
  EXPECT_EQ(route_states(repo),
            (std::map<std::string, std::string>{
                {"route:app.py#GET /", "matched http:home"},
                {"route:app.py#GET /api/v1/notes", "matched http:notes"},
                {"route:app.py#GET /api/v1/notes/<int:note_id>", "matched http:note"},
            }));
}

// The layout of Flask's tutorial: an application factory imports its blueprints' modules and
// registers each blueprint, so its routes are served at the paths its own module lists (under
// its own `url_prefix`), or under the prefix given at registration, which replaces the
// blueprint's own. The `add_url_rule` that only names the home page's endpoint is not a route
// of its own, and Flask's static route is listed, to be bound by hand.
TEST(EvidenceRoutesCli, FlaskBlueprintsRegisteredFromTheirModules) {
  if (!find_program("python3")) GTEST_SKIP() << "needs python3";
  ScratchDir scratch;
  const fs::path repo = copy_fixture(scratch, "flask-blueprints");
  BinaryOptions options;
  options.env["PYTHONPATH"] = (kSource / "deps/python-packages").string();
  const BinaryRun record =
      run_zelvane({"app", "record", repo.string(), "--http", "--no-traps", "--inputs",
                   (repo / "inputs.jsonl").string(), "--", "python3", "run.py"},
                  options);
  ASSERT_EQ(record.exit_code, 0) << record.out << record.err;
  EXPECT_EQ(route_states(repo),
            (std::map<std::string, std::string>{
                {"route:notesapp/__init__.py#GET /hello", "matched http:hello"},
                {"route:notesapp/__init__.py#GET /static/<path:filename>",
                 "uncovered: `<path:filename>` has a converter or a form the rule does not read: "
                 "bind a case"},
                {"route:notesapp/admin.py#GET /admin/stats", "matched http:stats"},
                {"route:notesapp/api.py#GET /api/", "matched http:api"},
                {"route:notesapp/api.py#GET /api/<int:note_id>", "matched http:note"},
                {"route:notesapp/auth.py#GET /auth/login", "matched http:login"},
                {"route:notesapp/notes.py#GET /", "matched http:home"},
                {"route:notesapp/notes.py#GET /notes", "matched http:notes"},
            }));
}

// A form's post answered by a redirect to the page that lists it (post, redirect, get) counts
// for its route, as its success does.
TEST(EvidenceRoutesCli, FormPostAnsweredByARedirectCountsForItsRoute) {
  if (!find_program("python3")) GTEST_SKIP() << "needs python3";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "form-notes";
  fs::create_directories(repo);
  write_file(repo / "app.py",
             "import os\n\nfrom flask import Flask, redirect, request\n\napp = Flask(__name__)\n"
             "NOTES = []\n\n\n@app.route(\"/\")\ndef home():\n    return \"notes: \" + \", "
             "\".join(NOTES)\n\n\n@app.route(\"/notes\", methods=[\"POST\"])\ndef add():\n"
             "    NOTES.append(request.form.get(\"text\", \"\"))\n    return redirect(\"/\")\n\n\n"
             "if __name__ == \"__main__\":\n    app.run(port=int(os.environ[\"PORT\"]))\n");
  write_file(repo / "inputs.jsonl",
             "{\"name\": \"add\", \"method\": \"POST\", \"path\": \"/notes\", \"headers\": "
             "{\"Content-Type\": \"application/x-www-form-urlencoded\"}, \"body\": \"text=milk\"}\n"
             "{\"name\": \"home\", \"method\": \"GET\", \"path\": \"/\"}\n");
  BinaryOptions options;
  options.env["PYTHONPATH"] = (kSource / "deps/python-packages").string();
  const BinaryRun record =
      run_zelvane({"app", "record", repo.string(), "--http", "--no-traps", "--inputs",
                   (repo / "inputs.jsonl").string(), "--", "python3", "app.py"},
                  options);
  ASSERT_EQ(record.exit_code, 0) << record.out << record.err;
  EXPECT_EQ(route_states(repo), (std::map<std::string, std::string>{
                                    {"route:app.py#GET /", "matched http:home"},
                                    {"route:app.py#POST /notes", "matched http:add"},
                                }));
}

}  // namespace
}  // namespace zelvane::testing
