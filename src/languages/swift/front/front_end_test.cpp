/*
 * Tests the Swift front end from single type texts up to whole project folders. Type mapping,
 * argument splitting and import lookup are checked against values written in the tests, and
 * signatures are read back from prototype text. The project listing is compared with a golden file
 * after a sample tree has been written to a scratch folder. Apart from that tree the tests work on
 * strings in memory and share no state, so they can run in any order.
 */
#include "languages/swift/front/front_end.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/exports_dump.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::front_end {
namespace {

TEST(Swift, BridgeTypes) {
  // `want` is the bridge type if `ok` is true and the exact refusal text if it is false, so
  // rewording a refusal means changing its row here.
  struct Case {
    std::string_view type;
    std::string_view want;
    bool ok;
  };
  // The rows pair spellings that must agree, such as `String?` and `Optional<String>`. `[Int?]`
  // needs parentheses in its result, since `int | undefined[]` would make only `undefined` an
  // array. Refusals inside a container must come through: `Point?` gives the reason for `Point`,
  // and a closure as a dictionary value gives the closure reason.
  const Case cases[] = {
      {"Int", "int", true},
      {"Swift.Int", "int", true},
      {" UInt64 ", "int", true},
      {"Double", "number", true},
      {"Float32", "number", true},
      {"Bool", "boolean", true},
      {"String?", "string | undefined", true},
      {"Optional<String>", "string | undefined", true},
      {"Int!", "int | undefined", true},
      {"[Int]?", "int[] | undefined", true},
      {"[Int?]", "(int | undefined)[]", true},
      {"[[String]]", "string[][]", true},
      {"Array<Double>", "number[]", true},
      {"[String: Int]", "Record<string, int>", true},
      {"Dictionary<String, Int>", "Record<string, int>", true},
      {"[String: [Int]]", "Record<string, int[]>", true},
      {"()", "void", true},
      {"Void", "void", true},
      {"Never", "void", true},
      {"[Int: String]", "`[Int: String]`: JSON object keys are strings", false},
      {"[Date: Int]", "uses the Foundation type `Date`", false},
      {"(Int) -> Void", "takes or returns a closure", false},
      {"@escaping () -> Void", "takes or returns a closure", false},
      {"[String: (Int) -> Int]", "takes or returns a closure", false},
      {"inout Int", "takes an `inout` parameter", false},
      {"(Int, Int)", "uses a tuple", false},
      {"Set<Int>", "uses a `Set`, whose order changes from run to run", false},
      {"Any", "takes or returns `Any`: values of any type", false},
      {"AnyObject", "takes or returns `Any`: values of any type", false},
      {"Data", "uses the Foundation type `Data`", false},
      {"Decimal", "uses `Decimal`, a decimal no JSON number keeps exactly", false},
      {"Character", "uses a `Character`: one grapheme cluster", false},
      {"Substring", "uses a `Substring`, which shares its string's storage", false},
      {"some View", "uses an existential or opaque type `some View`", false},
      {"any Shape", "uses an existential or opaque type `any Shape`", false},
      {"Point", "uses the class `Point`", false},
      {"", "uses the class ``", false},
      {"Array", "raw `Array`", false},
      {"Optional", "raw `Optional`", false},
      {"Dictionary<String>", "raw `Dictionary`", false},
      {"Point?", "uses the class `Point`", false},
  };
  for (const Case& c : cases) {
    model::BridgeType got = swift_bridge_type(c.type);
    EXPECT_EQ(got.text, c.want) << c.type;
    EXPECT_EQ(got.ok, c.ok) << c.type;
  }
}

// Two thousand nested arrays around a valid `Int` must come back as a refusal and not exhaust the
// stack. Only the flag is checked, so the wording is free to change.
TEST(Swift, DeeplyNestedTypeIsRefused) {
  std::string type = std::string(2000, '[') + "Int" + std::string(2000, ']');
  EXPECT_FALSE(swift_bridge_type(type).ok);
}

TEST(Swift, TypeArguments) {
  using Pieces = std::vector<std::string>;
  // The commas and colon inside the brackets belong to the second argument, so only the first
  // comma splits.
  EXPECT_EQ(split_type_args("String, [Int: (A, B)]"), (Pieces{"String", "[Int: (A, B)]"}));
  // An empty piece in the middle is kept, so later arguments hold their positions. Only an empty
  // last piece is dropped, as the next check shows.
  EXPECT_EQ(split_type_args("A,,B"), (Pieces{"A", "", "B"}));
  EXPECT_EQ(split_type_args("A, "), (Pieces{"A"}));
  // The colon at byte 2 lies inside the brackets, so the answer is the one at byte 6, just after
  // `]`.
  EXPECT_EQ(top_level_colon("[A: B]: C"), 6u);
  EXPECT_EQ(top_level_colon("Int"), std::nullopt);
}

TEST(Swift, ManifestsAndOtherFilesListNothing) {
  std::string_view source = "public func f() {}\n";
  // The same source lists one function under an ordinary path, which proves that the empty results
  // below come from the path alone.
  EXPECT_EQ(swift_list_functions("a.swift", source).size(), 1u);
  // The first two paths end in `Package.swift`. The other two do not end in `.swift`, because the
  // comparison respects case and looks at the very end.
  for (std::string_view path :
       {"Sources/App/Package.swift", "MyPackage.swift", "Package.swift.bak", "a.SWIFT"})
    EXPECT_TRUE(swift_list_functions(path, source).empty()) << path;
}

TEST(Swift, PrototypeSignature) {
  auto signature = swift_prototype_signature("public func add(_ a: Int, _ b: Int) -> Int");
  ASSERT_TRUE(signature);
  EXPECT_EQ(signature->name, "add");
  ASSERT_EQ(signature->params.size(), 2u);
  EXPECT_EQ(signature->params[0].name, "a");
  EXPECT_EQ(signature->params[0].type, "Int");
  // An underscore means that the caller writes no label, so the label is none and not the text
  // `_`.
  EXPECT_EQ(signature->params[0].label, std::nullopt);
  EXPECT_EQ(signature->params[1].name, "b");
  EXPECT_EQ(signature->returns, "Int");

  // Covers the three label forms in one prototype: `x` serves as both label and name, `to y` has
  // two names, and `_ zs` has no label. The default `3` must land on `x` and not on a later
  // parameter.
  signature = swift_prototype_signature(
      "func f(x: Int = 3, to y: inout [Int], _ zs: String...) async rethrows");
  ASSERT_TRUE(signature);
  ASSERT_EQ(signature->params.size(), 3u);
  EXPECT_EQ(signature->params[0].label, "x");
  EXPECT_EQ(signature->params[0].default_value, "3");
  EXPECT_EQ(signature->params[1].label, "to");
  EXPECT_EQ(signature->params[1].type, "inout [Int]");
  EXPECT_TRUE(signature->params[2].variadic);
  EXPECT_TRUE(signature->is_async);
  EXPECT_TRUE(signature->rethrows);
  // `rethrows` contains the letters of `throws`, so this guards against both flags being set for
  // one keyword.
  EXPECT_FALSE(signature->throws);
  EXPECT_EQ(signature->returns, "Void");

  signature = swift_prototype_signature("func g<T>() throws -> T where T: P");
  ASSERT_TRUE(signature);
  EXPECT_TRUE(signature->is_generic);
  EXPECT_TRUE(signature->throws);

  // With no function in the text the parse gives no function declaration, and the result is none
  // and not an error.
  EXPECT_FALSE(swift_prototype_signature(""));
  EXPECT_FALSE(swift_prototype_signature("let x = 1"));
}

}  // namespace
}  // namespace zelvane::front_end

namespace zelvane::front_end {
namespace {

// After C++ escaping the Swift source is `let s = "\(value)"`. Plain interpolation must add no
// risk line, although it has a backslash and parentheses inside a string.
TEST(Swift, InterpolationIsNoRisk) {
  model::FileRisks plain = swift_scan_file("let s = \"\\(value)\"\n");
  EXPECT_TRUE(plain.risk_lines.empty());
}

TEST(Swift, ProjectSources) {
  testing::ScratchDir scratch;
  std::filesystem::path root = scratch.path() / "app";
  // The entries vary how a package is named: by a URL with `.git`, a URL ending in a slash, a
  // local path, and a `name` before or after the URL. The first URL appears twice to exercise the
  // rule that each name is given once. `namegen` contains the word `name`, so a label search could
  // stop inside the URL.
  testing::write_file(root / "Package.swift",
                      "let p = Package(dependencies: [\n"
                      "  .package(url: \"https://github.com/org/swift-collections.git\", from: "
                      "\"1.0.0\"),\n"
                      "  .package(name: \"Foo\", url: \"https://x/foo\"),\n"
                      "  .package(path: \"../local\"),\n"
                      "  .package(url: \"https://github.com/org/swift-collections.git\", "
                      "from: \"1.0.0\"),\n"
                      "  .package(url: \"https://example.com/namegen.git\", name: \"Other\"),\n"
                      "  .package(url: \"https://example.com/trail/\"),\n"
                      "])\n");
  testing::write_file(root / "Sources/App/main.swift", "print(1)\n");
  // These three files vary the form of a user-interface import: after another import, with a
  // submodule, and behind an attribute.
  testing::write_file(root / "Sources/App/View.swift", "import Foundation\nimport SwiftUI\n");
  testing::write_file(root / "Sources/App/Kit.swift", "import UIKit.UIView\n");
  testing::write_file(root / "Sources/App/Old.swift", "@testable import UIKit\n");
  testing::write_file(root / "Tests/AppTests/AppTests.swift", "import XCTest\n");
  // Files written without content can be told apart only by path, so this group exercises the
  // folder and file name rules. The second `Package.swift` starts a nested package.
  testing::write_file(root / "Sources/App/FooTest.swift");
  testing::write_file(root / "Testing/X.swift");
  testing::write_file(root / "Tools/Gen/Package.swift");
  testing::write_file(root / "Tools/Gen/Sources/Gen/main.swift");
  // `.build` and `DerivedData` are build output folders and `Pods` holds CocoaPods dependencies,
  // so these files are not the project's own sources.
  testing::write_file(root / ".build/x.swift");
  testing::write_file(root / "Pods/p.swift");
  testing::write_file(root / "DerivedData/d.swift");
  // Compares the whole listing at once, so a change to one rule that moves another file also shows
  // up.
  testing::expect_golden("src/languages/swift/front/testdata/sources.txt",
                         testing::dump_project_sources(swift_list_sources(root)));
}

TEST(Swift, ImportKinds) {
  // The two package lists differ only in `src_dir`, which decides whether module folders are
  // looked up under `Sources` or at the root.
  std::vector<model::SourcePackage> rooted = {{.name = "app", .src_dir = "Sources"}};
  std::vector<model::SourcePackage> bare = {{.name = "app"}};
  // The numbers are deliberately not in path order. `Core` must resolve to 1, the number of
  // `A.swift`, which shows that the file is chosen by path and not by the lowest number.
  model::FileTable files = {
      {"Sources/Core/B.swift", 0}, {"Sources/Core/A.swift", 1}, {"Core/Model.swift", 2}};
  EXPECT_EQ(swift_import_kind("Foundation", files, rooted),
            model::ImportKind(model::ImportStandard{}));
  EXPECT_EQ(swift_import_kind("Foundation.Date", files, rooted),
            model::ImportKind(model::ImportStandard{}));
  EXPECT_EQ(swift_import_kind("XCTest", files, rooted), model::ImportKind(model::ImportStandard{}));
  // Module names respect case, so the lower-case spelling is an outside package and not the
  // platform module.
  EXPECT_EQ(swift_import_kind("foundation", files, rooted),
            model::ImportKind(model::ImportExternal{"foundation"}));
  EXPECT_EQ(swift_import_kind("Core", files, rooted), model::ImportKind(model::ImportInternal{1}));
  // Only the part before the dot names the module, so a submodule import resolves to the same file
  // as `Core`.
  EXPECT_EQ(swift_import_kind("Core.Model", files, rooted),
            model::ImportKind(model::ImportInternal{1}));
  // A folder must match the whole name. `Cor` is only a prefix of `Core` and stays external.
  EXPECT_EQ(swift_import_kind("Cor", files, rooted),
            model::ImportKind(model::ImportExternal{"Cor"}));
  // Without a source folder the lookup starts at the root, where `Core/Model.swift` has the number
  // 2.
  EXPECT_EQ(swift_import_kind("Core", files, bare), model::ImportKind(model::ImportInternal{2}));
  EXPECT_EQ(swift_import_kind("Alamofire", files, rooted),
            model::ImportKind(model::ImportExternal{"Alamofire"}));
}

}  // namespace
}  // namespace zelvane::front_end
