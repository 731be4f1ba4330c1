/*
 * Checks the Go package readers and the build file filter on small Go sources held in strings,
 * then on a fixture folder on disk. The string tests pass one or more source texts to a reader and
 * compare the returned values, including their order and the difference between no result and an
 * empty one. The fixture test chains the pieces as a caller would: filter file names, sort them,
 * read the texts, run the readers over them and compare one text report with a golden file. The
 * tests share no state and can run in any order.
 */
#include "languages/go/front/package.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "base/text.h"
#include "languages/go/front/build_constraints.h"
#include "support/golden.h"

namespace zelvane::front_end {
namespace {

using testing::expect_golden;
using testing::read_source_file;
using testing::source_path;

// The keyword must be followed by a space, so the line with a tab after "package" is passed over
// and "baz" is found. Indentation before the keyword and a trailing comment are accepted. Comments
// are not recognised, which is why a line inside a block comment wins with "inside".
TEST(GoPackage, PackageName) {
  EXPECT_EQ(go_package_name("// Package foo does things.\n\n  package foo // trailing\n"), "foo");
  EXPECT_EQ(go_package_name("package\tbar\npackage baz\n"), "baz");
  EXPECT_EQ(go_package_name("/*\n package inside\n*/\npackage real\n"), "inside");
  EXPECT_EQ(go_package_name("func main() {}\n"), std::nullopt);
  EXPECT_EQ(go_package_name(""), std::nullopt);
}

// What a shadow package forwards: every exported top-level name once, whatever the form of its
// declaration; methods, locals and unexported names are not listed.
TEST(GoPackage, ExportedDecls) {
  // The first source mixes grouped and single declarations: `Large` has no value of its own, `A,
  // b` yields only `A`, and `D, E` share one call. The second source repeats `Run` and `Small`,
  // which must not be listed again.
  const std::vector<std::string> sources = {
      "package p\n\nconst (\n\tSmall Kind = iota\n\tLarge\n\thidden\n)\n\n"
      "var (\n\tA, b = 1, 2\n\tC int\n)\n\nvar D, E = f()\n\n"
      "type (\n\tKind int\n\tAlias = Kind\n\tPair[T any] struct{ X, Y T }\n)\n\n"
      "func (k Kind) String() string { const Inner = 1; return \"\" }\n\n"
      "func Max[T ~int](a, b T) T { return a }\n\nfunc Run() {}\n\nfunc f() (int, int) { "
      "return 1, 2 }\n",
      "package p\n\nfunc Run() {}\n\nconst Small = 0\n"};
  std::vector<std::string> listed;
  for (const GoExportedDecl& decl : go_exported_decls(sources)) {
    // Indexed by the numeric value of GoDeclKind, so the order here has to follow the enum:
    // Function, Type, Constant, Variable. A new enumerator needs an entry here too, or the index
    // runs past the array.
    constexpr std::string_view kKinds[] = {"func", "type", "const", "var"};
    listed.push_back(
        fmt::format("{} {}{}", kKinds[static_cast<int>(decl.kind)], decl.name, decl.type_params));
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"const Small", "const Large", "var A", "var C",
                                              "var D", "var E", "type Kind", "type Alias",
                                              "type Pair[T any]", "func Max[T ~int]", "func Run"}));
}

TEST(GoPackage, TypeDecls) {
  const std::vector<std::string> sources = {
      "package p\ntype (\n\tA int\n\tB struct{ X int }\n\tC = A\n\tD string\n)\n",
      "package p\ntype A float64\nfunc f() { type B int }\n",
  };
  // `A` appears twice because each source that declares it adds an entry. `C` is asked for but is
  // an alias, `D` is not asked for, and the `B` of the second source is local to a function.
  const std::vector<std::string> want = {"type A int", "type B struct{ X int }", "type A float64"};
  EXPECT_EQ(go_type_decls(sources, {"A", "B", "C"}), want);
  EXPECT_TRUE(go_type_decls(sources, {}).empty());
}

TEST(GoPackage, StructTypes) {
  const std::vector<std::string> sources = {
      "package p\n"
      "type Point struct {\n"
      "\tID int `json:\"id,omitempty\"`\n"
      "\tName string\n"
      "\tsecret string\n"
      "\tSkip bool `json:\"-\"`\n"
      "\tX, Y int `json:\",omitempty\"`\n"
      "\tÉtat string `db:\"e\"`\n"
      "}\n"
      "type Outer struct {\n\tPoint\n\tZ int\n}\n"
      "type Count int\n",
      "package p\ntype Point struct{ Other int }\n",
  };
  // `ID` takes the part of its tag before the comma, "id". `X` and `Y` share a tag with an empty
  // name, so each falls back to its own name, as `État` does with only a db tag. `secret` is
  // unexported and `Skip` is tagged "-", so both are left out. The second source's `Point` is
  // ignored because the first one found wins.
  const std::vector<GoStructField> want = {
      {"ID", "int", "id"}, {"Name", "string", "Name"}, {"X", "int", "X"},
      {"Y", "int", "Y"},   {"État", "string", "État"},
  };
  EXPECT_EQ(go_struct_types(sources, "Point"), want);
  EXPECT_EQ(go_struct_types(sources, "Outer"), std::nullopt);
  EXPECT_EQ(go_struct_types(sources, "Count"), std::nullopt);
  EXPECT_EQ(go_struct_types(sources, "Missing"), std::nullopt);
  // A struct without fields gives a present but empty list, which callers can tell from the
  // nullopt of the cases above.
  EXPECT_EQ(go_struct_types({"package p\ntype Empty struct{}\n"}, "Empty"),
            std::vector<GoStructField>{});
}

// Each case lists the sentinels in the order they must be returned. The initialisers of E follow
// the field order of GoSentinelError: name, message, alias_of.
TEST(GoPackage, SentinelErrors) {
  using E = GoSentinelError;
  using std::nullopt;
  struct Case {
    std::string_view name;
    std::vector<std::string> sources;
    std::vector<GoSentinelError> want;
  };
  // A message is expected only when the call resolves to the standard package and has one plain
  // string literal; otherwise the name may still be listed with nullopt. The raw string loses its
  // carriage return, as Go defines. An alias of a later sentinel is resolved after all sources, so
  // `ErrC` follows `ErrD`. That pass runs once: `ErrA = ErrB` is tried while `ErrB` is still
  // pending and drops out, then `ErrB = ErrC` succeeds. In the last case `ErrF` and `ErrG` are
  // absent: one has an untyped call, the other no value.
  const Case cases[] = {
      {"errors under another local name",
       {"package p\nimport e \"errors\"\nvar ErrA = e.New(\"a\")\n"},
       {E{"ErrA", "a", nullopt}}},
      {"an errors package from another path, typed and untyped",
       {"package p\nimport \"example.com/errors\"\n"
        "var ErrA error = errors.New(\"a\")\nvar ErrB = errors.New(\"b\")\n"},
       {E{"ErrA", nullopt, nullopt}}},
      {"Errorf with a verb or with two arguments",
       {"package p\nimport \"fmt\"\n"
        "var ErrA = fmt.Errorf(\"bad %d\")\nvar ErrB = fmt.Errorf(\"b\", 1)\n"
        "var ErrC = fmt.Errorf(`raw\r\ntext`)\n"},
       {E{"ErrA", nullopt, nullopt}, E{"ErrB", nullopt, nullopt}, E{"ErrC", "raw\ntext", nullopt}}},
      {"escapes resolved, others dropped",
       {"package p\nimport \"errors\"\n"
        "var ErrA = errors.New(\"q\\\"\\t\\\\\")\nvar ErrB = errors.New(\"\\x41\")\n"
        "var ErrC = errors.New(msg)\nvar ErrD = errors.New()\n"},
       {E{"ErrA", "q\"\t\\", nullopt}, E{"ErrB", nullopt, nullopt}, E{"ErrC", nullopt, nullopt},
        E{"ErrD", nullopt, nullopt}}},
      {"aliases of earlier and later sentinels, unexported never",
       {"package p\nimport \"errors\"\n"
        "var (\n\tErrA = errors.New(\"a\")\n\tErrB = ErrA\n\tErrC = ErrD\n"
        "\terrE = errors.New(\"e\")\n\tErrF = errE\n\tErrG = ErrNone\n)\n",
        "package p\nimport \"errors\"\nvar ErrD = errors.New(\"d\")\n"},
       {E{"ErrA", "a", nullopt}, E{"ErrB", "a", "ErrA"}, E{"ErrD", "d", nullopt},
        E{"ErrC", "d", "ErrD"}}},
      {"an alias of a pending alias stays unresolved",
       {"package p\nimport \"errors\"\n"
        "var ErrA = ErrB\nvar ErrB = ErrC\nvar ErrC = errors.New(\"c\")\n"},
       {E{"ErrC", "c", nullopt}, E{"ErrB", "c", "ErrC"}}},
      {"multi-value call, typed other values, first declaration wins",
       {"package p\nimport \"errors\"\n"
        "var ErrA, ErrB, errC error = pair()\nvar ErrD error = nil\n"
        "var ErrE, ErrF = errors.New(\"e\"), other()\nvar ErrE = errors.New(\"again\")\n"
        "var ErrG error\n"},
       {E{"ErrA", nullopt, nullopt}, E{"ErrB", nullopt, nullopt}, E{"ErrD", nullopt, nullopt},
        E{"ErrE", "e", nullopt}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(go_sentinel_errors(c.sources), c.want) << c.name;
}

TEST(GoBuildConstraints, FileNames) {
  struct Case {
    std::string_view path;
    bool source;
    bool build;
  };
  // The expected build column fits a linux and amd64 target: a name ending in another system or
  // architecture is a source but not built. Endings such as `_unix` and `_helper` do not restrict
  // a file. Test files are neither, the extension is case-sensitive, and a bare ".go" has no name
  // before it.
  const Case cases[] = {
      {"main.go", true, true},
      {"util_linux.go", true, true},
      {"util_amd64.go", true, true},
      {"util_linux_amd64.go", true, true},
      {"pkg/x/util_linux_amd64.go", true, true},
      {"util_unix.go", true, true},
      {"my_helper.go", true, true},
      {"util_.go", true, true},
      {"_.go", true, true},
      {"util_windows.go", true, false},
      {"util_windows_amd64.go", true, false},
      {"util_darwin.go", true, false},
      {"util_android.go", true, false},
      {"util_arm64.go", true, false},
      {"util_linux_arm64.go", true, false},
      {"util_darwin_amd64.go", true, false},
      {"util_test.go", false, false},
      {"util_linux_test.go", false, false},
      {"_test.go", false, false},
      {"util.GO", false, false},
      {"notes.go.txt", false, false},
      {"go", false, false},
      {".go", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_go_source(c.path), c.source) << c.path;
    EXPECT_EQ(is_go_build_file(c.path), c.build) << c.path;
  }
}

// Reads the fixture package the way the binding generator does: the built files of its folder
// in listing order.
TEST(GoPackage, FixturePackage) {
  constexpr std::string_view kDir = "src/languages/go/front/testdata/package";
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(source_path(kDir))) {
    std::string name = entry.path().filename().string();
    if (is_go_build_file(name)) names.push_back(name);
  }
  // directory_iterator gives entries in an unspecified order, so the names are sorted to keep the
  // report the same on every machine.
  std::sort(names.begin(), names.end());
  std::vector<std::string> sources;
  std::string out = fmt::format("files: {}\n", fmt::join(names, ", "));
  for (const std::string& name : names)
    sources.push_back(read_source_file(fmt::format("{}/{}", kDir, name)));
  // front() needs at least one built file in the fixture folder.
  out += fmt::format("package: {}\n", go_package_name(sources.front()).value_or("(none)"));
  for (const std::string& decl : go_type_decls(sources, {"Record", "Key", "Alias", "Handle"}))
    out += fmt::format("decl: {}\n", decl);
  for (std::string_view name : {"Record", "Handle", "Key"}) {
    auto fields = go_struct_types(sources, name);
    // nullopt prints "none", while a struct that has no exported fields would print no line at
    // all.
    if (!fields) {
      out += fmt::format("struct {}: none\n", name);
      continue;
    }
    for (const GoStructField& field : *fields)
      out += fmt::format("struct {}: {} {} json={}\n", name, field.name, field.type_text,
                         field.json_key);
  }
  for (const GoSentinelError& error : go_sentinel_errors(sources))
    out += fmt::format("sentinel: {} message={} alias_of={}\n", error.name,
                       error.message ? debug_quote(*error.message) : "(none)",
                       error.alias_of.value_or("(none)"));
  expect_golden(fmt::format("{}.txt", kDir), out);
}

}  // namespace
}  // namespace zelvane::front_end
