/*
 * Pins the C# front end function by function, from the risk scan and project files to type texts,
 * exported methods and imports. Inputs are snippets held as strings; where a function reads a
 * project from disk, they are first written to a scratch folder. Listings are flattened into one
 * string and compared whole, so an extra entry, a missing one or a changed order fails. The
 * type-text test indexes a few declarations first and passes that index to each conversion.
 */
#include "languages/csharp/front/front_end.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/file_tree.h"
#include "support/run_binary.h"

namespace zelvane::front_end {
namespace {

using testing::write_file;

// Goes through the disk because `index_csharp_types` takes a project root. The index owns its
// strings, so it stays valid after the scratch folder object is gone.
CSharpTypeIndex index_of(std::string_view text) {
  testing::ScratchDir scratch;
  write_file(scratch.path() / "Types.cs", text);
  return index_csharp_types(scratch.path());
}

// Keeps the index's three answers apart: no entry, an entry without a member list for a declared
// type that is not plain, and a member list.
std::string dump_shape(const CSharpTypeIndex& index, std::string_view name) {
  auto found = index.find(std::string(name));
  if (found == index.end()) return "absent";
  if (!found->second) return "not plain";
  std::string out;
  for (const CSharpMember& m : *found->second)
    out += fmt::format("{}{}: {}", out.empty() ? "" : ", ", m.name, m.type);
  return out;
}

TEST(CSharpScan, BrokenFile) {
  EXPECT_EQ(csharp_scan_file("class { void").parse_errors, 1u);
}

TEST(CSharpScan, UsingDirectivesAsWritten) {
  // The repeated `using System;` is expected twice, so directives are neither merged nor sorted,
  // and `global`, `static` and alias forms stay as written.
  EXPECT_EQ(csharp_using_directives("using System;\nglobal using System.IO;\n"
                                    "using static System.Math;\nusing J = Newtonsoft.Json;\n"
                                    "using System;\n"),
            (std::vector<std::string>{"using System;", "global using System.IO;",
                                      "using static System.Math;", "using J = Newtonsoft.Json;",
                                      "using System;"}));
}

TEST(CSharpSources, ReadsProjectFiles) {
  std::string csproj =
      "<Project>\n  <PropertyGroup><AssemblyName> MyApp </AssemblyName></PropertyGroup>\n"
      "  <!-- <PackageReference Include=\"Commented.Out\" /> -->\n"
      "  <PackageReference Include=\"Newtonsoft.Json\" Version=\"13\" />\n"
      "  <PackageReference Include=\"StyleCop.Analyzers\" PrivateAssets=\"all\" />\n"
      "  <PackageReference Include=\"coverlet.collector\" />\n"
      "  <PackageReference Include=\"microsoft.sourcelink.github\" />\n"
      "  <PackageReference Include=\"Nested.Private\">\n"
      "    <PrivateAssets>All</PrivateAssets>\n  </PackageReference>\n"
      "  <PackageReference Include=\"Compile.Only\" PrivateAssets=\"compile\" />\n"
      "  <PackageReference Update=\"Only.Updated\" />\n"
      "  <PackageReferences Include=\"Not.A.Reference\" />\n"
      "</Project>\n";
  std::string refs;
  for (const PackageRef& ref : csproj_package_references(csproj))
    refs += fmt::format("{}{} ", ref.name, ref.build_only ? "(build)" : "");
  // `coverlet.collector` and `microsoft.sourcelink.github` are build-only by name alone,
  // `Nested.Private` through its child element with a capital `All`. `compile` as the private
  // asset leaves a real dependency.
  EXPECT_EQ(refs,
            "Newtonsoft.Json StyleCop.Analyzers(build) coverlet.collector(build) "
            "microsoft.sourcelink.github(build) Nested.Private(build) Compile.Only ");
  EXPECT_EQ(xml_element_text(csproj, "AssemblyName"), "MyApp");
  EXPECT_FALSE(xml_element_text("<A x=\"1\">v</A>", "A"));
  EXPECT_EQ(xml_attribute_value(" Include = 'A.B' ", "Include"), "A.B");
  // An unclosed quote gives no value, and neither does a longer attribute name that merely
  // contains `Include`.
  EXPECT_FALSE(xml_attribute_value(" Include=\"A", "Include"));
  EXPECT_FALSE(xml_attribute_value(" IncludeAssets=\"x\" xInclude=\"y\"", "Include"));
  EXPECT_FALSE(is_csharp_test_project(csproj));
  EXPECT_TRUE(is_csharp_test_project("<IsTestProject>true</IsTestProject>"));
  EXPECT_FALSE(is_csharp_test_project("<IsTestProject>True</IsTestProject>"));
  EXPECT_TRUE(is_csharp_test_project("<PackageReference Include=\"NUnit3TestAdapter\" />"));

  testing::ScratchDir scratch;
  std::filesystem::path root = scratch.path() / "sln";
  write_file(root / "App/App.csproj",
             "<Project><PropertyGroup><AssemblyName>MyApp</AssemblyName></PropertyGroup>"
             "<PackageReference Include=\"Newtonsoft.Json\" />"
             "<PackageReference Include=\"StyleCop.Analyzers\" PrivateAssets=\"all\" />"
             "</Project>");
  // A second project in the same folder must not give a second package: `App.csproj` sorts first
  // and is the one kept.
  write_file(root / "App/Second.csproj", "<Project />");
  write_file(root / "App/Program.cs");
  write_file(root / "App.Tests/App.Tests.csproj",
             "<Project><PackageReference Include=\"xunit\" />"
             "<PackageReference Include=\"Microsoft.NET.Test.Sdk\" /></Project>");
  write_file(root / "App.Tests/CalcTests.cs");
  write_file(root / "App.Tests/Helpers.cs");
  // None of these `Gen.cs` files may appear in the listing, while `Bin` below is kept because
  // folder names are compared with case.
  for (std::string_view skipped :
       {"bin", "obj", ".vs", "packages", "artifacts", "TestResults", "node_modules"}) {
    write_file(root / "App" / skipped / "Gen.cs");
  }
  write_file(root / "App/Bin/Kept.cs");
  model::ProjectSources sources = csharp_list_sources(root);
  std::string listing;
  for (const model::SourcePackage& p : sources.packages) {
    listing += fmt::format("package {} dir={} deps=[{}] test_deps=[{}]\n", p.name, p.dir,
                           fmt::join(p.dependencies, ","), fmt::join(p.dev_dependencies, ","));
  }
  for (const model::SourceFile& f : sources.files) {
    listing +=
        fmt::format("{} {}{}\n", f.path, f.package, f.kind == model::FileKind::Test ? " test" : "");
  }
  // `App` sorts before `App.Tests` among the folders, yet files under `App.Tests/` come first
  // because `.` is a smaller byte than `/`. The number after a path is its package's position.
  // `Helpers.cs` is test code through its project, and `StyleCop.Analyzers` is missing because it
  // is build-only.
  EXPECT_EQ(listing,
            "package MyApp dir=App deps=[Newtonsoft.Json] test_deps=[]\n"
            "package App.Tests dir=App.Tests deps=[] test_deps=[xunit,Microsoft.NET.Test.Sdk]\n"
            "App.Tests/CalcTests.cs 1 test\n"
            "App.Tests/Helpers.cs 1 test\n"
            "App/Bin/Kept.cs 0\n"
            "App/Program.cs 0\n");

  // Without a project file the root folder itself becomes the single package, and file names
  // decide what is a test. Among these, only names ending in `Test.cs` with a capital `T` count,
  // so `Contest.cs`, `Testing.cs` and `tests.cs` do not.
  std::filesystem::path loose = scratch.path() / "loose";
  for (std::string_view file :
       {"Utils/StringTest.cs", "Utils/Testing.cs", "src/App/Test.cs", "src/App/LatestTest.cs",
        "src/App/Contest.cs", "src/App/tests.cs"}) {
    write_file(loose / file);
  }
  model::ProjectSources plain = csharp_list_sources(loose);
  ASSERT_EQ(plain.packages.size(), 1u);
  EXPECT_EQ(plain.packages[0].name, "loose");
  EXPECT_EQ(plain.packages[0].dir, "");
  std::string tests;
  for (const model::SourceFile& f : plain.files) {
    if (f.kind == model::FileKind::Test) tests += f.path + " ";
  }
  EXPECT_EQ(tests, "Utils/StringTest.cs src/App/LatestTest.cs src/App/Test.cs ");
}

TEST(CSharpTypes, IndexesPlainDataTypes) {
  const CSharpTypeIndex index = index_of(
      "namespace N {\n"
      "public record Point(int X, int Y);\n"
      "public record Tagged(int X) { public string Label { get; set; } }\n"
      "public class Person { public string Name { get; set; } public int Age { get; init; } }\n"
      "public class WithField { public int F; public string Name { get; set; } }\n"
      "public class Quiet { private int f; public static int S; public int V { get; set; } }\n"
      "public class Gen<T> { public T V { get; set; } }\n"
      "public class Derived : Person { public int V { get; set; } }\n"
      "public abstract class Abs { public int V { get; set; } }\n"
      "public static class Stat { }\n"
      "internal class Inner { public int V { get; set; } }\n"
      "public class GetOnly { public int V { get; } }\n"
      "public class Bodies { public int V { get { return 1; } set { } } }\n"
      "public class Ctor { public Ctor(int v) { } public int V { get; set; } }\n"
      "public class NoArgs { public NoArgs() { } public int V { get; set; } }\n"
      "public class Primary(int v) { public int V { get; set; } }\n"
      "public struct Vec { public double V { get; set; } }\n"
      "public class Twice { public int V { get; set; } }\n"
      "public class Twice { public int W { get; set; } }\n"
      "public class Outer { public class Nested { public int V { get; set; } } }\n"
      "public interface IShape { int V { get; set; } }\n"
      "public enum Color { Red }\n"
      "}\n");
  struct Case {
    std::string_view name;
    std::string_view shape;
  };
  // Positional parameters come before body properties, as `Tagged` shows. Private fields, static
  // members and a constructor without arguments do no harm (`Quiet`, `NoArgs`), whereas a public
  // field, a missing setter, accessor bodies or a constructor with arguments spoil the shape.
  // `Nested` is found under its simple name, without `Outer`; interfaces and enums get no entry at
  // all.
  for (const Case& c : std::initializer_list<Case>{
           {"Point", "X: int, Y: int"},
           {"Tagged", "X: int, Label: string"},
           {"Person", "Name: string, Age: int"},
           {"WithField", "not plain"},
           {"Quiet", "V: int"},
           {"Gen", "not plain"},
           {"Derived", "not plain"},
           {"Abs", "not plain"},
           {"Stat", "not plain"},
           {"Inner", "not plain"},
           {"GetOnly", "not plain"},
           {"Bodies", "not plain"},
           {"Ctor", "not plain"},
           {"NoArgs", "V: int"},
           {"Primary", "not plain"},
           {"Vec", "V: double"},
           {"Twice", "not plain"},
           {"Nested", "V: int"},
           {"Outer", "not plain"},
           {"IShape", "absent"},
           {"Color", "absent"},
       }) {
    EXPECT_EQ(dump_shape(index, c.name), c.shape) << c.name;
  }
  // A file-scoped namespace is looked into like one with braces, and nothing carries over from the
  // index above.
  const CSharpTypeIndex scoped = index_of("namespace F;\npublic record P(int X);\n");
  EXPECT_EQ(dump_shape(scoped, "P"), "X: int");
  EXPECT_EQ(dump_shape(scoped, "Point"), "absent");
}

TEST(CSharpTypes, TypeTexts) {
  // `Point` can be expanded, `Node` refers to itself and `Open` is declared but not plain, which
  // covers three outcomes for a project type.
  const CSharpTypeIndex index = index_of(
      "public class Point { public int X { get; set; } public int Y { get; set; } }\n"
      "public class Node { public Node Next { get; set; } }\n"
      "public class Open<T> { public T V { get; set; } }\n");
  struct Case {
    std::string_view type;
    std::string_view text;
  };
  // Each expanded member puts its own name before the note of its type. `Node.Next` leads back to
  // `Node`, and the expected text has nine such steps from depth 0 before the conversion gives up.
  std::string recursive = "uses the recursive type `Node`";
  for (int i = 0; i < 9; ++i)
    recursive = "`Node.Next` " + recursive;
  // An optional or expanded type is put in parentheses before `[]` is added, so `int?[]`, an array
  // of optional numbers, differs from `int[]?`, an optional array. A tuple of seven elements gives
  // `unknown`, an eighth brings a note, and a bad element is reported with its name, as with
  // `decimal b`. `Foo` and `Open` get different notes because only `Open` is in the index.
  for (const Case& c : std::initializer_list<Case>{
           {"int?", "int | undefined"},
           {"int[]?", "int[] | undefined"},
           {"int?[]", "(int | undefined)[]"},
           {"string[][]", "string[][]"},
           {"List<int>", "int[]"},
           {"IEnumerable<long>", "int[]"},
           {"System.Collections.Generic.List<int>", "int[]"},
           {"List<int?>", "(int | undefined)[]"},
           {"List", "note: raw `List`"},
           {"Dictionary<string, List<double>>", "Record<string, number[]>"},
           {"Dictionary<int, string>",
            "note: `Dictionary<int, string>`: JSON object keys are strings"},
           {"Dictionary<string>", "note: raw `Dictionary`"},
           {"Nullable<bool>", "boolean | undefined"},
           {"(int, string)", "unknown"},
           {"(int count, string name)", "unknown"},
           {"(int a, decimal b)",
            "note: `decimal b` uses `decimal`, a 128-bit decimal no JSON number keeps exactly"},
           {"(int, int, int, int, int, int, int, int)",
            "note: uses a tuple of 8 elements, whose tail `ValueTuple` the converter cannot read "
            "back"},
           {"(int, int, int, int, int, int, int)", "unknown"},
           {"(int, int", "note: uses a tuple"},
           {"long", "int"},
           {"System.Int64", "int"},
           {"ulong", "note: uses `ulong`, wider than a JSON-safe integer"},
           {"System.UInt64", "note: uses `UInt64`, wider than a JSON-safe integer"},
           {"Task<int>", "note: is async (`Task`)"},
           {"ValueTask", "note: is async (`Task`)"},
           {"Func<int, int>", "note: takes or returns a delegate"},
           {"Span<byte>", "note: uses `Span`"},
           {"object", "note: takes or returns `object`: values of any type"},
           {"char", "note: uses `char`, a UTF-16 code unit"},
           {"ImmutableArray<int>", "note: uses the type `ImmutableArray`"},
           {"Foo", "note: uses the type `Foo`"},
           {"Point", "{ X: int; Y: int }"},
           {"Point[]", "({ X: int; Y: int })[]"},
           {"Open",
            "note: uses the type `Open`, which is not a plain record or class (generic, inherited, "
            "with constructor arguments, public fields, or declared twice)"},
           {"", "note: uses the type ``"},
       }) {
    CSharpType got = csharp_type_to_ts(c.type, 0, index);
    EXPECT_EQ(got.is_note ? "note: " + got.text : got.text, c.text) << c.type;
  }
  CSharpType node = csharp_type_to_ts("Node", 0, index);
  EXPECT_TRUE(node.is_note);
  EXPECT_EQ(node.text, recursive);
  // Extremely nested or unfinished input has to end in a note; recursing once per bracket or `?`
  // without a bound could exhaust the call stack.
  EXPECT_TRUE(
      csharp_type_to_ts(std::string(5000, '(') + "int" + std::string(5000, ')'), 0, index).is_note);
  EXPECT_TRUE(csharp_type_to_ts("List<" + std::string(5000, '?'), 0, index).is_note);

  EXPECT_EQ(split_type_arguments("string, List<int>"),
            (std::vector<std::string>{"string", "List<int>"}));
  // The comma inside `<string, int>` is not a split point; only the one after `>` is.
  EXPECT_EQ(split_type_arguments("Dictionary<string, int>, bool"),
            (std::vector<std::string>{"Dictionary<string, int>", "bool"}));
  EXPECT_TRUE(split_type_arguments("").empty());
}

TEST(CSharpExports, OtherExtensionsListNothing) {
  // An empty index is enough, since the extension turns these paths away before any type is looked
  // up. The snippet's method is public and static in a public class, so only the path can explain
  // the empty lists.
  const CSharpTypeIndex types;
  EXPECT_TRUE(
      csharp_list_functions("Calc.CS", "public class C { public static void M() {} }", types)
          .empty());
  EXPECT_TRUE(
      csharp_list_functions("Calc.csx", "public class C { public static void M() {} }", types)
          .empty());
}

TEST(CSharpExports, SplitsQualifiedNames) {
  model::ExportedFn fn;
  fn.name = "Add";
  fn.prototype = "Demo.Calc.Add(int a, int b)";
  EXPECT_EQ(split_qualified_name(fn), (std::pair<std::string, std::string>{"Demo.Calc", "Add"}));
  fn.prototype = "Add()";
  EXPECT_EQ(split_qualified_name(fn), (std::pair<std::string, std::string>{"", "Add"}));
  fn.prototype.reset();
  fn.name = "f";
  EXPECT_EQ(split_qualified_name(fn), (std::pair<std::string, std::string>{"", "f"}));
}

TEST(CSharpImports, ClassifiesNamespaces) {
  using model::ImportExternal;
  using model::ImportInternal;
  using model::ImportKind;
  using model::ImportStandard;
  // The package's name stands for its folder, so `MyLib.Models` leads to `src/MyLib/Models` and
  // its file 0.
  std::vector<model::SourcePackage> packages(1);
  packages[0].name = "MyLib";
  packages[0].dir = "src/MyLib";
  model::FileTable files = {{"src/MyLib/Models/User.cs", 0}, {"src/MyLib/Lib.cs", 1}};
  struct Case {
    std::string_view import;
    ImportKind kind;
  };
  // The prefix `System` has to end at a dot, which leaves `Systemic.Tools` outside. Longer outside
  // names are cut to two segments, so `Newtonsoft.Json.Linq` becomes `Newtonsoft.Json`. `MyLib`
  // alone counts as standard even though `Lib.cs` lies in its folder.
  for (const Case& c : std::initializer_list<Case>{
           {"System", ImportStandard{}},
           {"System.Linq", ImportStandard{}},
           {"System.Text.Json", ImportStandard{}},
           {"Systemic.Tools", ImportExternal{"Systemic.Tools"}},
           {"Microsoft.Win32", ImportStandard{}},
           {"Microsoft.CSharp", ImportStandard{}},
           {"Microsoft.Extensions.DependencyInjection", ImportExternal{"Microsoft.Extensions"}},
           {"Microsoft.AspNetCore.Mvc", ImportExternal{"Microsoft.AspNetCore"}},
           {"Microsoft.EntityFrameworkCore", ImportExternal{"Microsoft.EntityFrameworkCore"}},
           {"MyLib.Models", ImportInternal{0}},
           {"MyLib", ImportStandard{}},
           {"Serilog", ImportExternal{"Serilog"}},
           {"Newtonsoft.Json.Linq", ImportExternal{"Newtonsoft.Json"}},
       }) {
    EXPECT_EQ(csharp_import_kind(c.import, files, packages), c.kind) << c.import;
  }
  std::vector<model::SourcePackage> root(1);
  root[0].name = "App";
  // A folder with several files resolves to one of them: 3 belongs to `A.cs`, which is both the
  // first path and the lower number, although `B.cs` is written first.
  model::FileTable services = {{"Services/B.cs", 7}, {"Services/A.cs", 3}, {"Tools/Core/X.cs", 9}};
  EXPECT_EQ(csharp_import_kind("Services", services, root), ImportKind(ImportInternal{3}));
  // The package name `App` is followed directly by `Tools`, without a dot, and the import still
  // reaches `Tools/Core/X.cs`.
  EXPECT_EQ(csharp_import_kind("AppTools.Core", services, root), ImportKind(ImportInternal{9}));
}

}  // namespace
}  // namespace zelvane::front_end
