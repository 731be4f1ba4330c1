/*
 * Checks the generated Rust text in three ways: against exact strings for small manifests, against
 * golden files for one larger manifest per language, and by scanning it back with
 * `scan_port_source` and comparing the result with the manifest. The small builders `param` and
 * `function` set the common fields, and a test then changes the flags it is about. The golden
 * manifests are shared between the golden, scan and rustfmt tests, so a change to one of them
 * reaches several tests and the saved files.
 */
#include "codegen/common/port_stubs.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "codegen/common/naming.h"
#include "codegen/common/port_scan.h"
#include "support/golden.h"

namespace zelvane::codegen {
namespace {

// Has to match the header template filled with the unit of `ts_manifest`, so a change to either
// means a change here. It ends in one newline; the blank line before a stub belongs to the stub.
constexpr std::string_view kHeader =
    "//! The Rust port of `src/math.ts`.\n"
    "//!\n"
    "//! Replace each `unimplemented!` with the port of the source function. Return `Err` where\n"
    "//! the source throws or raises: the caller gets an error there too. To give it the class "
    "the\n"
    "//! source raises, start its text with the class name and \": \", as in\n"
    "//! `Err(\"RangeError: percent out of range\".to_string())` (`ValueError: ...` in Python).\n"
    "//! After changing a signature, run `zelvane refresh` to regenerate the bindings.\n"
    "//! `zelvane diff` checks behavior against what the source recorded, the error class "
    "included.\n"
    "\n"
    "#![forbid(unsafe_code)]\n";

// Leaves the optional, default, rest and native type fields at their initial values; tests that
// need them set them on the returned record.
model::Param param(std::string name, std::string ts_type) {
  model::Param p;
  p.name = std::move(name);
  p.ts_type = std::move(ts_type);
  return p;
}

// The flags `prints`, `is_async` and `mutates` stay at their initial values, so by itself this
// describes a plain function without notes.
model::ExportedFn function(std::string name, std::string file, uint32_t line,
                           std::vector<model::Param> params, std::string returns) {
  model::ExportedFn fn;
  fn.name = std::move(name);
  fn.file = std::move(file);
  fn.line = line;
  fn.params = std::move(params);
  fn.returns = std::move(returns);
  return fn;
}

// The unit name appears in `kHeader`, so the tests that compare whole texts depend on it.
model::Manifest ts_manifest() {
  model::Manifest manifest;
  manifest.unit = "src/math.ts";
  manifest.language = Language::Ts;
  return manifest;
}

TEST(PortStubs, NoExportsGiveTheHeaderAlone) {
  EXPECT_EQ(port_stub_source(ts_manifest()), kHeader);
}

// Two parameters give the tuple form of the use line, `let _ = (&a, &b);`, and `number` becomes
// `f64` on both sides.
TEST(PortStubs, OneFunction) {
  model::Manifest manifest = ts_manifest();
  manifest.exports.push_back(
      function("add", "math.ts", 3, {param("a", "number"), param("b", "number")}, "number"));
  EXPECT_EQ(port_stub_source(manifest), std::string(kHeader) +
                                            "\n/// Port of `add` (`math.ts:3`).\n"
                                            "pub fn add(a: f64, b: f64) -> Result<f64, String> {\n"
                                            "    let _ = (&a, &b);\n"
                                            "    unimplemented!(\"port `add` from math.ts\")\n"
                                            "}\n");
}

// `stdout` is the one name here, so the use line has no parentheses even though the source
// function takes nothing. A single note also means no ", and " in the sentence, and `void` becomes
// `()`.
TEST(PortStubs, PrintingFunctionWithoutParameters) {
  model::Manifest manifest = ts_manifest();
  model::ExportedFn hello = function("sayHello", "hello.ts", 7, {}, "void");
  hello.prints = true;
  manifest.exports.push_back(hello);
  EXPECT_EQ(port_stub_source(manifest),
            std::string(kHeader) +
                "\n/// Port of `sayHello` (`hello.ts:7`).\n"
                "///\n"
                "/// The original prints: write what it prints to `stdout`, which the caller then "
                "prints. `record` keeps the arguments after each call and the output; `diff` "
                "compares both.\n"
                "pub fn say_hello(stdout: &mut String) -> Result<(), String> {\n"
                "    let _ = &stdout;\n"
                "    unimplemented!(\"port `sayHello` from hello.ts\")\n"
                "}\n");
}

TEST(PortStubs, AsyncExports) {
  model::ExportedFn fn = function("load", "a.ts", 1, {}, " Promise<string>");
  EXPECT_TRUE(is_async_export(fn));
  // From here one property changes at a time: neither sign of async, then the flag alone, then a
  // type that merely contains "Promise<".
  fn.returns = "string";
  EXPECT_FALSE(is_async_export(fn));
  fn.is_async = true;
  EXPECT_TRUE(is_async_export(fn));
  fn.is_async = false;
  fn.returns = "MyPromise<string>";
  EXPECT_FALSE(is_async_export(fn));

  model::Manifest manifest = ts_manifest();
  manifest.exports.push_back(function("load", "a.ts", 1, {}, "Promise<string>"));
  const std::string text = port_stub_source(manifest);
  // The result is `String`, with the promise expressed by `async`. No use line stands between the
  // head and the body, as there are no names to use.
  EXPECT_NE(text.find("pub async fn load() -> Result<String, String> {\n"
                      "    unimplemented!(\"port `load` from a.ts\")\n}\n"),
            std::string::npos)
      << text;
}

// With `constructor` left empty, `new()` must still appear. Neither member has parameters, so the
// text holds no `let _` line and the receiver is followed by no comma.
TEST(PortStubs, MethodAndConstructorWithoutParameters) {
  model::Manifest manifest = ts_manifest();
  model::ExportedClass counter;
  counter.name = "Counter";
  counter.file = "counter.ts";
  counter.line = 2;
  counter.methods.push_back(function("next", "counter.ts", 5, {}, "number"));
  manifest.classes.push_back(counter);
  EXPECT_EQ(port_stub_source(manifest),
            std::string(kHeader) +
                "\n/// Port of class `Counter` (`counter.ts:2`): holds the instance state.\n"
                "pub struct Counter {}\n"
                "\n"
                "impl Counter {\n"
                "    /// Port of `Counter` constructor (`counter.ts:2`).\n"
                "    pub fn new() -> Result<Self, String> {\n"
                "        unimplemented!(\"port the `Counter` constructor\")\n"
                "    }\n"
                "\n"
                "    /// Port of `Counter.next` (`counter.ts:5`).\n"
                "    pub fn next(&mut self) -> Result<f64, String> {\n"
                "        unimplemented!(\"port `Counter.next`\")\n"
                "    }\n"
                "}\n");
}

// Both parameters are optional ints and differ in the default alone: `3` can be written as a Rust
// value, so `x` is a plain `i64`, while `None` leaves `y` an `Option<i64>`.
TEST(PortStubs, PythonDefaults) {
  model::Manifest manifest = ts_manifest();
  manifest.language = Language::Python;
  model::Param three = param("x", "int");
  three.optional = true;
  three.default_value = "3";
  model::Param none = param("y", "int");
  none.optional = true;
  none.default_value = "None";
  manifest.exports.push_back(function("f", "m.py", 1, {three, none}, "None"));
  const std::string text = port_stub_source(manifest);
  // The search text stops at `Result<`, so this test does not pin how the result type is mapped.
  EXPECT_NE(text.find("///\n/// `x` defaults to `3` in the source.\n"
                      "///\n/// `y` defaults to `None` in the source.\n"
                      "pub fn f(x: i64, y: Option<i64>) -> Result<"),
            std::string::npos)
      << text;

  // The same parameter in a TS unit keeps its `Option`.
  manifest.language = Language::Ts;
  EXPECT_NE(port_stub_source(manifest).find("pub fn f(x: Option<i64>, y: Option<i64>)"),
            std::string::npos);
}

// A TS unit with every kind of note, a class and keyword names.
model::Manifest ts_golden_manifest() {
  model::Manifest manifest;
  manifest.unit = "src/lib/text.ts";
  manifest.language = Language::Ts;

  // `unknown` has no fixed Rust type and is expected to scan back as `serde_json::Value`.
  manifest.exports.push_back(
      function("parseJSON", "src/lib/text.ts", 4, {param("text", "string")}, "unknown"));
  model::ExportedFn sort = function(
      "sortInPlace", "src/lib/text.ts", 12,
      {param("items", "string[]"), param("keys", "number[]"), param("type", "string")}, "void");
  // Two changed names exercise the joined list in the note, and `prints` adds the second note, so
  // this stub covers the ", and " between notes. The function ends up with four Rust parameters:
  // its three and `stdout`.
  sort.mutates = {"items", "keys"};
  sort.prints = true;
  // `type` is a Rust keyword, so it has to come out as `r#type`. Its default shows up as a doc
  // line.
  sort.params[2].optional = true;
  sort.params[2].default_value = "\"asc\"";
  manifest.exports.push_back(sort);
  model::ExportedFn rest =
      function("sum", "src/lib/text.ts", 30, {param("values", "number")}, "Promise<number>");
  // The declared type is a single `number`; the rest flag is what makes the Rust parameter a
  // `Vec<f64>`.
  rest.params[0].rest = true;
  manifest.exports.push_back(rest);
  // A name holding `::` is no Rust identifier, so the function name must be converted while the
  // doc line keeps `fs::readFile`.
  manifest.exports.push_back(
      function("fs::readFile", "src/lib/text.ts", 40, {param("path", "string")}, "string | null"));

  model::ExportedClass shape;
  shape.name = "Shape";
  shape.file = "src/lib/shape.ts";
  shape.line = 50;
  shape.constructor = {param("sides", "int"), param("label", "string")};
  shape.methods.push_back(function("area", "src/lib/shape.ts", 55, {}, "number"));
  // A parameter called `self` would clash with the `&mut self` receiver if it kept its name, and
  // Rust does not accept `r#self` either.
  shape.methods.push_back(function("scaleBy", "src/lib/shape.ts", 60,
                                   {param("factor", "number"), param("self", "boolean")}, "void"));
  manifest.classes.push_back(shape);
  // Without constructor parameters or methods, the `impl` block holds just `new`.
  model::ExportedClass empty;
  empty.name = "Empty";
  empty.file = "src/lib/empty.ts";
  empty.line = 1;
  manifest.classes.push_back(empty);
  return manifest;
}

// Go and Swift units take unsigned integers from their own types.
model::Manifest go_golden_manifest() {
  model::Manifest manifest;
  manifest.unit = "pkg/ids";
  manifest.language = Language::Go;
  model::ExportedFn next =
      function("NextID", "pkg/ids/ids.go", 8, {param("seed", "int"), param("step", "int")}, "int");
  // Both parameters have the TS type `int`, so a difference in their Rust types can come from the
  // native type alone.
  next.params[0].native_type = "uint64";
  next.params[1].native_type = "int";
  // One value beside an error: the case in which the stub suggests an error type that carries
  // values.
  next.native_return = "(uint64, error)";
  manifest.exports.push_back(next);
  model::ExportedFn many =
      function("Spread", "pkg/ids/ids.go", 20, {param("ids", "int[]")}, "int[]");
  many.params[0].native_type = "[4]uint";
  // Two results leave no single Go type to map, so the stub falls back to `returns`, here `int[]`.
  many.native_return = "([]uintptr, int)";
  manifest.exports.push_back(many);
  // Its native types are the plain ones and it returns no error, so its stub should carry no extra
  // note.
  model::ExportedFn plain = function("Name", "pkg/ids/ids.go", 30, {param("id", "int")}, "string");
  plain.params[0].native_type = "int";
  plain.native_return = "string";
  manifest.exports.push_back(plain);
  return manifest;
}

model::Manifest swift_golden_manifest() {
  model::Manifest manifest;
  manifest.unit = "Sources/Hash/Hash.swift";
  manifest.language = Language::Swift;
  model::ExportedFn hash = function("fnv1a", "Sources/Hash/Hash.swift", 3,
                                    {param("bytes", "int[]"), param("seed", "int")}, "int | null");
  // Covers a type qualified with its module inside an array; `seed` beside it is a plain `Int`.
  hash.params[0].native_type = "[Swift.UInt]";
  hash.params[1].native_type = "Int";
  // The optional mark is part of the native text, as `| null` is part of the TS result type.
  hash.native_return = "UInt64?";
  manifest.exports.push_back(hash);
  // No native result is set, so the type comes from `string` even in a Swift unit.
  manifest.exports.push_back(function("label", "Sources/Hash/Hash.swift", 9, {}, "string"));
  return manifest;
}

// Compares whole files, so a change in wording or spacing of a stub shows up here and needs the
// saved files updated with it.
TEST(PortStubs, Goldens) {
  testing::expect_golden("src/codegen/common/testdata/port_stubs_ts.rs",
                         port_stub_source(ts_golden_manifest()));
  testing::expect_golden("src/codegen/common/testdata/port_stubs_go.rs",
                         port_stub_source(go_golden_manifest()));
  testing::expect_golden("src/codegen/common/testdata/port_stubs_swift.rs",
                         port_stub_source(swift_golden_manifest()));
}

// The stubs scan back to one function per export and one class per exported class.
TEST(PortStubs, ScanBackToTheManifest) {
  // The braced list holds copies of the three manifests that live until the loop ends, so the
  // reference stays valid.
  for (const model::Manifest& manifest :
       {ts_golden_manifest(), go_golden_manifest(), swift_golden_manifest()}) {
    const model::PortScan scan = scan_port_source(port_stub_source(manifest));
    // The sizes are asserted, not just expected, because the loop below indexes both lists with
    // the same `i`.
    ASSERT_EQ(scan.functions.size(), manifest.exports.size()) << manifest.unit;
    for (size_t i = 0; i < manifest.exports.size(); ++i) {
      const model::ExportedFn& exported = manifest.exports[i];
      const model::PortFn& fn = scan.functions[i];
      // A name with a dot is left out of this comparison; `fs::readFile` has none and is compared.
      if (exported.name.find('.') == std::string::npos) {
        EXPECT_EQ(fn.name, exported.name);
      }
      EXPECT_EQ(fn.rust_name, snake_case_ident(exported.name));
      // `stdout` is in the Rust signature but not in the manifest: `sortInPlace` has 3 parameters
      // there and 4 in the scan.
      EXPECT_EQ(fn.params.size(), exported.params.size() + (exported.prints ? 1 : 0)) << fn.name;
      EXPECT_TRUE(fn.fallible);
      EXPECT_EQ(fn.is_async, is_async_export(exported));
    }
    ASSERT_EQ(scan.classes.size(), manifest.classes.size()) << manifest.unit;
    for (size_t i = 0; i < manifest.classes.size(); ++i) {
      const model::ExportedClass& exported = manifest.classes[i];
      const model::PortClass& scanned = scan.classes[i];
      EXPECT_EQ(scanned.name, exported.name);
      EXPECT_EQ(scanned.rust_name, exported.name);
      // The scanned constructor goes by the class name, as in its doc line, and not by `new`.
      EXPECT_EQ(scanned.constructor.name, exported.name);
      EXPECT_EQ(scanned.constructor.params.size(), exported.constructor.size());
      EXPECT_EQ(scanned.constructor.returns, "Self");
      ASSERT_EQ(scanned.methods.size(), exported.methods.size());
      for (size_t j = 0; j < exported.methods.size(); ++j) {
        EXPECT_EQ(scanned.methods[j].function.name, exported.methods[j].name);
        // The receiver is not counted as a parameter: `scaleBy` scans back with two, and `&mut
        // self` shows in `mut_self`.
        EXPECT_EQ(scanned.methods[j].function.params.size(), exported.methods[j].params.size());
        EXPECT_TRUE(scanned.methods[j].mut_self);
      }
    }
    EXPECT_EQ(scan.structs.size(), manifest.classes.size());
  }
}

TEST(PortStubs, ScannedTypesOfTheTsGolden) {
  const model::PortScan scan = scan_port_source(port_stub_source(ts_golden_manifest()));
  // Stops the test before the fixed indexes below could run past the end; the order is that of
  // `ts_golden_manifest`.
  ASSERT_EQ(scan.functions.size(), 4u);
  EXPECT_EQ(scan.functions[0].returns, "serde_json::Value");
  ASSERT_EQ(scan.functions[1].params.size(), 4u);
  // The `&mut ` prefix counts as part of the scanned type, since it is written after the colon.
  EXPECT_EQ(scan.functions[1].params[0].ty, "&mut Vec<String>");
  // The scan keeps the raw prefix, so the name can be compared with what `snake_case_ident`
  // returns.
  EXPECT_EQ(scan.functions[1].params[2].name, "r#type");
  EXPECT_EQ(scan.functions[1].params[3].ty, "&mut String");
  EXPECT_EQ(scan.functions[2].params[0].ty, "Vec<f64>");
  EXPECT_EQ(scan.functions[3].name, "fs::readFile");
  // `string | null` turns into an `Option`, and the `Result` around it is reported apart, through
  // `fallible`.
  EXPECT_EQ(scan.functions[3].returns, "Option<String>");
  EXPECT_TRUE(scan.marker_mode);
}

// A scan as text, one line per function, constructor or method.
std::string describe(const model::PortScan& scan) {
  // Two scans compare as strings, so a failed test shows the lines that differ. Each parameter is
  // followed by ", ", the last one too, which is harmless as both sides are built alike.
  std::string text;
  const auto add = [&](std::string_view indent, const model::PortFn& fn) {
    text += fmt::format("{}{} {}{}(", indent, fn.name, fn.is_async ? "async " : "", fn.rust_name);
    for (const model::PortParam& param : fn.params)
      text += param.name + ": " + param.ty + ", ";
    text += fmt::format(") -> {}{}\n", fn.returns, fn.fallible ? " fallible" : "");
  };
  for (const model::PortFn& fn : scan.functions)
    add("", fn);
  for (const model::PortClass& port_class : scan.classes) {
    text += fmt::format("class {} {}\n", port_class.name, port_class.rust_name);
    // The "  new " and "  mut " prefixes keep constructors and `&mut self` methods apart from
    // other methods, so a lost receiver would change the text.
    add("  new ", port_class.constructor);
    for (const model::PortMethod& method : port_class.methods) {
      add(method.mut_self ? "  mut " : "  ", method.function);
    }
  }
  return text;
}

// The file as rustfmt leaves it scans the same as the stubs themselves.
TEST(PortStubs, RustfmtLayoutScansTheSame) {
  const std::string stubs = port_stub_source(ts_golden_manifest());
  const std::string formatted =
      testing::read_source_file("src/codegen/common/testdata/port_stubs_ts_rustfmt.rs");
  // Were the two texts equal, the comparison below would prove nothing about layout.
  ASSERT_NE(stubs, formatted);
  // The formatted text is a saved file, so it has to follow when names, types or parameters in
  // `ts_golden_manifest` change.
  EXPECT_EQ(describe(scan_port_source(formatted)), describe(scan_port_source(stubs)));
}

}  // namespace
}  // namespace zelvane::codegen
