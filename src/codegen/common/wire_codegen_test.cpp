// Wire code generation: TypeScript types to wire types, schemas, the Rust reading and writing
// code, the choice of wire functions and the glue of a small unit.
#include "codegen/common/wire_codegen.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codegen/common/port_scan.h"
#include "codegen/common/wire_module.h"
#include "support/file_tree.h"
#include "support/golden.h"
#include "support/run_binary.h"

namespace zelvane::codegen {
namespace {

using testing::expect_golden;
using testing::ScratchDir;
using testing::write_file;

// The schema expression with the OptJs flags shown: [n] null allowed, [u] undefined allowed.
std::string show(const WireType& type) {
  // The expression itself carries no flags, so `{ b?: string }` and `{ b: string | null }` would
  // look the same in it. The walk below collects the flags to be put after it.
  std::string out = wire_schema_expr(type);
  std::string shown;
  // The stack holds pointers into `type` rather than copies, so the walk relies on `type` staying
  // unchanged until the stack is empty.
  std::vector<const WireType*> pending{&type};
  while (!pending.empty()) {
    const WireType* t = pending.back();
    pending.pop_back();
    // An OptJs with neither flag set still adds an empty pair of brackets, which keeps it apart
    // from a type that has no OptJs at all.
    if (t->kind == WireKind::OptJs)
      shown += fmt::format("[{}{}]", t->null_allowed ? "n" : "", t->undefined_allowed ? "u" : "");
    // The last pointer pushed is the first popped, so pushing in reverse visits the fields in
    // declared order. With fields a to d where b is `b?: string` and d is `d?: string | null`, the
    // flags come out as `[u][nu]`, b before d.
    for (auto it = t->fields.rbegin(); it != t->fields.rend(); ++it)
      pending.push_back(&it->type);
    // Tuple items need the same reversal; the other kinds that use `items` hold a single one.
    for (auto it = t->items.rbegin(); it != t->items.rend(); ++it)
      pending.push_back(&*it);
  }
  // Erasing the prefix turns `wire::Schema::List(&wire::Schema::Num)` into `List(&Num)`. Each
  // erasure shifts the text behind it, so the position is looked up again every time.
  std::string_view prefix = "wire::Schema::";
  for (std::size_t at = out.find(prefix); at != std::string::npos; at = out.find(prefix))
    out.erase(at, prefix.size());
  return shown.empty() ? out : out + " " + shown;
}

// Point is given with its whole interface text, Id and Tree with only the type they stand for, and
// the flag differs accordingly. Tree contains itself, so a conversion that expanded names without
// a limit would not end on it.
const std::vector<model::TypeDecl> kDeclarations = {
    {"Point", "interface Point { x: number; y: number }", false},
    {"Id", "string", true},
    {"Tree", "{ kids: Tree[] }", true},
};

TEST(TsTypeToWire, Conversions) {
  struct Case {
    std::string text;
    std::string want;
  };
  // Whatever has no exact shape falls back to Dyn: unions of different types, null or undefined
  // alone, tuples, functions, unknown names, and an index signature beside a named member. An
  // optional `any` stays plain Dyn without an OptJs around it. The last two rows pin the depth
  // limits: nested arrays keep seven List levels before Dyn, and Tree is expanded twice before its
  // inner `kids` items become Dyn.
  const Case cases[] = {
      {"string", "Str16"},
      {"'a' | 'b'", "Str16"},
      {"number", "Num"},
      {"1 | 2", "Num"},
      {"int", "Num"},
      {"boolean", "Bool"},
      {"true", "Bool"},
      {"string[]", "List(&Str16)"},
      {"Array<number>", "List(&Num)"},
      {"Set<string>", "List(&Str16)"},
      {"string | null", "OptJs(&Str16) [n]"},
      {"number | undefined", "OptJs(&Num) [u]"},
      {"'x' | null | undefined", "OptJs(&Str16) [nu]"},
      {"Point | null", "OptJs(&Obj(&[(\"x\", Num), (\"y\", Num)])) [n]"},
      {"string | number", "Dyn"},
      {"string | number | null", "Dyn"},
      {"null | undefined", "Dyn"},
      {"null", "Dyn"},
      {"{ a: number; b?: string; c?: any; d?: string | null }",
       "Obj(&[(\"a\", Num), (\"b\", OptJs(&Str16)), (\"c\", Dyn), (\"d\", OptJs(&Str16))]) "
       "[u][nu]"},
      {"{ 'say \"hi\"': boolean }", "Obj(&[(\"say \\\"hi\\\"\", Bool)])"},
      {"{ [k: string]: number }", "Map16(&Num)"},
      {"Record<string, boolean[]>", "Map16(&List(&Bool))"},
      {"{ [k: string]: number; a: number }", "Dyn"},
      {"Point", "Obj(&[(\"x\", Num), (\"y\", Num)])"},
      {"Id[]", "List(&Str16)"},
      {"Promise<Id>", "Str16"},
      {"Missing", "Dyn"},
      {"[number, string]", "Dyn"},
      {"any", "Dyn"},
      {"(x: number) => void", "Dyn"},
      {"number[][][][][][][][]", "List(&List(&List(&List(&List(&List(&List(&Dyn)))))))"},
      {"Tree", "Obj(&[(\"kids\", List(&Obj(&[(\"kids\", List(&Dyn))])))])"},
  };
  // The source text is attached to each failure, because one expectation serves the whole table
  // and its line alone would not tell which row broke.
  for (const Case& c : cases)
    EXPECT_EQ(show(ts_type_to_wire(ts::parse_ts_type(c.text), kDeclarations, 0)), c.want) << c.text;
  // Obj holds at most 255 fields. The members k0 to k255 make 256, one too many, so the whole
  // record must become Dyn rather than lose a field.
  WireType wide = ts_type_to_wire(ts::parse_ts_type([] {
                                    std::string members;
                                    for (int i = 0; i < 256; ++i)
                                      members += fmt::format("k{}: number; ", i);
                                    return "{ " + members + "}";
                                  }()),
                                  {}, 0);
  EXPECT_EQ(wide.kind, WireKind::Dyn);
}

// Names resolve against `kDeclarations`, so "Point" gives an Obj with x and y here, while an
// undeclared name would give Dyn.
WireType ts_wire(std::string_view text) {
  return ts_type_to_wire(ts::parse_ts_type(text), kDeclarations, 0);
}

TEST(RustWireReadValue, Expressions) {
  struct Case {
    std::string ts;
    std::string rust;
    std::string want;
  };
  // The wire type and the Rust type together decide the reading. Blanks and module paths in the
  // Rust type make no difference. Only readings that yield a JSON value from a schema mention `S`,
  // and inside a list they use `S.inner()`, because the closure reads one item. An optional wire
  // value read into a plain `String` goes through `required_js` instead of `opt_js`. The closing
  // rows have no reading: `MyPoint` is not a known type, and `i64` or `f32` do not match a
  // TypeScript number.
  const Case cases[] = {
      {"any", "Value", "wire::read_value(r, &S)?"},
      {"number", " serde_json::Value ", "wire::read_value(r, &S)?"},
      {"any", "Option< Value >", "wire::read_dyn_opt(r)?"},
      {"any", "f64",
       "serde_json::from_value(wire::read_dyn(r)?).map_err(|e| format!(\"TypeError: {e}\"))?"},
      {"number", "f64", "r.f64()?"},
      {"boolean", "bool", "r.bool()?"},
      {"string", "String", "r.string16()?"},
      {"string", "Vec<u16>", "r.units()?"},
      {"string[]", "Vec<String>", "r.list(|r| r.string16())?"},
      {"number[][]", "Vec<Vec<f64>>", "r.list(|r| r.list(|r| r.f64()))?"},
      {"Record<string, number>", "std::collections::HashMap<String, f64>",
       "r.map16(|r| r.f64())?.into_iter().collect()"},
      {"Record<string, number>[]", "Vec<BTreeMap<String, f64>>",
       "r.list(|r| Ok(r.map16(|r| r.f64())?.into_iter().collect()))?"},
      {"string | null", "Option<String>", "r.opt_js(|r| r.string16())?"},
      {"string | null", "String", "r.required_js(|r| r.string16())?"},
      {"any[]", "Vec<Value>", "r.list(|r| wire::read_value(r, S.inner()))?"},
      {"Point", "serde_json::Value", "wire::read_value(r, &S)?"},
      {"Point", "Vec<Value>",
       "serde_json::from_value(wire::read_value(r, &S)?).map_err(|e| format!(\"TypeError: "
       "{e}\"))?"},
      {"Point", "MyPoint", ""},
      {"number", "i64", ""},
      {"number", "f32", ""},
      {"string[]", "Vec<f64>", ""},
      {"Record<string, number>", "HashMap<u32, f64>", ""},
  };
  for (const Case& c : cases) {
    // No reading comes back as nullopt, which `value_or` turns into the empty string the table
    // uses for a refused pair.
    EXPECT_EQ(rust_wire_read_value(ts_wire(c.ts), c.rust, "S").value_or(""), c.want)
        << c.ts << " as " << c.rust;
  }
  // The kinds that only other languages build.
  EXPECT_EQ(rust_wire_read_value(wire_of(WireKind::I64), "i64", "S"), "r.i64()?");
  // Str reads with `string()`, whereas the TypeScript kind Str16 above reads with `string16()`;
  // the two are not interchangeable.
  EXPECT_EQ(rust_wire_read_value(wire_of(WireKind::Str), "String", "S"), "r.string()?");
  // An Opt inside a List, to show that the reading of the item is nested as a closure in the
  // reading of the list.
  WireType list_of_opt =
      wire_wrap(WireKind::List, wire_wrap(WireKind::Opt, wire_of(WireKind::F64), "go"), "go");
  EXPECT_EQ(rust_wire_read_value(list_of_opt, "Vec<Option<f64>>", "S"),
            "r.list(|r| r.opt(|r| r.f64()))?");
  // The same Opt with a plain `f64` on the Rust side must be present, so `required` takes the
  // place of `opt`.
  EXPECT_EQ(
      rust_wire_read_value(wire_wrap(WireKind::Opt, wire_of(WireKind::F64), "go"), "f64", "S"),
      "r.required(|r| r.f64())?");
  // The trailing `collect()` builds whichever map the port names, so IndexMap works like HashMap
  // and BTreeMap above.
  EXPECT_EQ(rust_wire_read_value(wire_wrap(WireKind::Map, wire_of(WireKind::I64), "go"),
                                 "IndexMap<String, i64>", "S"),
            "r.map(|r| r.i64())?.into_iter().collect()");
}

TEST(RustWireWriteExpr, Statements) {
  struct Case {
    WireType type;
    std::string rust;
    std::string value;
    std::string want;
  };
  // Lists and maps are written as tag 1, the count, then the entries. An Option writes tag 1
  // before its value; its None is tag 2 where only null is allowed and tag 0 where undefined is,
  // or for a plain Opt. A plain `f64` for `number | null` still needs tag 1, since the reader
  // expects an optional. Loop variables are numbered by depth, so the inner `x1` does not hide
  // `x0`. The value `&x` is put in parentheses before it is dereferenced.
  const Case cases[] = {
      {ts_wire("any"), "Value", "out", "wire::write_value(w, out, &S)?;"},
      {ts_wire("any"), "f64", "out", "w.tag(4); w.f64(*out);"},
      {ts_wire("any"), "core::f32", "out", "w.tag(4); w.f64(f64::from(*out));"},
      {ts_wire("any"), "Vec<String>", "out",
       "wire::write_dyn(w, &serde_json::to_value(out).map_err(|e| e.to_string())?);"},
      {ts_wire("number"), "f64", "&x", "w.f64(*(&x));"},
      {ts_wire("boolean"), "bool", "out", "w.bool(*out);"},
      {ts_wire("string"), "String", "out", "w.string16(out);"},
      {ts_wire("string"), "Vec<u16>", "out", "w.units(out);"},
      {ts_wire("number[]"), "Vec<f64>", "out",
       "w.tag(1); w.count(out.len()); for x0 in out.iter() { w.f64(*x0); }"},
      {ts_wire("Record<string, string[]>"), "HashMap<String, Vec<String>>", "out",
       "w.tag(1); w.count(out.len()); for (k0, x0) in out.iter() { w.string16(k0); w.tag(1); "
       "w.count(x0.len()); for x1 in x0.iter() { w.string16(x1); } }"},
      {ts_wire("string | null"), "Option<String>", "out",
       "match out { Some(x0) => { w.tag(1); w.string16(x0); } None => w.tag(2) }"},
      {ts_wire("number | undefined"), "Option<f64>", "out",
       "match out { Some(x0) => { w.tag(1); w.f64(*x0); } None => w.tag(0) }"},
      {ts_wire("number | null"), "f64", "out", "w.tag(1); w.f64(*out);"},
      {ts_wire("Point"), "Value", "out", "wire::write_value(w, out, &S)?;"},
      {ts_wire("Point"), "Vec<Value>", "out",
       "wire::write_value(w, &serde_json::to_value(out).map_err(|e| e.to_string())?, &S)?;"},
      {ts_wire("Point"), "MyPoint", "out", ""},
      {ts_wire("number"), "i64", "out", ""},
      {wire_of(WireKind::I64), "i64", "out", "w.i64(*out);"},
      {wire_of(WireKind::Str), "String", "out", "w.string(out);"},
      {wire_wrap(WireKind::Map, wire_of(WireKind::F64), "go"), "BTreeMap<String, f64>", "out",
       "w.tag(1); w.count(out.len()); for (k0, x0) in out.iter() { w.string(k0); w.f64(*x0); }"},
      {wire_wrap(WireKind::Opt, wire_of(WireKind::Str), "go"), "Option<String>", "out",
       "match out { Some(x0) => { w.tag(1); w.string(x0); } None => w.tag(0) }"},
  };
  // As in the reading test, an empty `want` means that no statement can be generated for the pair.
  for (const Case& c : cases) {
    EXPECT_EQ(rust_wire_write_expr(c.type, c.rust, c.value, "S", 0).value_or(""), c.want)
        << show(c.type) << " as " << c.rust;
  }
}

TEST(RustWireReadExpr, StaticsForTheSchemasItMentions) {
  // Parameters are matched by position with those of the port below: Dyn with `v`, Num with `x`,
  // the list of Point with `ps`.
  std::vector<WireType> params = {wire_of(WireKind::Dyn), wire_of(WireKind::Num),
                                  ts_wire("Point[]")};
  std::vector<model::PortParam> port = {
      {"v", "serde_json::Value"}, {"x", "f64"}, {"ps", "Vec<Value>"}};
  std::vector<std::string> statics;
  // The reads stand in parameter order, because each one continues where the previous one stopped.
  // A static's name ends in the index of its parameter, so `ps` uses S_F_2 although it is only the
  // second static.
  EXPECT_EQ(rust_wire_read_expr(params, port, "S_F", statics),
            "        let v: serde_json::Value = wire::read_value(r, &S_F_0)?;\n"
            "        let x: f64 = r.f64()?;\n"
            "        let ps: Vec<Value> = r.list(|r| wire::read_value(r, S_F_2.inner()))?;\n");
  // There is no S_F_1, because reading an `f64` mentions no schema. S_F_2 describes the whole
  // list, not the Point, which is why the read takes its `inner()`.
  EXPECT_EQ(statics, (std::vector<std::string>{
                         "static S_F_0: wire::Schema = wire::Schema::Dyn;",
                         "static S_F_2: wire::Schema = wire::Schema::List(&wire::Schema::Obj(&[("
                         "\"x\", wire::Schema::Num), (\"y\", wire::Schema::Num)]));"}));

  // `x` is a Num on the wire and has no reading as `u8`, while `v` before it could be read.
  std::vector<model::PortParam> unreadable = {{"v", "Value"}, {"x", "u8"}};
  std::vector<std::string> none;
  EXPECT_EQ(rust_wire_read_expr(params, unreadable, "S_F", none), std::nullopt);
  // One unreadable parameter refuses the whole function, and the static that `v` would need must
  // not be left behind for the caller to emit.
  EXPECT_TRUE(none.empty());
}

// A TS unit with functions that go over the wire and functions that must not.
constexpr std::string_view kPort = R"(use serde_json::Value;

/// Port of `split` (`lib.ts:1`).
pub fn split(xs: Vec<String>) -> Result<Value, String> {
    unimplemented!()
}

/// Port of `add` (`lib.ts:2`).
pub fn add(x: f64, s: String) -> Result<bool, String> {
    unimplemented!()
}

/// Port of `nothing` (`lib.ts:3`).
pub fn nothing() -> Result<(), String> {
    unimplemented!()
}

/// Port of `type` (`lib.ts:4`).
pub fn r#type(v: Option<f64>) -> Option<String> {
    unimplemented!()
}

/// Port of `move` (`lib.ts:5`).
pub fn r#move(p: Value, by: f64) -> Result<Value, String> {
    unimplemented!()
}

/// Port of `total` (`lib.ts:6`).
pub fn total(xs: Vec<f64>, weights: HashMap<String, f64>) -> Result<f64, String> {
    unimplemented!()
}

/// Port of `later` (`lib.ts:7`).
pub async fn later(x: f64) -> Result<f64, String> {
    unimplemented!()
}

/// Port of `bump` (`lib.ts:8`).
pub fn bump(xs: &mut Vec<f64>) -> Result<(), String> {
    unimplemented!()
}

/// Port of `sum` (`lib.ts:9`).
pub fn sum(xs: Vec<f64>) -> Result<f64, String> {
    unimplemented!()
}

/// Port of `pair` (`lib.ts:10`).
pub fn pair(a: f64, b: f64) -> Result<f64, String> {
    unimplemented!()
}

/// Port of `odd` (`lib.ts:11`).
pub fn odd(s: String) -> Result<MyType, String> {
    unimplemented!()
}

pub fn helper(x: f64) -> f64 {
    x
}
)";

// The file is the same `lib.ts` that the doc comments in `kPort` name.
model::ExportedFn exported(std::string name, std::vector<model::Param> params,
                           std::string returns) {
  model::ExportedFn fn;
  fn.name = std::move(name);
  fn.file = "lib.ts";
  fn.params = std::move(params);
  fn.returns = std::move(returns);
  return fn;
}

model::Param param(std::string name, std::string ts_type) {
  model::Param p;
  p.name = std::move(name);
  p.ts_type = std::move(ts_type);
  return p;
}

// Apart from the root, only the binding kind varies between the tests, so differences in what they
// expect come from the kind.
model::Manifest unit_manifest(const std::filesystem::path& root, model::BindingKind kind) {
  model::Manifest manifest;
  manifest.root = root;
  manifest.unit = "lib.ts";
  manifest.crate_name = "lib-port";
  manifest.kind = kind;
  // The type text stays "number"; the optional flag alone has to make the wire type accept
  // undefined.
  model::Param optional_v = param("v", "number");
  optional_v.optional = true;
  model::Param rest_xs = param("xs", "number");
  rest_xs.rest = true;
  // The first six fit the wire. The others each differ in one way: `later` is async, `bump` takes
  // a mutable reference, `sum` has a rest parameter, `pair` declares one parameter where the port
  // takes two, and `odd` returns a type with no known writing. `helper` in the port has no export
  // here at all.
  manifest.exports = {
      exported("split", {param("xs", "string[]")}, "{ a: number, b: string }"),
      exported("add", {param("x", "number"), param("s", "string")}, "boolean"),
      exported("nothing", {}, "void"),
      exported("type", {optional_v}, "string | null"),
      exported("move", {param("p", "Point"), param("by", "number")}, "Point"),
      exported("total", {param("xs", "number[]"), param("weights", "Record<string, number>")},
               "number"),
      exported("later", {param("x", "number")}, "Promise<number>"),
      exported("bump", {param("xs", "number[]")}, "void"),
      exported("sum", {rest_xs}, "number"),
      exported("pair", {param("a", "number")}, "number"),
      exported("odd", {param("s", "string")}, "Point"),
  };
  return manifest;
}

// Gives each test its own directory with the sources that the manifest's root points to, and the
// functions scanned from `kPort`.
class WireUnit : public ::testing::Test {
 protected:
  void SetUp() override {
    // `Point` is reachable only through this import, so resolving it means reading a second file.
    // Without the import or `shapes.ts`, the result of `move` would lose its x and y.
    write_file(scratch_.path() / "lib.ts",
               "import type { Point } from './shapes'\nexport function move() {}\n");
    write_file(scratch_.path() / "shapes.ts", "export interface Point { x: number; y: number }\n");
    functions_ = scan_port_source(kPort).functions;
  }
  ScratchDir scratch_;
  std::vector<model::PortFn> functions_;
};

TEST_F(WireUnit, ChoosesTheFunctionsThatFitTheWire) {
  model::Manifest napi = unit_manifest(scratch_.path(), model::BindingKind::Napi);
  // `r#type` and `r#move` are listed under their exported names, without the raw prefix.
  EXPECT_EQ(wire_function_names(napi, functions_),
            (std::vector<std::string>{"split", "add", "nothing", "type", "move", "total"}));
  EXPECT_TRUE(has_wire_functions(napi, functions_));

  // wasm keeps only the functions that would otherwise cross as JSON text.
  model::Manifest wasm = unit_manifest(scratch_.path(), model::BindingKind::Wasm);
  // `add`, `nothing` and `type` drop out: they pass only numbers, strings, booleans, options of
  // these, or nothing.
  EXPECT_EQ(wire_function_names(wasm, functions_),
            (std::vector<std::string>{"split", "move", "total"}));

  model::Manifest pyo3 = unit_manifest(scratch_.path(), model::BindingKind::Pyo3);
  EXPECT_FALSE(has_wire_functions(pyo3, functions_));
  // Without wire functions the glue is an empty string, not an empty module.
  EXPECT_EQ(rust_wire_glue_source(pyo3, functions_), "");

  // A copy, so clearing its exports leaves `napi` as it was. Port functions without a matching
  // export do not count.
  model::Manifest bare = napi;
  bare.exports.clear();
  EXPECT_FALSE(has_wire_functions(bare, functions_));
}

TEST_F(WireUnit, WireTypesOfParametersAndResults) {
  model::Manifest napi = unit_manifest(scratch_.path(), model::BindingKind::Napi);
  std::vector<WireFunction> functions = napi_export_signatures(napi, functions_);
  // The checks below index into the vector, so a wrong size must stop the test here. The order is
  // that of the exports: 2 is `nothing`, 3 is `type`, 4 is `move`.
  ASSERT_EQ(functions.size(), 6u);
  EXPECT_EQ(show(functions[3].params[0]), "OptJs(&Num) [u]");
  EXPECT_EQ(show(*functions[3].result), "OptJs(&Str16) [n]");
  // A void result has no wire type, which is different from a result of Dyn.
  EXPECT_EQ(functions[2].result, std::nullopt);
  // The port takes a JSON value, so the Point crosses as a dynamic value; the result keeps the
  // shape the imported declaration gives it.
  EXPECT_EQ(show(functions[4].params[0]), "Dyn");
  EXPECT_EQ(show(*functions[4].result), "Obj(&[(\"x\", Num), (\"y\", Num)])");
  // Both names are kept because `move` is a Rust keyword: Rust code has to write `r#move`, while
  // the export is called `move`.
  EXPECT_EQ(functions[4].port.rust_name, "r#move");
  EXPECT_EQ(functions[4].export_fn.name, "move");
}

TEST_F(WireUnit, RustGlueOfTheUnit) {
  // The golden files pin the complete text for both kinds, so any change to the generated glue has
  // to be matched by a change to them.
  expect_golden(
      "src/codegen/common/testdata/wire_glue_napi.rs.golden",
      rust_wire_glue_source(unit_manifest(scratch_.path(), model::BindingKind::Napi), functions_));
  expect_golden(
      "src/codegen/common/testdata/wire_glue_wasm.rs.golden",
      rust_wire_glue_source(unit_manifest(scratch_.path(), model::BindingKind::Wasm), functions_));
}

TEST(WireSupportModule, HeaderAndDeclarations) {
  std::string_view text = wire_support_module();
  EXPECT_TRUE(text.starts_with(
      "//! The binary wire between the source language and the port. Generated by zelvane.\n"));
  // These lines may stand anywhere in the module; only their presence is checked.
  for (std::string_view line :
       {"#![forbid(unsafe_code)]\n", "#![allow(dead_code)]\n",
        "use serde_json::{Map, Value, json};\n",
        "pub const MISMATCH: &str = \"TypeError: the port returned \";\n",
        "pub struct Writer(pub Vec<u8>);\n", "    pub const fn inner(&self) -> &Schema {\n"}) {
    EXPECT_NE(text.find(line), std::string_view::npos) << line;
  }
  // Each search starts at the previous hit, so the variants must also appear in the order listed
  // here.
  std::size_t last = 0;
  for (std::string_view variant :
       {"    I64,", "    F64,", "    Bool,", "    Str,", "    List(&'static Schema),",
        "    Map(&'static Schema),", "    Opt(&'static Schema),",
        "    Struct(&'static [(&'static str, Schema)]),", "    Tuple(&'static [Schema]),",
        "    Num,", "    Str16,", "    OptJs(&'static Schema),",
        "    Obj(&'static [(&'static str, Schema)]),", "    Map16(&'static Schema),", "    Dyn,"}) {
    std::size_t at = text.find(variant, last);
    // Going on after a miss would start the next search at npos and fail every later variant too,
    // so the test stops at the first one.
    ASSERT_NE(at, std::string_view::npos) << variant;
    last = at;
  }
}

}  // namespace
}  // namespace zelvane::codegen
