// `zelvane analyze --whole-app` seen from outside: the plan's whole-app section and the report's
// `whole_app` object of the fixture repositories, as their golden files hold them.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "json/read.h"
#include "json/write.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

TEST(WholeAppCli, PrintsTheWholeAppPlanAndReport) {
  for (std::string_view name : {"py-cli", "py-server", "py-lib", "rb-cli", "ps-tool"}) {
    const std::string root =
        source_path(fmt::format("src/whole_app/testdata/fixtures/{}", name)).string();
    const BinaryRun plan = run_zelvane({"analyze", root, "--whole-app"});
    ASSERT_EQ(plan.exit_code, 0) << plan.err;
    const std::size_t section = plan.out.find("\n## Whole app\n");
    ASSERT_NE(section, std::string::npos) << name;
    EXPECT_EQ(plan.out.substr(section),
              read_source_file(fmt::format("src/whole_app/testdata/{}.md", name)));

    const BinaryRun report = run_zelvane({"analyze", root, "--whole-app", "--json"});
    ASSERT_EQ(report.exit_code, 0) << report.err;
    const json::Value value = json::parse(report.out);
    ASSERT_NE(value.find("whole_app"), nullptr) << name;
    EXPECT_EQ(json::to_pretty_string(*value.find("whole_app")) + "\n",
              read_source_file(fmt::format("src/whole_app/testdata/{}.json", name)));
  }
  const BinaryRun without = run_zelvane(
      {"analyze", source_path("src/whole_app/testdata/fixtures/py-cli").string(), "--json"});
  EXPECT_EQ(without.out.find("\"whole_app\""), std::string::npos);
}

// A gin server started with `r.Run()` is a server in the plan, as `app front-door` builds it.
TEST(WholeAppCli, GinServerIsPlannedAsAServer) {
  ScratchDir scratch;
  const std::filesystem::path root = scratch.path() / "ping";
  std::filesystem::create_directories(root);
  write_file(root / "go.mod",
             "module example.com/ping\n\ngo 1.21\n\nrequire github.com/gin-gonic/gin v1.9.1\n");
  write_file(root / "main.go",
             "package main\n\nimport \"github.com/gin-gonic/gin\"\n\nfunc main() {\n\tr := "
             "gin.Default()\n\tr.GET(\"/ping\", func(c *gin.Context) { c.JSON(200, gin.H{}) "
             "})\n\tr.Run()\n}\n");
  const BinaryRun plan = run_zelvane({"analyze", root.string(), "--whole-app"});
  ASSERT_EQ(plan.exit_code, 0) << plan.err;
  EXPECT_NE(plan.out.find("Shape: **server**."), std::string::npos) << plan.out;
  EXPECT_NE(plan.out.find("an axum front door (`app front-door`)"), std::string::npos) << plan.out;
}

// "name: names" for each dependency of the whole-app report of `root`, one a line.
std::string dependency_lines(const std::filesystem::path& root) {
  const BinaryRun report = run_zelvane({"analyze", root.string(), "--whole-app", "--json"});
  EXPECT_EQ(report.exit_code, 0) << report.err;
  const json::Value value = json::parse(report.out);
  std::string lines;
  for (const json::Value& dep : value.find("whole_app")->find("dependencies")->as_array()) {
    lines += dep.find("name")->as_string();
    lines += ":";
    for (const json::Value& name : dep.find("names")->as_array())
      lines += " " + name.as_string();
    lines += "\n";
  }
  return lines;
}

// The app's own modules are not outside dependencies, and the name a module is imported by is
// one package with the name its manifest declares.
TEST(WholeAppCli, DependenciesAreTheOutsidePackagesEachUnderItsDeclaredName) {
  ScratchDir scratch;
  // A Python CLI whose setup.py requires a list bound above the call, importing modules whose
  // distributions are named otherwise, and a helper module beside its scripts named like a
  // package of the crates table.
  const std::filesystem::path py = scratch.path() / "cal";
  write_file(py / "setup.py",
             "from setuptools import setup\n\nrequirements = ['python-dateutil', 'PyYAML', "
             "'pyxdg', 'configobj']\n\nsetup(name='cal', packages=['cal'], "
             "install_requires=requirements)\n");
  write_file(py / "cal/__init__.py",
             "import dateutil.parser\nimport yaml\nimport xdg.BaseDirectory\nimport validate\n");
  write_file(py / "scripts/run.py", "import requests\nimport cal\n");
  write_file(py / "scripts/requests.py", "def get(url):\n    return url\n");
  EXPECT_EQ(dependency_lines(py),
            "configobj: configobj validate\npyxdg: pyxdg xdg\npyyaml: pyyaml yaml\n"
            "python-dateutil: dateutil python-dateutil\n");

  // A Go server importing its own module's packages and a package of a required module.
  const std::filesystem::path go = scratch.path() / "load";
  write_file(go / "go.mod",
             "module example.com/load\n\ngo 1.21\n\nrequire golang.org/x/net v0.17.0\n");
  write_file(go / "main.go",
             "package main\n\nimport (\n\t\"example.com/load/requester\"\n\t"
             "\"golang.org/x/net/http2\"\n)\n\nfunc main() { requester.Run(); _ = "
             "http2.ClientPreface }\n");
  write_file(go / "requester/run.go", "package requester\n\nfunc Run() {}\n");
  EXPECT_EQ(dependency_lines(go), "golang.org/x/net: golang.org/x/net golang.org/x/net/http2\n");

  // A Node CLI requiring its own files through ./lib.
  const std::filesystem::path node = scratch.path() / "serve";
  write_file(node / "package.json",
             "{\"name\": \"serve\", \"main\": \"lib/serve.js\", \"dependencies\": "
             "{\"mime\": \"^1.6.0\"}}\n");
  write_file(node / "index.js", "module.exports = require('./lib/serve');\n");
  write_file(node / "lib/serve.js",
             "const mime = require('mime');\nconst core = require('./core');\n"
             "module.exports = () => core(mime);\n");
  write_file(node / "lib/core.js", "module.exports = (m) => m;\n");
  EXPECT_EQ(dependency_lines(node), "mime: mime\n");
}

}  // namespace
}  // namespace zelvane::testing
