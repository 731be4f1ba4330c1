#include "languages/ts/driver/bench.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "json/read.h"
#include "json/write.h"
#include "support/cargo_shim.h"
#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::harness {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

// Three exports in three different folders, one of them the root, listed out of alphabetical order
// so that sorting shows in the expected text. One is async and there is one class.
model::Manifest ts_manifest(const fs::path& root) {
  model::Manifest manifest;
  manifest.root = root;
  manifest.crate_name = "cart-rs";
  manifest.exports = {{.name = "total", .file = "src/a/total.ts"},
                      {.name = "tax", .file = "src/b/tax.ts", .is_async = true},
                      {.name = "round", .file = "lib.ts"}};
  manifest.classes = {{.name = "Cart", .file = "src/a/cart.ts"}};
  return manifest;
}

// Flattens rows to text such as "later=1;total=2;", so that one comparison covers the names, the
// case counts and the order.
std::string row_names(const std::vector<BenchRow>& rows) {
  std::string out;
  for (const BenchRow& row : rows)
    out += row.fn + "=" + std::to_string(row.cases) + ";";
  return out;
}

// The functions come out sorted (round, tax, total) although the manifest starts with total. The
// paths are only joined, so the root "/r" need not exist.
TEST(BenchModulesJson, MapsNamesToSourcesAndListsAsyncFunctions) {
  EXPECT_EQ(
      bench_modules_json(ts_manifest("/r")),
      R"({"functions":{"round":"/r/lib.ts","tax":"/r/src/b/tax.ts","total":"/r/src/a/total.ts"},)"
      R"("classes":{"Cart":"/r/src/a/cart.ts"},"asyncFunctions":["tax"]})");
}

TEST(NodeModuleSpecifiers, GivesEachAliasOnceWithTargetsUnderTheRoot) {
  ScratchDir scratch;
  // A single tsconfig at the root is in force for the folders of all the sources, so the same
  // alias turns up once per file and must still be listed once.
  write_file(scratch.path() / "tsconfig.json",
             R"({"compilerOptions": {"baseUrl": ".", "paths": {"@lib/*": ["src/lib/*"]}}})");
  const std::string value = node_module_specifiers(ts_manifest(scratch.path()));
  // The expected text goes through the parser and writer to get the same compact form as the value
  // under test.
  EXPECT_EQ(value, json::to_string(json::parse(fmt::format(
                       R"([["@lib/*", ["{}"]]])", (scratch.path() / "src/lib/*").string()))));
  model::Manifest none = ts_manifest("/nowhere");
  EXPECT_EQ(node_module_specifiers(none), "[]");
}

// The node bench over a stand-in port: index.cjs answers in JavaScript, so the driver's timing
// of functions, async functions, throwing functions and class scenarios runs without a build.
TEST(BenchNode, TimesFunctionsThenClassesInFirstSeenOrder) {
  if (!testing::find_program("node")) GTEST_SKIP() << "node is not installed";
  ScratchDir scratch;
  const fs::path repo = scratch.path() / "repo";
  const fs::path crate = repo / "rust/shop-rs";
  // The original refuses to load unless the unit's switch says to run the original code.
  write_file(repo / "src/shop.mjs",
             "if (!Object.entries(process.env).some(([k, v]) =>\n"
             "    k.startsWith('ZELVANE_UNIT_') && v === 'original')) throw new Error('switched')\n"
             "export function total(a, b) { return a + b }\n"
             "export async function later(x) { return x }\n"
             "export function boom() { throw new Error('no') }\n"
             "export const notAFunction = 3\n"
             "export class Cart {\n"
             "  constructor(n) { this.n = n }\n"
             "  add(k) { this.n += k; return this.n }\n"
             "}\n");
  // The port gives the same answers as the original but has no switch check, so it loads in either
  // mode.
  write_file(crate / "index.cjs",
             "class Cart { constructor(n) { this.n = n } add(k) { this.n += k; return this.n } }\n"
             "module.exports = { total: (a, b) => a + b, later: async x => x,\n"
             "  boom: () => { throw new Error('no') }, notAFunction: () => 1, Cart }\n");
  // The crate shop-rs needs a library named shop_rs.node. Its presence satisfies the built-library
  // check, while the calls are answered by index.cjs.
  write_file(crate / "shop_rs.node");
  // The two total cases are apart and must be counted in one row. Cart is recorded second, yet its
  // row is expected after the functions. The last two cases can't be timed: notAFunction is the
  // number 3 in the original, and ghost is in neither module.
  write_file(crate / "cases.jsonl",
             "{\"fn\":\"later\",\"args\":[1],\"ok\":1}\n"
             "{\"class\":\"Cart\",\"ctor\":[1],\"calls\":[{\"method\":\"add\",\"args\":[2]}],"
             "\"results\":[{\"ok\":true},{\"ok\":3}]}\n"
             "{\"fn\":\"total\",\"args\":[1,2],\"ok\":3}\n"
             "{\"fn\":\"boom\",\"args\":[],\"error\":\"no\"}\n"
             "{\"fn\":\"total\",\"args\":[{\"$num\":\"NaN\"},2],\"ok\":{\"$num\":\"NaN\"}}\n"
             "{\"fn\":\"notAFunction\",\"args\":[],\"ok\":1}\n"
             "{\"fn\":\"ghost\",\"args\":[],\"ok\":1}\n");
  model::Manifest manifest;
  manifest.root = repo;
  manifest.unit = "src/shop.mjs";
  manifest.crate_name = "shop-rs";
  manifest.exports = {{.name = "total", .file = "src/shop.mjs"},
                      {.name = "later", .file = "src/shop.mjs", .is_async = true},
                      {.name = "boom", .file = "src/shop.mjs"},
                      {.name = "notAFunction", .file = "src/shop.mjs"}};
  manifest.classes = {{.name = "Cart", .file = "src/shop.mjs"}};

  // One millisecond as the minimum time keeps the test short.
  const std::vector<BenchRow> rows =
      bench_node(BenchRun{.crate_dir = crate, .min_ms = 1}, manifest);
  EXPECT_EQ(row_names(rows), "later=1;total=2;boom=1;class Cart=1;");
  for (const BenchRow& row : rows) {
    EXPECT_GT(row.original_ns, 0) << row.fn;
    EXPECT_GT(row.rust_ns, 0) << row.fn;
    // Speedup is original time over port time: 300 ns against 100 ns would be 3, so values above 1
    // mean that the port is faster.
    EXPECT_DOUBLE_EQ(row.speedup, row.original_ns / row.rust_ns) << row.fn;
  }
  EXPECT_TRUE(fs::exists(crate / ".zelvane/bench.json"));
  EXPECT_EQ(read_file(crate / ".zelvane/bench-modules.json"), bench_modules_json(manifest));

  // The cases file is still there, so the refusal can only come from the missing library.
  fs::remove(crate / "shop_rs.node");
  try {
    bench_node(BenchRun{.crate_dir = crate, .min_ms = 1}, manifest);
    // Reached only when the call returns without throwing, which would otherwise let the test pass
    // unnoticed.
    ADD_FAILURE() << "benched without a built library";
  } catch (const Error& e) {
    EXPECT_EQ(e.render(), fmt::format("no built library in {} (run `zelvane build {}` first)",
                                      crate.string(), crate.string()));
  }
}

}  // namespace
}  // namespace zelvane::harness
