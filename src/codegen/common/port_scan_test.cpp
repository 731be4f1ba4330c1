/*
 * Checks how the text of a Rust port is read back into a scan, and the answers then drawn from
 * that scan. The reading cases feed a short literal text to `scan_port_source` and compare names,
 * types and flags, so each text also states what the reader accepts, rewrites or passes over.
 * Later cases hand a scan on to the name matching and to the in-place, JSON and string parameter
 * questions, with a hand-built manifest or export where one is needed. The placeholder case works
 * on the port text itself. The cases share no state and can run in any order.
 */
#include "codegen/common/port_scan.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelvane::codegen {
namespace {

using model::PortFn;
using model::PortParam;
using model::PortScan;

// Joins each parameter as "name: type" in its order, so one expectation compares a whole list and
// a failure prints all of it.
std::vector<std::string> param_texts(const PortFn& fn) {
  std::vector<std::string> texts;
  for (const PortParam& param : fn.params)
    texts.push_back(param.name + ": " + param.ty);
  return texts;
}

using Texts = std::vector<std::string>;

TEST(PortScan, EmptyText) {
  const PortScan scan = scan_port_source("");
  EXPECT_TRUE(scan.functions.empty());
  EXPECT_TRUE(scan.classes.empty());
  EXPECT_TRUE(scan.structs.empty());
  EXPECT_TRUE(scan.ranked_types.empty());
  EXPECT_FALSE(scan.marker_mode);
}

// The two spaces after `fn` and the one before `(` must not end up in the name. A single-word Rust
// name is the same in both name fields.
TEST(PortScan, OneLineHead) {
  const PortScan scan = scan_port_source("pub fn  add (a: f64, b: f64) -> f64 {\n    a + b\n}\n");
  ASSERT_EQ(scan.functions.size(), 1u);
  const PortFn& fn = scan.functions[0];
  EXPECT_EQ(fn.rust_name, "add");
  EXPECT_EQ(fn.name, "add");
  EXPECT_EQ(param_texts(fn), (Texts{"a: f64", "b: f64"}));
  EXPECT_EQ(fn.returns, "f64");
  EXPECT_FALSE(fn.fallible);
  EXPECT_FALSE(fn.is_async);
}

// The head is read up to the closing parenthesis however many lines it takes, and the trailing
// comma adds no empty parameter. `Result<Vec<String>, String>` is split at its outer comma: the
// first part becomes the result type and `fallible` is set. A function with no arrow returns "()".
TEST(PortScan, SignatureOverSeveralLines) {
  const PortScan scan = scan_port_source(
      "pub fn split_words(\n"
      "    text: String,\n"
      "    limit: Option<i64>,\n"
      ") -> Result<Vec<String>, String> {\n"
      "    todo!()\n"
      "}\n"
      "pub fn after() {}\n");
  ASSERT_EQ(scan.functions.size(), 2u);
  const PortFn& fn = scan.functions[0];
  EXPECT_EQ(fn.rust_name, "split_words");
  EXPECT_EQ(fn.name, "splitWords");
  EXPECT_EQ(param_texts(fn), (Texts{"text: String", "limit: Option<i64>"}));
  EXPECT_EQ(fn.returns, "Vec<String>");
  EXPECT_TRUE(fn.fallible);
  EXPECT_EQ(scan.functions[1].rust_name, "after");
  EXPECT_EQ(scan.functions[1].returns, "()");
}

// Commas split parameters only outside brackets: `m: HashMap<String, (i64, f64)>, [a, b]: [u8; 2]`
// holds four commas but gives two parameters. A leading `mut` is dropped from the name, while
// `&mut` stays in the type. Only a bare `Result<T, E>` is unwrapped here; `io::Result<u8>` stays
// whole and does not count as fallible.
TEST(PortScan, ParametersAndResults) {
  const PortScan scan = scan_port_source(
      "pub fn greet(mut name: String, stdout: &mut String) {\n}\n"
      "pub fn bytes() -> Result<Vec<u8>, String> {\n}\n"
      "pub fn nothing() -> Result<(), String> {\n}\n"
      "pub fn io() -> io::Result<u8> {\n}\n"
      "pub fn pair(m: HashMap<String, (i64, f64)>, [a, b]: [u8; 2]) -> (i64, f64) {\n}\n"
      "pub fn beside(a: String) -> Result<i64, (i64, String)> {\n}\n");
  ASSERT_EQ(scan.functions.size(), 6u);
  EXPECT_EQ(param_texts(scan.functions[0]), (Texts{"name: String", "stdout: &mut String"}));
  EXPECT_EQ(scan.functions[0].returns, "()");
  EXPECT_FALSE(scan.functions[0].fallible);
  EXPECT_EQ(scan.functions[1].returns, "Vec<u8>");
  EXPECT_TRUE(scan.functions[1].fallible);
  EXPECT_EQ(scan.functions[2].returns, "()");
  EXPECT_TRUE(scan.functions[2].fallible);
  EXPECT_EQ(scan.functions[3].returns, "io::Result<u8>");
  EXPECT_FALSE(scan.functions[3].fallible);
  EXPECT_EQ(param_texts(scan.functions[4]),
            (Texts{"m: std::collections::HashMap<String, (i64, f64)>", "[a, b]: [u8; 2]"}));
  EXPECT_EQ(scan.functions[4].returns, "(i64, f64)");
  EXPECT_EQ(scan.functions[1].error_type, "String");
  // The error type is empty for a function that returns no `Result`.
  EXPECT_EQ(scan.functions[4].error_type, "");
  // An error that carries values keeps its tuple whole.
  EXPECT_EQ(scan.functions[5].returns, "i64");
  EXPECT_EQ(scan.functions[5].error_type, "(i64, String)");
}

// Both receiver forms are dropped, so the first listed parameter is the first one a caller passes.
TEST(PortScan, MethodReceiversAreNotParameters) {
  const PortScan scan = scan_port_source("pub fn f(self, x: i64) {}\npub fn g(&mut self) {}\n");
  ASSERT_EQ(scan.functions.size(), 2u);
  EXPECT_EQ(param_texts(scan.functions[0]), (Texts{"x: i64"}));
  EXPECT_TRUE(scan.functions[1].params.empty());
}

// Each line but the last breaks one condition: no `pub`, a restricted `pub`, a word such as
// `const` between `pub` and `fn`, an indent, or no parameter list. `no_list` must also not borrow
// the parentheses of the line after it, or `kept` would be lost.
TEST(PortScan, OnlyPublicFunctionsAtTheIndent) {
  const PortScan scan = scan_port_source(
      "fn private() {}\n"
      "pub(crate) fn inner() {}\n"
      "pub const fn konst() {}\n"
      "pub unsafe fn danger() {}\n"
      "    pub fn indented() {}\n"
      "pub fn no_list {}\n"
      "pub fn kept() {}\n");
  ASSERT_EQ(scan.functions.size(), 1u);
  EXPECT_EQ(scan.functions[0].rust_name, "kept");
}

// The `()` of `swallowed` opens and closes a pair of its own, so the parenthesis opened by
// `unclosed` is still open at the end of the text. Neither function is reported, and the scan
// still returns normally.
TEST(PortScan, UnclosedParameterListTakesTheRestOfTheFile) {
  const PortScan scan = scan_port_source("pub fn unclosed(a: i64 {}\npub fn swallowed() {}\n");
  EXPECT_TRUE(scan.functions.empty());
}

// `async` is accepted before `fn`, unlike `const` and `unsafe`, and is recorded as a flag. The
// bare `PathBuf` is written out with its full path.
TEST(PortScan, AsyncFunctionWithPathParameter) {
  const PortScan scan =
      scan_port_source("pub async fn load(path: PathBuf) -> Result<String, String> {}\n");
  ASSERT_EQ(scan.functions.size(), 1u);
  EXPECT_TRUE(scan.functions[0].is_async);
  EXPECT_EQ(param_texts(scan.functions[0]), (Texts{"path: std::path::PathBuf"}));
  EXPECT_EQ(scan.functions[0].returns, "String");
}

// Bare `Value` and `HashMap` get their full paths. A name that already follows `::` is left alone,
// even with spaces around an earlier `::`, so no path is prefixed twice.
TEST(PortScan, QualifiedTypeNames) {
  const std::string fn =
      "pub fn f(v: Value, q: serde_json::Value, p: std :: path::PathBuf) -> HashMap<String, Value> "
      "{}\n";
  const PortScan plain = scan_port_source(fn);
  ASSERT_EQ(plain.functions.size(), 1u);
  EXPECT_EQ(plain.functions[0].returns, "std::collections::HashMap<String, serde_json::Value>");
  EXPECT_EQ(param_texts(plain.functions[0]),
            (Texts{"v: serde_json::Value", "q: serde_json::Value", "p: std :: path::PathBuf"}));
  EXPECT_TRUE(plain.marker_mode);

  // A struct declared in the port takes precedence: `Value` now means that struct and stays bare,
  // while `HashMap` is still written out.
  const PortScan declared = scan_port_source("pub struct Value {}\n" + fn);
  ASSERT_EQ(declared.functions.size(), 1u);
  EXPECT_EQ(declared.functions[0].returns, "std::collections::HashMap<String, Value>");
  EXPECT_EQ(declared.structs, (Texts{"Value"}));

  // Type names are matched as whole words, so `ValueList` and `MyValue` are not rewritten although
  // they contain `Value`, and they do not set the flag either.
  const PortScan values = scan_port_source("pub fn f(values: ValueList) -> MyValue {}\n");
  EXPECT_EQ(values.functions[0].returns, "MyValue");
  EXPECT_EQ(param_texts(values.functions[0]), (Texts{"values: ValueList"}));
  EXPECT_FALSE(values.marker_mode);
}

// A marker names the function below it, across attributes and further doc lines, and for
// `obj.toJSON` only the part after the dot is taken. Without a marker the Rust name is turned to
// camel case: `r#` is dropped and an underscore raises the next letter, so `_hidden` becomes
// `Hidden`. A blank line detaches the marker, which is why `far_away` is not `spaced`. A marker
// with no closing backtick gives the rest of its line.
TEST(PortScan, NamesFromMarkersAndRustNames) {
  const PortScan scan = scan_port_source(
      "/// Port of `obj.toJSON` (`a.ts:1`).\n"
      "#[inline]\n"
      "pub fn to_json() {}\n"
      "pub fn to_json_string() {}\n"
      "pub fn r#type() {}\n"
      "pub fn _hidden() {}\n"
      "/// Port of `HTMLParser` (`a.ts:9`).\n"
      "///\n"
      "/// The original prints.\n"
      "pub fn html_parser() {}\n"
      "/// Port of `spaced` (`a.ts:2`).\n"
      "\n"
      "pub fn far_away() {}\n"
      "/// Port of `open\n"
      "pub fn unclosed_marker() {}\n");
  Texts names;
  for (const PortFn& fn : scan.functions)
    names.push_back(fn.name);
  EXPECT_EQ(names,
            (Texts{"toJSON", "toJsonString", "type", "Hidden", "HTMLParser", "farAway", "open"}));
  // The Rust name keeps its `r#`, which the source name has lost.
  EXPECT_EQ(scan.functions[2].rust_name, "r#type");
}

// A struct becomes a class through its marker, here above an attribute line, together with an impl
// block that has a `new`. That `new` is the constructor and takes the name of the class; the other
// public functions become methods, and the private `helper` is left out.
TEST(PortScan, ClassWithConstructorAndMethods) {
  const PortScan scan = scan_port_source(
      "/// Port of class `Shape` (`s.ts:1`): holds the instance state.\n"
      "#[derive(Debug)]\n"
      "pub struct Shape {\n"
      "    sides: i64,\n"
      "}\n"
      "\n"
      "impl Shape {\n"
      "    /// Port of `Shape` constructor (`s.ts:1`).\n"
      "    pub fn new(sides: i64) -> Result<Self, String> {\n"
      "        Ok(Self { sides })\n"
      "    }\n"
      "\n"
      "    /// Port of `Shape.area` (`s.ts:4`).\n"
      "    pub fn area(&self) -> f64 {\n"
      "        0.0\n"
      "    }\n"
      "\n"
      "    pub fn grow(\n"
      "        &mut self,\n"
      "        by: i64,\n"
      "    ) -> Result<(), String> {\n"
      "        Ok(())\n"
      "    }\n"
      "    fn helper(&self) {}\n"
      "}\n");
  ASSERT_EQ(scan.classes.size(), 1u);
  const model::PortClass& shape = scan.classes[0];
  EXPECT_EQ(shape.name, "Shape");
  EXPECT_EQ(shape.rust_name, "Shape");
  EXPECT_EQ(shape.constructor.name, "Shape");
  EXPECT_EQ(param_texts(shape.constructor), (Texts{"sides: i64"}));
  // The `Result` is unwrapped for constructors too, leaving `Self`.
  EXPECT_EQ(shape.constructor.returns, "Self");
  ASSERT_EQ(shape.methods.size(), 2u);
  EXPECT_EQ(shape.methods[0].function.name, "area");
  EXPECT_FALSE(shape.methods[0].mut_self);
  EXPECT_EQ(shape.methods[1].function.name, "grow");
  EXPECT_EQ(param_texts(shape.methods[1].function), (Texts{"by: i64"}));
  // The receiver is recognised even when it stands on a line of its own, as in `grow`.
  EXPECT_TRUE(shape.methods[1].mut_self);
  EXPECT_EQ(scan.structs, (Texts{"Shape"}));
  // Methods are not top-level functions.
  EXPECT_TRUE(scan.functions.empty());
}

// Each text lacks one thing a class needs. First, a blank line separates the marker from the
// struct. The name still appears among the structs, since that list does not depend on markers.
TEST(PortScan, StructsThatAreNoClass) {
  const std::string impl = "impl Shape {\n    pub fn new() -> Result<Self, String> {}\n}\n";
  const PortScan blank_line =
      scan_port_source("/// Port of class `Shape` (`s.ts:1`).\n\npub struct Shape {}\n" + impl);
  EXPECT_TRUE(blank_line.classes.empty());
  EXPECT_EQ(blank_line.structs, (Texts{"Shape"}));

  // An impl block without a `new` gives no constructor, so there is no class.
  const PortScan without_new = scan_port_source(
      "/// Port of class `Shape` (`s.ts:1`).\npub struct Shape {}\nimpl Shape {\n"
      "    pub fn area(&self) -> f64 {}\n}\n");
  EXPECT_TRUE(without_new.classes.empty());

  const PortScan without_impl =
      scan_port_source("/// Port of class `Shape` (`s.ts:1`).\npub struct Shape {}\n");
  EXPECT_TRUE(without_impl.classes.empty());

  // The `new` is there, but `impl<T> Shape {` does not count as the impl line of `Shape`.
  const PortScan generic_impl = scan_port_source(
      "/// Port of class `Shape` (`s.ts:1`).\npub struct Shape {}\nimpl<T> Shape {\n"
      "    pub fn new() -> Result<Self, String> {}\n}\n");
  EXPECT_TRUE(generic_impl.classes.empty());
}

TEST(PortScan, ClassBlockRules) {
  // The first matching impl line wins, trailing white space ignored; the last `new` wins; the
  // block ends at the first "}" line.
  const PortScan scan = scan_port_source(
      "/// Port of class `my.Thing` (`t.py:3`).\n"
      "pub struct Thing {}\n"
      "impl Thing {  \n"
      "    pub fn new(a: i64) -> Self {}\n"
      "    pub fn new(b: String) -> Self {}\n"
      "    pub fn reset(&mut self) {}\n"
      "}\n"
      "impl Thing {\n"
      "    pub fn later(&self) {}\n"
      "}\n");
  ASSERT_EQ(scan.classes.size(), 1u);
  // A class keeps its marker name whole, dot included, whereas a function takes only the part
  // after the dot.
  EXPECT_EQ(scan.classes[0].name, "my.Thing");
  EXPECT_EQ(param_texts(scan.classes[0].constructor), (Texts{"b: String"}));
  // `later` stands in the second impl block and is not picked up, and neither `new` is listed as a
  // method.
  ASSERT_EQ(scan.classes[0].methods.size(), 1u);
  EXPECT_EQ(scan.classes[0].methods[0].function.name, "reset");
  EXPECT_TRUE(scan.classes[0].methods[0].mut_self);
}

// An impl block may come before its struct, so blocks have to be looked up over the whole text.
// The order follows the structs: A comes first although the block of B does.
TEST(PortScan, ClassesInStructOrder) {
  const PortScan scan = scan_port_source(
      "impl B {\n    pub fn new() -> Self {}\n}\n"
      "impl A {\n    pub fn new() -> Self {}\n}\n"
      "/// Port of class `A` (`x:1`).\npub struct A {}\n"
      "/// Port of class `B` (`x:2`).\npub struct B {}\n");
  ASSERT_EQ(scan.classes.size(), 2u);
  EXPECT_EQ(scan.classes[0].name, "A");
  EXPECT_EQ(scan.classes[1].name, "B");
  // The two `new` functions are indented, so they are not taken for top-level functions.
  EXPECT_TRUE(scan.functions.empty());
}

// With no "}" line to end it, the block reaches the end of the text, and `last` is still a method.
TEST(PortScan, UnclosedImplBlockRunsToTheEnd) {
  const PortScan scan = scan_port_source(
      "/// Port of class `K` (`x:1`).\npub struct K {}\nimpl K {\n    pub fn new() -> Self {}\n"
      "    pub fn last(&self) {}\n");
  ASSERT_EQ(scan.classes.size(), 1u);
  ASSERT_EQ(scan.classes[0].methods.size(), 1u);
  EXPECT_EQ(scan.classes[0].methods[0].function.name, "last");
}

// Unlike functions, structs count at any indent, even inside a module. Type parameters are cut
// from the name, a name with letters outside ASCII stays whole, and structs that are private or
// `pub(crate)` are left out.
TEST(PortScan, StructNamesAnywhere) {
  const PortScan scan = scan_port_source(
      "pub struct A;\n  pub struct B<T>(T);\nstruct C {}\npub(crate) struct D {}\nmod m {\n"
      "    pub struct Größe {}\n}\n");
  EXPECT_EQ(scan.structs, (Texts{"A", "B", "Größe"}));
}

// `Index` is listed once although its block has two `rank` functions, and the blank line after its
// head does no harm. `Other` fails because its `rank` is private, and `Late` because the `rank`
// comes after the closing brace of its block.
TEST(PortScan, RankedTypes) {
  const PortScan scan = scan_port_source(
      "impl Index {\n"
      "\n"
      "    pub fn rank(&self, min: f64) -> Vec<u32> {\n"
      "        vec![]\n"
      "    }\n"
      "    pub fn rank(&self) {}\n"
      "}\n"
      "impl Other {\n"
      "    fn rank(&self) {}\n"
      "}\n"
      "impl Late {\n"
      "    pub fn other() {}\n"
      "}\n"
      "    pub fn rank(&self) {}\n"
      "impl<T> Generic<T> {\n"
      "    pub fn rank(&self) {}\n"
      "}\n"
      "impl <T> Spaced<T> {\n"
      "    /// Ranks.\n"
      "    pub fn rank(&self) {}\n"
      "}\n");
  // A generic impl is no candidate; with a space before its parameters the name is empty.
  EXPECT_EQ(scan.ranked_types, (Texts{"Index", ""}));
}

// Each line here ends in "\r\n". A carriage return left in place could stick to a name or type, or
// keep a line from being recognised.
TEST(PortScan, CarriageReturnsAreDropped) {
  const PortScan scan = scan_port_source(
      "/// Port of `one` (`a.ts:1`).\r\npub fn one(\r\n    a: i64,\r\n) -> i64 {\r\n}\r\n");
  ASSERT_EQ(scan.functions.size(), 1u);
  EXPECT_EQ(scan.functions[0].name, "one");
  EXPECT_EQ(param_texts(scan.functions[0]), (Texts{"a: i64"}));
  EXPECT_EQ(scan.functions[0].returns, "i64");
}

// The ">" of the inner "->" must not be counted as a closing bracket, or the comma after it would
// be judged at the wrong depth. The result type comes from the arrow after the parameter list, not
// from the one in the closure type.
TEST(PortScan, ClosureParameterKeepsItsPlace) {
  const PortScan scan =
      scan_port_source("pub fn map(f: impl Fn(i64) -> i64, xs: Vec<i64>) -> Vec<i64> {}\n");
  ASSERT_EQ(scan.functions.size(), 1u);
  EXPECT_EQ(param_texts(scan.functions[0]), (Texts{"f: impl Fn(i64) -> i64", "xs: Vec<i64>"}));
  EXPECT_EQ(scan.functions[0].returns, "Vec<i64>");
}

// The scan alone would name `html_parser` `htmlParser`, which is no export. The Rust name of the
// export `HTMLParser` is `html_parser`, so the function takes that spelling. `type` and `readFile`
// already match, and `unknown_one` finds no export and keeps its scanned name.
TEST(PortScan, MatchPortNames) {
  model::Manifest manifest;
  manifest.exports.resize(3);
  manifest.exports[0].name = "HTMLParser";
  manifest.exports[1].name = "type";
  manifest.exports[2].name = "readFile";
  PortScan scan = scan_port_source(
      "pub fn html_parser() {}\npub fn r#type() {}\npub fn read_file() {}\npub fn unknown_one() "
      "{}\n");
  match_port_names(manifest, scan.functions);
  Texts names;
  for (const PortFn& fn : scan.functions)
    names.push_back(fn.name);
  EXPECT_EQ(names, (Texts{"HTMLParser", "type", "readFile", "unknownOne"}));
}

TEST(PortScan, InPlaceParams) {
  model::ExportedFn exported;
  exported.name = "sortAll";
  exported.params = {{.name = "items"}, {.name = "key"}, {.name = "extra"}};
  exported.mutates = {"extra", "items"};

  // The port defines it: its `&mut` parameters count, by position.
  const PortScan scan = scan_port_source(
      "/// Port of `sortAll` (`a.ts:1`).\n"
      "pub fn sort_all(items: &mut Vec<i64>, key: String, more: &mut Vec<i64>, stdout: &mut "
      "String) {}\n");
  // Parameters are paired by position, not name: `more` stands third and so gives the export's
  // third parameter, `extra`. The number in each pair counts only the changed parameters, so
  // `extra` gets 1 and not 2. The stdout sink is not reported although it is `&mut`.
  auto changed = in_place_params(exported, scan.functions);
  ASSERT_EQ(changed.size(), 2u);
  EXPECT_EQ(changed[0].first, 0u);
  EXPECT_EQ(changed[0].second.name, "items");
  EXPECT_EQ(changed[1].first, 1u);
  EXPECT_EQ(changed[1].second.name, "extra");

  // A `&mut` parameter past the export's parameters still takes an ordinal.
  const PortScan longer = scan_port_source(
      "/// Port of `sortAll` (`a.ts:1`).\n"
      "pub fn sort_all(a: i64, b: i64, c: i64, d: &mut i64) {}\n");
  // `d` is at index 3 and the export's parameters end at index 2, so there is nothing to pair it
  // with. The result is empty even though `mutates` names two parameters: once the port defines
  // the function, its signature decides.
  EXPECT_TRUE(in_place_params(exported, longer.functions).empty());

  // Otherwise the export's `mutates`, in parameter order.
  changed = in_place_params(exported, {});
  // `mutates` lists "extra" first, yet "items" gets ordinal 0 because it is the earlier parameter.
  ASSERT_EQ(changed.size(), 2u);
  EXPECT_EQ(changed[0].first, 0u);
  EXPECT_EQ(changed[0].second.name, "items");
  EXPECT_EQ(changed[1].first, 1u);
  EXPECT_EQ(changed[1].second.name, "extra");
}

// Numbers, strings and the lists and options of them used here pass directly, while `Vec<bool>`,
// `Value` and a `&mut` parameter need JSON. A stdout sink counts as well, although the string
// parameter list leaves it out.
TEST(PortScan, PortNeedsJson) {
  EXPECT_FALSE(
      port_needs_json(scan_port_source("pub fn f(a: f64, b: Vec<String>) -> Option<i64> {}\n")));
  EXPECT_TRUE(port_needs_json(scan_port_source("pub fn f(a: Vec<bool>) {}\n")));
  EXPECT_TRUE(port_needs_json(scan_port_source("pub fn f() -> Value {}\n")));
  EXPECT_TRUE(port_needs_json(scan_port_source("pub fn f(a: &mut f64) {}\n")));
  EXPECT_TRUE(port_needs_json(scan_port_source("pub fn f(stdout: &mut String) {}\n")));
  EXPECT_FALSE(port_needs_json(scan_port_source("pub fn f() -> Vec<u16> {}\n")));
  // One method is enough: the function list is empty and the constructor needs no JSON, so only
  // the map returned by `m` decides.
  EXPECT_TRUE(port_needs_json(scan_port_source(
      "/// Port of class `C` (`x:1`).\npub struct C {}\nimpl C {\n    pub fn new() -> Self {}\n"
      "    pub fn m(&self) -> HashMap<String, f64> {}\n}\n")));
}

// `&mut String` counts as a plain string once its `&mut` is removed, but the stdout sink is
// skipped. `&str` and `f64` have no arity word and give no entry, and `r#type` is reported without
// its prefix.
TEST(PortScan, PortStringParams) {
  const PortScan scan = scan_port_source(
      "pub fn f(r#type: String, names: Vec < String >, maybe: Option<String>, n: f64, s: &str, "
      "inout: &mut String, stdout: &mut String) {}\n"
      "/// Port of class `C` (`x:1`).\npub struct C {}\nimpl C {\n    pub fn new(label: String) -> "
      "Self {}\n"
      "    pub fn m(&self, tags: Vec<String>) {}\n}\n");
  // The order is part of the result: functions first, then the constructor, then the methods.
  const std::vector<std::pair<std::string, std::string>> want = {
      {"one", "type"},  {"list", "names"}, {"optional", "maybe"},
      {"one", "inout"}, {"one", "label"},  {"list", "tags"}};
  EXPECT_EQ(port_string_params(scan), want);
}

// White space is ignored around and inside the type, tabs and line ends included. The whole type
// has to match, so a nested list gives no word rather than "list".
TEST(PortScan, ParamArityWord) {
  EXPECT_EQ(param_arity_word("String"), "one");
  EXPECT_EQ(param_arity_word("Vec<String>"), "list");
  EXPECT_EQ(param_arity_word("Option< String >"), "optional");
  EXPECT_EQ(param_arity_word(" Option<\tString>\n"), "optional");
  EXPECT_EQ(param_arity_word("&str"), std::nullopt);
  EXPECT_EQ(param_arity_word("Vec<Vec<String>>"), std::nullopt);
}

// A sink needs both the name `stdout` and the type `&mut String`, compared without outer spaces.
// The first entry is dropped; `stdout: &mut str` fails on the type and `out` on the name, so four
// of the five remain.
TEST(PortScan, ParamsWithoutStdout) {
  const std::vector<PortParam> params = {{"stdout", " &mut String "},
                                         {"a", "&mut  Vec<i64> "},
                                         {"b", " String"},
                                         {"stdout", "&mut str"},
                                         {"out", "&mut String"}};
  const std::vector<PlainParam> plain = params_without_stdout(params);
  ASSERT_EQ(plain.size(), 4u);
  EXPECT_EQ(plain[0].name, "a");
  EXPECT_EQ(plain[0].ty, "Vec<i64>");
  EXPECT_TRUE(plain[0].by_mut);
  // A type without `&mut` is passed on untouched, so its leading space stays, whereas the `&mut`
  // type above lost its extra spaces on both sides.
  EXPECT_EQ(plain[1].ty, " String");
  EXPECT_FALSE(plain[1].by_mut);
  EXPECT_EQ(plain[2].name, "stdout");
  EXPECT_EQ(plain[2].ty, "str");
  EXPECT_TRUE(plain[2].by_mut);
  EXPECT_EQ(plain[3].name, "out");
  EXPECT_EQ(plain[3].ty, "String");
}

// A port of a thousand functions and a class of a thousand methods (port_scan_bench.cpp times
// larger ones).
TEST(PortScan, LargePort) {
  std::string text;
  for (int i = 0; i < 1000; ++i) {
    text += fmt::format(
        "\n/// Port of `fn{0}` (`big.ts:{0}`).\n#[allow(unused)]\npub fn fn_{0}(\n    a: f64,\n"
        "    b: HashMap<String, Value>,\n) -> Result<f64, String> {{\n    let _ = (&a, &b);\n"
        "    unimplemented!()\n}}\n",
        i);
  }
  text +=
      "/// Port of class `Big` (`big.ts:1`).\npub struct Big {}\n\nimpl Big {\n"
      "    pub fn new() -> Result<Self, String> {\n        todo!()\n    }\n";
  // The closing brace of each method is indented, so the first "}" at the start of a line is the
  // one added after this loop. Without that rule the class would end after its first method.
  for (int i = 0; i < 1000; ++i) {
    text += fmt::format(
        "\n    pub fn method_{0}(&mut self, x: i64) -> Result<i64, String> {{\n"
        "        todo!()\n    }}\n",
        i);
  }
  text += "}\n";
  const PortScan scan = scan_port_source(text);
  ASSERT_EQ(scan.functions.size(), 1000u);
  EXPECT_EQ(scan.functions[999].name, "fn999");
  ASSERT_EQ(scan.classes.size(), 1u);
  EXPECT_EQ(scan.classes[0].methods.size(), 1000u);
  EXPECT_TRUE(scan.classes[0].methods[500].mut_self);
}

TEST(PortScan, StubbedFunctionsAreThoseLeftAsPlaceholders) {
  model::Manifest manifest;
  manifest.exports.resize(4);
  manifest.exports[0].name = "splitEvenly";
  manifest.exports[1].name = "total";
  manifest.exports[2].name = "sku";
  manifest.exports[3].name = "later";
  const std::string text =
      "pub fn split_evenly(cents: f64, people: f64) -> Result<Vec<f64>, String> {\n"
      "    let _ = (&cents, &people);\n"
      "    unimplemented!(\"port `splitEvenly` from src/pricing/total.ts (a \\\"quote\\\")\")\n"
      "}\n"
      "pub fn total(lines: Vec<Line>) -> Result<f64, String> {\n"
      "    if lines.is_empty() { unimplemented!(\"empty\") }\n"
      "    Ok(0.0)\n"
      "}\n"
      "pub fn sku(name: String) -> String { format!(\"{name}\") }\n"
      "pub fn later() -> Result<(), String> { todo!() }\n";
  // The result holds source names in file order, so `split_evenly` is reported as `splitEvenly`.
  EXPECT_EQ(stubbed_functions(manifest, text), (Texts{"splitEvenly", "later"}));
  // Exports that the text does not define at all are not reported as stubs.
  EXPECT_EQ(stubbed_functions(manifest, ""), Texts{});
}

}  // namespace
}  // namespace zelvane::codegen
