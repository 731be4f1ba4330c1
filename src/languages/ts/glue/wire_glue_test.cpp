// The JS side of the wire: the write and read code of each wire type, the argument checks and
// the glue of a small unit.
#include "languages/ts/glue/wire_glue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codegen/common/port_scan.h"
#include "support/golden.h"

namespace zelvane::codegen {
namespace {

using testing::expect_golden;

// Turns TypeScript type text into a wire type with no named declarations to look up, so the texts
// used here have to be complete in themselves.
WireType ts_wire(std::string_view text) {
  return ts_type_to_wire(ts::parse_ts_type(text), {}, 0);
}

TEST(JsWireCode, ScalarsAndUnsupportedKinds) {
  EXPECT_EQ(js_wire_write_code("a0", ts_wire("boolean"), 0),
            "if (typeof a0 !== 'boolean') return false\nwU8(a0 ? 1 : 0)\n");
  EXPECT_EQ(js_wire_write_code("a0", ts_wire("number"), 0),
            "if (typeof a0 !== 'number') return false\nwF64(a0)\n");
  EXPECT_EQ(js_wire_write_code("a1", ts_wire("string"), 0),
            "if (typeof a1 !== 'string') return false\nwStr(a1)\n");
  EXPECT_EQ(js_wire_write_code("a0", ts_wire("any"), 0), "if (!wDyn(a0)) return false\n");
  EXPECT_EQ(js_wire_read_code("t", ts_wire("boolean"), 0), "t = rU8() === 1\n");
  EXPECT_EQ(js_wire_read_code("t", ts_wire("number"), 0), "t = rF64()\n");
  EXPECT_EQ(js_wire_read_code("t", ts_wire("string"), 0), "t = rStr()\n");
  EXPECT_EQ(js_wire_read_code("t", ts_wire("any"), 0), "t = rDyn()\n");
  // These kinds have no JS form: writing refuses the value, and reading yields `undefined` without
  // touching the buffer.
  for (WireKind kind : {WireKind::I64, WireKind::F64, WireKind::Str}) {
    EXPECT_EQ(js_wire_write_code("a0", wire_of(kind), 0), "return false\n");
    EXPECT_EQ(js_wire_read_code("t", wire_of(kind), 0), "t = undefined\n");
  }
}

// The texts cover lists in lists, an optional inside a map, both optional forms and an object with
// mixed fields. Its `__proto__` key needs `put` when read, and `'x-y'` is not an identifier, so it
// works only as a quoted key.
TEST(JsWireCode, NestedTypes) {
  std::string out;
  for (std::string_view text :
       {"string[][]", "Record<string, number | null>", "string | null", "number | undefined",
        "{ a: number; b?: string; __proto__: boolean; 'x-y'?: any }"}) {
    out += "== " + std::string(text) + "\n-- write\n";
    out += js_wire_write_code("a0", ts_wire(text), 0);
    out += "-- read\n";
    out += js_wire_read_code("t", ts_wire(text), 0);
  }
  expect_golden("src/languages/ts/glue/testdata/wire_code.js.golden", out);
}

TEST(JsWireCode, StringLiterals) {
  EXPECT_EQ(js_string_literal("a"), "\"a\"");
  EXPECT_EQ(js_string_literal("say \"hi\"\n"), "\"say \\\"hi\\\"\\n\"");
  // A lone `0xff` byte is not valid UTF-8 and gives the empty literal.
  EXPECT_EQ(js_string_literal("\xff"), "\"\"");
}

// `delete` is a reserved word and `json` is also a local name in the generated block, so both test
// how the wrapper gets its name. `names` mixes string types that are checked for lone surrogates
// with a `Vec<u16>` that is not.
constexpr std::string_view kPort = R"(/// Port of `add` (`lib.ts:2`).
pub fn add(x: f64, s: String) -> Result<bool, String> {
    unimplemented!()
}

/// Port of `names` (`lib.ts:3`).
pub fn names(first: Option<String>, rest: Vec<String>, raw: Vec<u16>) -> Result<Vec<String>, String> {
    unimplemented!()
}

/// Port of `delete` (`lib.ts:4`).
pub fn delete(key: Value) -> Result<(), String> {
    unimplemented!()
}

/// Port of `json` (`lib.ts:5`).
pub fn json(v: f64) -> Result<Value, String> {
    unimplemented!()
}
)";

// The TypeScript side of `kPort`, with the same function names and parameter order. `raw` is a
// `string` here and a `Vec<u16>` in the port.
model::Manifest unit(model::BindingKind kind) {
  auto fn = [](std::string name, std::vector<std::pair<std::string, std::string>> params,
               std::string returns) {
    model::ExportedFn out;
    out.name = std::move(name);
    out.file = "lib.ts";
    for (auto& [param, type] : params)
      out.params.push_back({param, type});
    out.returns = std::move(returns);
    return out;
  };
  model::Manifest manifest;
  // The root does not exist, so no source file under it can add declarations and the result rests
  // on the types written below.
  manifest.root = "/nonexistent-zelvane-root";
  manifest.crate_name = "lib";
  manifest.kind = kind;
  manifest.exports = {
      fn("add", {{"x", "number"}, {"s", "string"}}, "boolean"),
      fn("names", {{"first", "string | null"}, {"rest", "string[]"}, {"raw", "string"}},
         "string[]"),
      fn("delete", {{"key", "unknown"}}, "void"),
      fn("json", {{"v", "number"}}, "{ [k: string]: number }"),
  };
  return manifest;
}

TEST(JsWireGlue, ArgumentChecksOfStringParameters) {
  std::vector<WireFunction> functions =
      napi_export_signatures(unit(model::BindingKind::Napi), scan_port_source(kPort).functions);
  // An assertion rather than an expectation, because the lines below index into the list and would
  // run past its end if a function were missing.
  ASSERT_EQ(functions.size(), 4u);
  EXPECT_EQ(js_arg_checks(functions[0]),
            "  if (illFormed(a1)) throw new TypeError('argument 2 of add has a lone surrogate, "
            "which a Rust String cannot hold')\n");
  // Two lines for three parameters: `first` and `rest` are checked, while `raw` is left out.
  EXPECT_EQ(js_arg_checks(functions[1]),
            "  if (illFormed(a0)) throw new TypeError('argument 1 of names has a lone surrogate, "
            "which a Rust String cannot hold')\n"
            "  if (illFormed(a1)) throw new TypeError('argument 2 of names has a lone surrogate, "
            "which a Rust String cannot hold')\n");
  // `delete` takes a `Value`, which is not one of the checked types.
  EXPECT_EQ(js_arg_checks(functions[2]), "");
}

TEST(JsWireGlue, GlueOfTheUnit) {
  std::vector<model::PortFn> functions = scan_port_source(kPort).functions;
  // The same functions are rendered for both kinds, since napi and wasm start from different
  // templates.
  expect_golden("src/languages/ts/glue/testdata/wire_glue_napi.js.golden",
                js_wire_glue_source(unit(model::BindingKind::Napi), functions));
  expect_golden("src/languages/ts/glue/testdata/wire_glue_wasm.js.golden",
                js_wire_glue_source(unit(model::BindingKind::Wasm), functions));
  // No wire functions come out for this kind, so the text is empty, templates included.
  EXPECT_EQ(js_wire_glue_source(unit(model::BindingKind::Pyo3), functions), "");
}

}  // namespace
}  // namespace zelvane::codegen
