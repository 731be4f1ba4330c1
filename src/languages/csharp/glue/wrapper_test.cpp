/*
 * Checks the C# glue generators: how an export's prototype splits into namespace, class and
 * method, and the text of the wrapper, the driver and the driver's project file. Two helpers build
 * manifest entries in memory, and the generators turn them into strings. Those strings are
 * compared whole with golden files or searched for fragments that must or must not occur. The
 * searches pin single rules, such as which position of the answer a changed argument is written
 * back from.
 */
#include "languages/csharp/glue/wrapper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "languages/csharp/glue/bindings.h"
#include "languages/csharp/glue/driver.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::codegen {
namespace {

// An empty `type` stands for a parameter with no declared type. `default_value` holds C# source
// text, so a string default keeps its own quotes, as in "\"-\"".
model::Param param(std::string name, std::optional<std::string> type,
                   std::optional<std::string> default_value = std::nullopt) {
  model::Param p;
  p.name = std::move(name);
  p.native_type = std::move(type);
  p.default_value = std::move(default_value);
  return p;
}

// Has no arguments for `mutates` and `prints`: tests set those afterwards by index into
// `manifest.exports`, so reordering a list of exports means updating the indexes too.
model::ExportedFn export_fn(std::string name, std::string file,
                            std::optional<std::string> prototype, std::vector<model::Param> params,
                            std::optional<std::string> returns) {
  model::ExportedFn fn;
  fn.name = std::move(name);
  fn.file = std::move(file);
  fn.prototype = std::move(prototype);
  fn.params = std::move(params);
  fn.native_return = std::move(returns);
  return fn;
}

TEST(CSharpWrapper, SplitsMemberPaths) {
  struct Case {
    std::optional<std::string> prototype;
    std::string ns, cls, method;
  };
  // The first three rows show that the prototype wins over the export's name "run", and the last
  // that the name is used without one. In the second row the dot of "System.String" lies inside
  // the parentheses and must not count as a path separator.
  for (const Case& c : std::vector<Case>{
           {"Acme.Text.Slug.Make(string text)", "Acme.Text", "Slug", "Make"},
           {"Ns.Sub.Cls.Run(System.String a)", "Ns.Sub", "Cls", "Run"},
           {"Slug.Make()", "", "Slug", "Make"},
           {std::nullopt, "", "", "run"},
       }) {
    const CSharpMemberPath path = csharp_member_path(export_fn("run", "", c.prototype, {}, {}));
    EXPECT_EQ(path.ns, c.ns);
    EXPECT_EQ(path.cls, c.cls);
    EXPECT_EQ(path.method, c.method);
  }
}

// Plain, void and effects methods; two classes of one namespace in two blocks; the second and
// fourth parameters changed by a function the port does not have; the original's using
// directives without "global using" and repeats; an export with no class is left out.
TEST(CSharpWrapper, WrapperMatchesItsGoldenText) {
  testing::ScratchDir scratch;
  // "System.Linq" occurs only as a global using, so finding it in the wrapper would mean that the
  // directive was carried over. "System.Text" stands in both files to cover repeats.
  testing::write_file(scratch.path() / "src/B.cs",
                      "global using System.Linq;\nusing System.Text;\nnamespace Acme.Text;\n");
  testing::write_file(scratch.path() / "src/A.cs",
                      "using System;\nusing System.Text;\nnamespace Acme.Text;\n");
  model::Manifest manifest;
  manifest.root = scratch.path();
  manifest.unit = "src/A.cs";
  // The hyphen and the underscore both act as word breaks: the expected class prefix below is
  // "MyUnitLib".
  manifest.crate_name = "my-unit_lib";
  manifest.exports = {
      export_fn("make", "src/B.cs", "Acme.Text.Slug.Make(string text, string sep = \"-\")",
                {param("text", "string"), param("sep", "string", "\"-\"")}, "string"),
      export_fn("log", "src/A.cs", "Acme.Text.Log.Write(string line)", {param("line", "string")},
                std::nullopt),
      export_fn("fill", "src/A.cs", "Acme.Text.Slug.Fill(int[] a, int n, List<int> b, object c)",
                {param("a", "int[]"), param("n", "int"), param("b", "List<int>"), param("c", {})},
                "int"),
      export_fn("say", "src/A.cs", "Acme.Text.Log.Say()", {}, "void"),
      export_fn("bare", "src/A.cs", std::nullopt, {}, std::nullopt),
  };
  // Index 2 is "fill". The answer's positions count changed parameters only: `n` and `c` are the
  // second and fourth parameters but are read from after[0] and after[1].
  manifest.exports[2].mutates = {"n", "c"};
  manifest.exports[3].prints = true;
  std::vector<std::string> skipped;
  // The empty port list leaves only the manifest's `mutates` to tell which parameters change.
  const std::string text = csharp_wrapper_source(manifest, {}, &skipped);
  testing::expect_golden("src/languages/csharp/glue/testdata/MyUnitLib.cs.golden", text);
  // ASSERT stops the test here on a wrong count, so `skipped[0]` is never read from an empty
  // vector.
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_NE(skipped[0].find("`bare`"), std::string::npos);
  EXPECT_NE(text.find("WriteBack(n, global::Zelvane.MyUnitLibNative.Convert<int>(after[0]))"),
            std::string::npos);
  // `c` was declared without a type, so its value is converted to `object`.
  EXPECT_NE(text.find("WriteBack(c, global::Zelvane.MyUnitLibNative.Convert<object>(after[1]))"),
            std::string::npos);
  EXPECT_EQ(text.find("System.Linq"), std::string::npos);
}

// A port with more `&mut` parameters than the export has writes back only into the export's own
// parameters, counting the port's `&mut` ones for the answer's positions.
TEST(CSharpWrapper, MoreChangedPortParametersThanTheExportHasFallBack) {
  model::Manifest manifest;
  manifest.unit = "src/A.cs";
  manifest.crate_name = "kit";
  manifest.exports = {
      export_fn("fill", "src/A.cs", "Acme.Kit.Fill(int[] a)", {param("a", "int[]")}, "void")};
  manifest.exports[0].mutates = {"a"};
  model::PortFn port;
  port.name = port.rust_name = "fill";
  // Only `a` has a counterpart in the export; `extra` and `stdout` are `&mut` as well, with no C#
  // argument to receive them.
  port.params = {{"a", "&mut Vec<i64>"}, {"extra", "&mut Vec<i64>"}, {"stdout", "&mut String"}};
  const std::string text = csharp_wrapper_source(manifest, std::vector<model::PortFn>{port});
  EXPECT_NE(text.find("WriteBack(a, global::Zelvane.KitNative.Convert<int[]>(after[0]));"),
            std::string::npos);
  // after[1] would be the value of `extra`, and writing it back would name a variable the C#
  // method does not have.
  EXPECT_EQ(text.find("after[1]"), std::string::npos);
}

TEST(CSharpDriver, DriverSourceMatchesItsGoldenText) {
  testing::expect_golden("src/languages/csharp/glue/testdata/Driver.cs.golden",
                         csharp_driver_source());
}

TEST(CSharpDriver, ProjectTakesPropertiesAndReferencesFromTheOriginal) {
  // Mixes the forms a project file can take: a commented-out property ahead of the real one,
  // values in unusual case, a version as attribute or child element, and conditions on an item and
  // on a group.
  const std::string project = R"(<Project Sdk="Microsoft.NET.Sdk">
  <!-- <Nullable>warnings</Nullable> -->
  <PropertyGroup><Nullable>Enable</Nullable><ImplicitUsings>TRUE</ImplicitUsings></PropertyGroup>
  <ItemGroup>
    <PackageReference Include="Newtonsoft.Json" Version="13.0.3" />
    <PackageReference Include="Microsoft.SourceLink.GitHub" Version="8.0.0" PrivateAssets="All" />
    <PackageReference Include="Humanizer" Condition="'$(X)' == 'y'" />
    <PackageReference Include="Serilog"><Version>3.1.1</Version></PackageReference>
  </ItemGroup>
  <ItemGroup Condition="'$(Configuration)' == 'Debug'">
    <PackageReference Include="Debug.Only" Version="1.0.0" />
  </ItemGroup>
</Project>
)";
  // XML does not allow a bare ampersand, so the path with "A&B.cs" makes the golden text cover
  // escaping.
  testing::expect_golden(
      "src/languages/csharp/glue/testdata/Driver.csproj.golden",
      csharp_driver_project("net8.0", std::vector<std::string>{"/r/src/A&B.cs", "/r/src/C.cs"},
                            project));
  EXPECT_EQ(csproj_property(std::nullopt, "Nullable"), "disable");
  // A property under a condition is not taken, even though its text says "enable"; the result is
  // the same as with no project at all.
  EXPECT_EQ(csproj_property(std::string("<Nullable Condition=\"x\">enable</Nullable>"), "Nullable"),
            "disable");
  // With no original project both settings are still written out, as "disable", instead of being
  // left out.
  const std::string bare = csharp_driver_project("net8.0", {}, std::nullopt);
  EXPECT_NE(bare.find("<Nullable>disable</Nullable>"), std::string::npos);
  EXPECT_NE(bare.find("<ImplicitUsings>disable</ImplicitUsings>"), std::string::npos);
}

}  // namespace
}  // namespace zelvane::codegen
