// `obligations` on a copy of a real Python package, python-slugify: its packaging file names the
// module of its command, its package re-exports names with `*`, one module lists `__all__`, and
// its modules fail on purpose in several ways. The ledger lists them as the readers find them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "json/read.h"
#include "json/value.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::testing {
namespace {

namespace fs = std::filesystem;

TEST(ObligationsPythonSurfaceCli, SlugifyPackage) {
  const fs::path package = source_path("deps/python-packages/slugify");
  if (!fs::exists(package)) GTEST_SKIP() << "needs scripts/install-deps";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  fs::create_directories(repo);
  fs::copy(package, repo / "slugify", fs::copy_options::recursive);
  fs::remove_all(repo / "slugify/__pycache__");
  // The package's own entry point (from its installed metadata), and one that leads nowhere.
  write_file(repo / "pyproject.toml",
             "[project]\nname = \"python-slugify\"\n\n[project.scripts]\n"
             "slugify = \"slugify.__main__:main\"\nghost = \"slugify.missing:main\"\n");

  const BinaryRun run = run_zelvane({"obligations", repo.string(), "--json"});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  const json::Value ledger = json::parse(run.out);
  EXPECT_EQ(ledger.as_object().at("schema").as_string(), "zelvane/obligations@1");

  std::map<std::string, std::string> details;  // id -> detail ("-" for none)
  for (const json::Value& o : ledger.as_object().at("obligations").as_array()) {
    const json::Value* detail = o.as_object().find("detail");
    details[o.as_object().at("id").as_string()] =
        detail != nullptr && !detail->is_null() ? detail->as_string() : "-";
  }
  // `__all__` of slugify.py: a function, a name imported from a sibling module and type aliases.
  EXPECT_EQ(details["export:slugify/slugify.py#slugify"], "-");
  EXPECT_EQ(details["export:slugify/slugify.py#smart_truncate"], "re-export");
  EXPECT_EQ(details["export:slugify/slugify.py#Backend"], "value");
  // special.py has no `__all__`: its public function and constants.
  EXPECT_EQ(details["export:slugify/special.py#add_uppercase_char"], "-");
  EXPECT_EQ(details["export:slugify/special.py#CYRILLIC"], "value");
  // The command's module, found through the packaging file: its parser errors and exit.
  auto detail_of = [&](std::string_view id_prefix) -> std::string {
    auto found = details.lower_bound(std::string(id_prefix));
    return found != details.end() && found->first.starts_with(id_prefix) ? found->second : "";
  };
  EXPECT_EQ(detail_of("error:slugify/__main__.py#main:"), "sys.exit(-1)");
  EXPECT_EQ(detail_of("error:slugify/__main__.py#parse_args:parser.error("),
            "parser.error(\"Input strings and --stdin cannot work together\")");
  EXPECT_EQ(detail_of("error:slugify/slugify.py#slugify:"),
            "raise ValueError(\"algorithm must be 'legacy' or 'modern'\")");
  EXPECT_TRUE(details.contains("flag:slugify/__main__.py#--separator"));

  std::vector<std::string> unresolved;
  for (const json::Value& u : ledger.as_object().at("unresolved").as_array()) {
    if (u.as_object().at("family").as_string() == "command")
      unresolved.push_back(u.as_object().at("site").as_string() + " " +
                           u.as_object().at("reason").as_string());
  }
  EXPECT_NE(std::find(unresolved.begin(), unresolved.end(),
                      "pyproject.toml:6 `[project.scripts]` entry `ghost` points at "
                      "`slugify.missing:main`, whose module `slugify.missing` is not in the "
                      "repository"),
            unresolved.end())
      << run.out;
}

}  // namespace
}  // namespace zelvane::testing
