/*
 * Exercises the Go front end on in-memory inputs and small scratch folders, from single type texts
 * and import paths up to the listing of a whole project. Several tests walk a local table of cases
 * and stream the input into the assertion, so a failure names the case that broke. Two tests also
 * read from the testdata folder: one takes a Go source from it, the other compares a dump of the
 * project listing with a golden file. A change to either file changes what these tests check.
 */
#include "languages/go/front/front_end.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/exports_dump.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::front_end {
namespace {

using testing::expect_golden;
using testing::read_source_file;

// Ends in a slash because its uses append a bare file name.
constexpr std::string_view kData = "src/languages/go/front/testdata/";

// A package belongs to the longest declared module its path starts with, segment by segment.
TEST(Go, DeclaredOwnerOfAnImportedPackage) {
  // Holds a module and its /v2 sibling, so the longer one has to win: github.com/a/b/v2/c belongs
  // to github.com/a/b/v2. The path github.com/a/bc shares characters with github.com/a/b but not a
  // whole segment, so it has no owner.
  const std::set<std::string> declared = {"golang.org/x/net", "github.com/a/b",
                                          "github.com/a/b/v2"};
  struct Case {
    std::string_view imported;
    std::optional<std::string> want;
  };
  for (const Case& c : std::initializer_list<Case>{{"golang.org/x/net", "golang.org/x/net"},
                                                   {"golang.org/x/net/http2", "golang.org/x/net"},
                                                   {"github.com/a/b/v2/c", "github.com/a/b/v2"},
                                                   {"github.com/a/bc", std::nullopt},
                                                   {"golang.org/x/text", std::nullopt}})
    EXPECT_EQ(go_declared_owner(c.imported, declared), c.want) << c.imported;
}

TEST(Go, BridgeTypes) {
  const GoStructTable structs = {{"Point", "{ x: int; y: int }"}};
  struct Case {
    std::string_view type;
    // The bridge text when `ok` is true, otherwise the reason the type cannot cross.
    std::string_view want;
    bool ok;
    // Sends the case through go_param_bridge_type, which the array cases need.
    bool whole = false;
  };
  // The refusals also pin which part of a type is quoted: []*int reports the inner `*int`, and
  // [][4]int the inner `[4]int`. A length may be a hex or binary literal, but the named length in
  // [Size]int is refused even for a whole parameter.
  const Case cases[] = {
      {"int64", "int", true},
      {"float32", "number", true},
      {" string ", "string", true},
      {"bool", "boolean", true},
      {"[]string", "string[]", true},
      {"[][]byte", "int[][]", true},
      {"[]map[string]int", "(Record<string, int>)[]", true},
      {"[]Point", "({ x: int; y: int })[]", true},
      {"map[string][]int", "Record<string, int[]>", true},
      {"map[int]string", "`map[int]string`: JSON object keys are strings", false},
      {"*T", "takes or returns a pointer (`*T`)", false},
      {"[]*int", "takes or returns a pointer (`*int`)", false},
      {"func(int) int", "takes or returns a function", false},
      {"chan int", "takes or returns a channel", false},
      {"<-chan int", "takes or returns a channel", false},
      {"interface{}", "`interface{}`: values of any type", false},
      {"any", "`any`: values of any type", false},
      {"error", "takes an `error` value", false},
      {"time.Time", "uses `time.Time` from another package", false},
      {"point", "uses the unexported type `point`", false},
      {"complex64", "uses the unexported type `complex64`", false},
      {"", "uses the unexported type ``", false},
      {"Unknown",
       "uses the type `Unknown`, which is not a struct of plain fields declared in "
       "this file",
       false},
      {"[4]int", "int[]", true, true},
      {"[0x10]int", "int[]", true, true},
      {"[0b_1]int", "int[]", true, true},
      {"[2][]byte", "`[2][]byte`: a fixed-size array of byte slices crosses as base64", false,
       true},
      {"[Size]int",
       "`[Size]int`: fixed-size array inside another type (only a whole parameter or result can "
       "be one)",
       false, true},
      {"[][4]int",
       "`[4]int`: fixed-size array inside another type (only a whole parameter or result can be "
       "one)",
       false, true},
  };
  for (const Case& c : cases) {
    model::BridgeType got =
        c.whole ? go_param_bridge_type(c.type, structs) : go_bridge_type(c.type, structs);
    EXPECT_EQ(got.text, c.want) << c.type;
    EXPECT_EQ(got.ok, c.ok) << c.type;
  }
}

TEST(Go, StructTable) {
  // Only Point is expected in the table: E embeds a type, T uses a type of another package, Alias
  // is an alias and Inner sits inside a function. In Point, the unexported z and the field tagged
  // "-" are left out without ruling out the struct, and X appears under its JSON name x.
  std::string source =
      "package p\ntype Point struct {\n X int `json:\"x\"`\n Y int\n z string\n Skip int "
      "`json:\"-\"`\n}\ntype E struct{ Point }\ntype T struct{ At time.Time }\n"
      "type Alias = Point\nfunc f() { type Inner struct{ A int } }\n";
  syntax::SyntaxTree tree = syntax::parse_source(syntax::Grammar::Go, source);
  GoStructTable table = go_struct_table(syntax::node_children(tree.root()), tree.source());
  EXPECT_EQ(table, (GoStructTable{{"Point", "{ x: int; Y: int }"}}));
}

TEST(Go, TestAndOtherFilesListNothing) {
  // Both calls pass the same source, so the empty list has to follow from the path alone: one ends
  // in _test.go, the other is not a .go file.
  std::string source = read_source_file(fmt::format("{}exports.go", kData));
  EXPECT_TRUE(go_list_functions("shapes/exports_test.go", source).empty());
  EXPECT_TRUE(go_list_functions("notes.txt", source).empty());
}

TEST(Go, ModuleFile) {
  std::string_view go_mod =
      "module example.com/app\n\ngo 1.22\n\nrequire (\n\texample.org/cli v1.8.0\n"
      "\texample.org/sys v0.20.0 // indirect\n)\nrequire example.org/uuid v1.6.0\n"
      "require(\nexample.org/nope v1\n)\n";
  EXPECT_EQ(go_module_path(go_mod, "module"), "example.com/app");
  EXPECT_EQ(go_module_path(go_mod, "go"), "1.22");
  // A comment after the keyword does not count as a value.
  EXPECT_EQ(go_module_path("module // comment\n", "module"), std::nullopt);
  EXPECT_EQ(go_direct_requirements(go_mod),
            (std::vector<std::string>{"example.org/cli", "example.org/uuid"}));
}

TEST(Go, ProjectSources) {
  testing::ScratchDir scratch;
  std::filesystem::path root = scratch.path() / "tool";
  // The module path is quoted here, while svc/go.mod below has only a comment in its place, so the
  // listing meets both forms.
  testing::write_file(root / "go.mod", "module \"example.com/app\"\nrequire example.org/cli v1\n");
  testing::write_file(root / "main.go", "package main\n");
  testing::write_file(root / "util/strings.go", "package util\n");
  testing::write_file(root / "util/strings_test.go", "package util\n");
  testing::write_file(root / "README.md");
  testing::write_file(root / "go.sum");
  testing::write_file(root / "svc/go.mod", "module // none\n");
  testing::write_file(root / "svc/api.go", "package svc\n");
  for (std::string_view skipped :
       {"vendor/v.go", "testdata/t.go", "_examples/e.go", ".cache/c.go", "ignored/i.go"})
    testing::write_file(root / skipped, "package x\n");
  // Has to exist before go_list_sources runs, as nothing else sets ignored/ apart from an ordinary
  // package folder.
  testing::write_file(root / ".gitignore", "ignored/\n");
  expect_golden(fmt::format("{}sources.txt", kData),
                testing::dump_project_sources(go_list_sources(root)));

  // Without a go.mod the folder still counts as one package, named after the folder itself.
  std::filesystem::path bare = scratch.path() / "bare";
  testing::write_file(bare / "a.go", "package a\n");
  model::ProjectSources sources = go_list_sources(bare);
  ASSERT_EQ(sources.packages.size(), 1u);
  EXPECT_EQ(sources.packages[0].name, "bare");
}

TEST(Go, ImportKinds) {
  // The second module lies inside the first one's folder, so example.com/app/tools/gen matches
  // both names and the longer must win.
  std::vector<model::SourcePackage> packages = {
      {.name = "example.com/app", .dir = ""},
      {.name = "example.com/app/tools", .dir = "tools"},
  };
  // Each number is the index that ImportInternal carries. In internal/store, z.go is listed before
  // a.go, yet a.go (3) is expected because the smallest path is chosen; the test file and the file
  // in sub are no candidates.
  model::FileTable files = {{"main.go", 0},
                            {"b.go", 1},
                            {"internal/store/z.go", 2},
                            {"internal/store/a.go", 3},
                            {"internal/store/a_test.go", 4},
                            {"internal/store/sub/s.go", 5},
                            {"tools/gen/g.go", 6},
                            {"only/x_test.go", 7}};
  struct Case {
    std::string_view import;
    model::ImportKind want;
  };
  // The folder `only` has just a test file and `missing` has no files, so both are unknown and not
  // external: their module is known, but no source file stands for the package.
  const Case cases[] = {
      {"fmt", model::ImportStandard{}},
      {"os/exec", model::ImportStandard{}},
      {"C", model::ImportStandard{}},
      {"internal/tools", model::ImportStandard{}},
      {"example.org/cli", model::ImportExternal{"example.org/cli"}},
      {"example.org/x/text/unicode/norm", model::ImportExternal{"example.org/x/text/unicode/norm"}},
      {"example.com/app", model::ImportInternal{1}},
      {"example.com/app/internal/store", model::ImportInternal{3}},
      {"example.com/app/tools/gen", model::ImportInternal{6}},
      {"example.com/application", model::ImportExternal{"example.com/application"}},
      {"example.com/app/only", model::ImportUnknown{}},
      {"example.com/app/missing", model::ImportUnknown{}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(go_import_kind(c.import, files, packages), c.want) << c.import;
}

}  // namespace
}  // namespace zelvane::front_end
