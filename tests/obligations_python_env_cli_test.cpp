// `obligations` on copies of two real packages, Flask and click: the environment variables they
// read by name, through calls that read the environment for them (temporary files, `shutil.which`,
// path expansion, a browser), and the places where the names cannot be listed. The sample below
// was checked by hand against the packages' sources.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "json/read.h"
#include "json/value.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

TEST(ObligationsPythonEnvCli, FlaskAndClickEnvironmentReads) {
  const fs::path packages = source_path("deps/python-packages");
  if (!fs::exists(packages / "flask") || !fs::exists(packages / "click"))
    GTEST_SKIP() << "needs scripts/install-deps";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  fs::create_directories(repo);
  for (const char* package : {"flask", "click"}) {
    fs::copy(packages / package, repo / package, fs::copy_options::recursive);
    fs::remove_all(repo / package / "__pycache__");
  }

  const BinaryRun run = run_zelvane({"obligations", repo.string(), "--json"});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  const json::Value ledger = json::parse(run.out);

  std::map<std::string, std::string> env;  // name -> "site | detail"
  for (const json::Value& o : ledger.as_object().at("obligations").as_array()) {
    const auto& object = o.as_object();
    if (object.at("family").as_string() != "env") continue;
    const json::Value* detail = object.find("detail");
    env[object.at("name").as_string()] =
        object.at("site").as_string() + " | " +
        (detail != nullptr && !detail->is_null() ? detail->as_string() : "-");
  }
  const std::map<std::string, std::string> sample = {
      {"BROWSER", "click/_termui_impl.py:862 | read by webbrowser.open"},
      {"PATH", "click/_termui_impl.py:438 | read by shutil.which"},
      {"PATHEXT", "click/_termui_impl.py:438 | read by shutil.which on Windows"},
      {"TMPDIR", "click/_termui_impl.py:651 | read by tempfile.NamedTemporaryFile"},
      {"XDG_CONFIG_HOME", "click/utils.py:516 | default os.path.expanduser(\"~/.config\")"},
      {"HOME", "click/utils.py:507 | read by os.path.expanduser"},
      {"FLASK_DEBUG", "flask/app.py:627 | -"},
  };
  for (const auto& [name, expected] : sample) {
    ASSERT_TRUE(env.contains(name)) << name << "\n" << run.out;
    EXPECT_EQ(env.at(name), expected) << name;
  }

  std::set<std::string> unresolved;  // "site reason" of the env family
  for (const json::Value& u : ledger.as_object().at("unresolved").as_array())
    if (u.as_object().at("family").as_string() == "env")
      unresolved.insert(u.as_object().at("site").as_string() + " " +
                        u.as_object().at("reason").as_string());
  for (const char* expected : {
           "flask/config.py:154 the whole environment is read, not named variables",
           "flask/cli.py:755 environment variables are read through dotenv; they are not "
           "enumerated",
           "flask/cli.py:1029 code is run from a string or another file (eval); what it declares "
           "or reads is not enumerated",
           "click/utils.py:642 a string whose environment variables are expanded (expandvars) is "
           "not a literal; they are not enumerated",
       })
    EXPECT_TRUE(unresolved.contains(expected)) << expected << "\n" << run.out;
}

// Two settings classes of pydantic-settings' own documentation: a prefix, aliases and alias
// choices; and a nested model read through a nested delimiter. The names are those the
// documentation's own `export` lines and notes give.
TEST(ObligationsPythonEnvCli, PydanticSettingsDocumentationExamples) {
  const fs::path fixture = source_path("tests/fixtures/python-pydantic-settings");
  const BinaryRun run = run_zelvane({"obligations", fixture.string(), "--json"});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  const json::Value ledger = json::parse(run.out);
  std::map<std::string, std::string> env;  // name -> "site | detail"
  for (const json::Value& o : ledger.as_object().at("obligations").as_array()) {
    const auto& object = o.as_object();
    if (object.at("family").as_string() != "env") continue;
    const json::Value* detail = object.find("detail");
    env[object.at("name").as_string()] =
        object.at("site").as_string() + " | " +
        (detail != nullptr && !detail->is_null() ? detail->as_string() : "-");
  }
  const std::map<std::string, std::string> expected = {
      {"MY_AUTH_KEY", "aliases.py:22 | settings field auth_key"},
      {"MY_API_KEY", "aliases.py:24 | settings field api_key"},
      {"SERVICE_REDIS_DSN", "aliases.py:26 | settings field redis_dsn"},
      {"REDIS_URL", "aliases.py:26 | settings field redis_dsn"},
      {"MY_PREFIX_PG_DSN", "aliases.py:30 | default 'postgres://user:pass@localhost:5432/foo..."},
      {"MY_PREFIX_AMQP_DSN", "aliases.py:31 | default 'amqp://user:pass@localhost:5672/'"},
      {"MY_PREFIX_SPECIAL_FUNCTION", "aliases.py:33 | default 'math.cos'"},
      {"MY_PREFIX_DOMAINS", "aliases.py:37 | default set()"},
      {"MY_PREFIX_MORE_SETTINGS", "aliases.py:41 | default SubModel()"},
      {"V0", "nested.py:20 | settings field v0"},
      {"SUB_MODEL", "nested.py:21 | settings field sub_model"},
      {"SUB_MODEL__V1", "nested.py:21 | nested settings field sub_model.v1"},
      {"SUB_MODEL__V2", "nested.py:21 | nested settings field sub_model.v2"},
      {"SUB_MODEL__V3", "nested.py:21 | nested settings field sub_model.v3"},
      {"SUB_MODEL__DEEP", "nested.py:21 | nested settings field sub_model.deep"},
      {"SUB_MODEL__DEEP__V4", "nested.py:21 | nested settings field sub_model.deep.v4"},
  };
  EXPECT_EQ(env, expected) << run.out;
}

}  // namespace
}  // namespace zelvane::testing
