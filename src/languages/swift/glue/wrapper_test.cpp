/*
 * Checks the Swift texts generated for one small made-up crate. The tests share a manifest whose
 * exports cover the different function shapes, so a change to it alters the golden files and the
 * expected counts together. Long texts are compared with golden files, short ones and single lines
 * directly in the test.
 */
#include "languages/swift/glue/wrapper.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/embedded.h"
#include "languages/swift/glue/bindings.h"
#include "languages/swift/glue/support.h"
#include "support/golden.h"

namespace zelvane::codegen {
namespace {

// An empty prototype stands for an export whose declaration text is not known.
model::ExportedFn export_fn(std::string name, std::optional<std::string> prototype) {
  model::ExportedFn fn;
  fn.name = std::move(name);
  fn.prototype = std::move(prototype);
  return fn;
}

// One function per row of the body tables (throwing or not, void or not, a label "_", an own
// label, a declaration without "->"), and two exports left out: no prototype, and one that
// declares no function.
model::Manifest text_kit() {
  model::Manifest manifest;
  manifest.unit = "Sources/TextKit/Text.swift";
  // The hyphen makes the two spellings visible: `TextKit` in Swift names and `text_kit` for the
  // linked library.
  manifest.crate_name = "text-kit";
  manifest.exports = {
      export_fn("slug",
                "public func slug(_ text: String, separator sep: String = \"-\") -> String"),
      export_fn("parse", "public func parse(text: String) throws -> [Int]"),
      export_fn("log", "public func log(_ line: String)"),
      export_fn("check", "public func check(_ n: UInt64?) throws"),
      export_fn("missing", std::nullopt),
      export_fn("odd", "let x = 1"),
  };
  return manifest;
}

TEST(SwiftTexts, NamesAndPathsComeFromTheCrateName) {
  const model::Manifest manifest = text_kit();
  EXPECT_EQ(swift_native_module_name(manifest), "TextKitNative");
  EXPECT_EQ(swift_error_type_name(manifest), "TextKitError");
  EXPECT_EQ(swift_wrapper_path(manifest), "swift/TextKit.swift");
  const auto header = c_entry_header(manifest);
  // An assertion rather than an expectation, so the indexing below is not reached with too few
  // entries.
  ASSERT_EQ(header.size(), 2u);
  EXPECT_EQ(header[0].first, "swift/TextKitNative/module.modulemap");
  EXPECT_EQ(header[0].second,
            "module TextKitNative {\n    header \"zelvane.h\"\n    link \"text_kit\"\n    export "
            "*\n}\n");
  EXPECT_EQ(header[1].first, "swift/TextKitNative/zelvane.h");
  testing::expect_golden("src/languages/swift/glue/testdata/zelvane.h.golden", header[1].second);
}

// The driver for the original code is compared in full, while the one for the port is only
// searched for a single line.
TEST(SwiftTexts, WrapperAndDriversMatchTheirGoldenTexts) {
  const model::Manifest manifest = text_kit();
  const std::vector<SwiftExport> declared = swift_exported_signatures(manifest);
  // Six exports less `missing` and `odd`, which have no readable function declaration.
  ASSERT_EQ(declared.size(), 4u);
  testing::expect_golden("src/languages/swift/glue/testdata/TextKit.swift.golden",
                         swift_wrapper_source(manifest));
  testing::expect_golden("src/languages/swift/glue/testdata/driver-original.swift.golden",
                         swift_driver_source(manifest, false));
  const std::string against_port = swift_driver_source(manifest, true);
  // The line that unpacks the wrapper's own error type, which exists only when the driver is
  // compiled with the wrapper.
  EXPECT_NE(against_port.find("if let e = e as? TextKitError { return (e.message, e.typeName) }"),
            std::string::npos);
}

TEST(SwiftTexts, SupportTextHasTheNineIntegerConformancesInOrder) {
  const std::string support = swift_json_support_source();
  // A placeholder mark still in the text would mean that the template was not filled completely.
  EXPECT_EQ(support.find(kPlaceholderOpen), std::string::npos);
  std::size_t at = 0;
  for (const std::string_view type :
       {"Int64", "Int32", "Int16", "Int8", "UInt32", "UInt16", "UInt8", "UInt64", "UInt"}) {
    // Each search starts after the previous match, so a type that is present but out of order
    // fails too. The leading `extension ` keeps `Int8` from matching inside `UInt8`.
    const std::size_t next = support.find(fmt::format("extension {}: ZVCodable {{", type), at);
    ASSERT_NE(next, std::string::npos) << type;
    at = next + 1;
  }
  EXPECT_NE(support.find("throw ZVJSONError(description: \"expected Int8\")"), std::string::npos);
}

// The port scan is empty, so the files and notes checked here come from the manifest alone. The
// three files are the wrapper, the module map and the header.
TEST(SwiftTexts, BindingsNoteTheExportsWithoutADeclaration) {
  const BindingEntries entries = swift_binding_entries(text_kit(), model::PortScan{});
  ASSERT_EQ(entries.files.size(), 3u);
  EXPECT_EQ(entries.files[0].path, "swift/TextKit.swift");
  // Notes follow export order, so `missing` comes first and `odd` second.
  ASSERT_EQ(entries.notes.size(), 2u);
  EXPECT_NE(entries.notes[0].find("`missing`"), std::string::npos);
}

}  // namespace
}  // namespace zelvane::codegen
