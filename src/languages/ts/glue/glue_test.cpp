/*
 * Checks the Rust binding text that the glue generator writes from hand-built manifests and port
 * scans, so no crate is compiled here. Two tests compare a broad sample unit with golden files,
 * one per binding kind. The others build smaller inputs and look for exact fragments: renamed
 * locals, the header, the choice between null and undefined, and the JSON conversions of single
 * types. The two builders at the top fill the model structs for all of them.
 */
#include "languages/ts/glue/glue.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "support/golden.h"

namespace zelvane::codegen {
namespace {

// The defaults describe the common case, a synchronous function that returns a `Result`; a test
// passes `false` for `fallible` to get a call without `?`.
model::PortFn port_fn(std::string name, std::string rust_name, std::vector<model::PortParam> params,
                      std::string returns, bool fallible = true, bool is_async = false) {
  model::PortFn f;
  f.name = std::move(name);
  f.rust_name = std::move(rust_name);
  f.params = std::move(params);
  f.returns = std::move(returns);
  f.fallible = fallible;
  f.is_async = is_async;
  return f;
}

// The declared TypeScript result type is the part that matters here: it decides how a Rust `None`
// is answered. File and line are fixed fillers.
model::ExportedFn exported(std::string name, std::string returns) {
  model::ExportedFn e;
  e.name = std::move(name);
  e.file = "lib.ts";
  e.line = 1;
  e.returns = std::move(returns);
  return e;
}

// A unit that shows every path of the glue: plain, JSON, code-unit and optional results, an
// async function, effect functions with and without the stdout sink, and a class.
struct Fixture {
  model::Manifest manifest;
  model::PortScan scan;
};

// The binding kind is the one thing that varies, so the two golden files show the same unit
// through napi and through wasm.
Fixture sample(model::BindingKind kind) {
  Fixture f;
  f.manifest.unit = "src/lib.ts";
  f.manifest.crate_name = "lib-port";
  f.manifest.kind = kind;
  // No directory exists at this root, so looking up a type in the sources under it finds no file,
  // and the output rests on the types written here.
  f.manifest.root = "/nonexistent-zelvane-root";
  // `maybe` and `orNull` both return `Option<f64>` in the scan below; just their TypeScript types
  // differ, which makes the glue treat `None` differently for each.
  f.manifest.exports = {exported("add", "number"), exported("maybe", "number | undefined"),
                        exported("orNull", "number | null"), exported("mean", "number")};
  model::ExportedClass counter;
  counter.name = "Counter";
  counter.file = "lib.ts";
  // `peek` alone has a declared TypeScript type; `bump` and `state` appear in the scan without
  // one.
  counter.methods = {exported("peek", "string | null")};
  f.manifest.classes = {counter};
  // `r#fetch` is a raw Rust identifier beside the plain JS name, `mean` has both a changed
  // argument and the stdout sink, and `fill` changes an argument but is infallible and returns
  // nothing.
  f.scan.functions = {
      port_fn("add", "add", {{"a", "f64"}, {"b", "f64"}}, "f64"),
      port_fn("parse", "parse", {{"text", "String"}, {"opts", "serde_json::Value"}},
              "std::collections::HashMap<String, f64>"),
      port_fn("units", "units", {{"s", "String"}}, "Vec<u16>", false),
      port_fn("maybe", "maybe", {{"x", "f64"}}, "Option<f64>"),
      port_fn("orNull", "or_null", {{"x", "f64"}}, "Option<f64>"),
      port_fn("fetch", "r#fetch", {{"url", "String"}}, "String", true, true),
      port_fn("log", "log", {}, "()"),
      port_fn("mean", "mean", {{"xs", "&mut Vec<f64>"}, {"stdout", "&mut String"}}, "f64"),
      port_fn("fill", "fill", {{"m", "&mut Vec<Vec<i64>>"}, {"n", "i64"}}, "()", false),
  };
  model::PortClass counter_class;
  counter_class.name = "Counter";
  counter_class.rust_name = "Counter";
  counter_class.constructor = port_fn("Counter", "new", {{"start", "f64"}}, "Self");
  // The trailing flag is true for a method that changes the instance: with it, the glue borrows
  // the port object as `&mut`, as the `Counter_bump_inner` case further down shows.
  model::PortMethod bump{port_fn("bump", "bump", {{"by", "f64"}}, "f64"), true};
  model::PortMethod peek{port_fn("peek", "peek", {}, "Option<String>"), false};
  model::PortMethod state{port_fn("state", "r#state", {}, "Vec<Vec<f64>>"), false};
  counter_class.methods = {bump, peek, state};
  f.scan.classes = {counter_class};
  return f;
}

TEST(JsGlue, NapiGolden) {
  Fixture f = sample(model::BindingKind::Napi);
  testing::expect_golden("src/languages/ts/glue/testdata/glue_napi.golden",
                         js_binding_glue_source(f.manifest, f.scan, {.utf16 = true, .js = true}));
}

TEST(JsGlue, WasmGolden) {
  Fixture f = sample(model::BindingKind::Wasm);
  // Marker mode is switched on for wasm and `utf16` is off, so the two golden files also differ in
  // how structured values cross and in the helper modules.
  f.scan.marker_mode = true;
  testing::expect_golden("src/languages/ts/glue/testdata/glue_wasm.golden",
                         js_binding_glue_source(f.manifest, f.scan, {.utf16 = false, .js = true}));
}

// Parameters named like the helper a call runs in, the inner function it calls or the port object
// a method calls through keep their names: the helper goes by path, the object moves aside.
TEST(JsGlue, NoParameterNameHidesAGeneratedName) {
  const struct {
    model::BindingKind kind;
    const char* param;
    const char* wanted;
  } cases[] = {
      {model::BindingKind::Napi, "run",
       "    crate::run(move || {\n        let out = port::pick(run)?;"},
      {model::BindingKind::Napi, "run_async",
       "    crate::run_async(async move {\n        let out = port::pick(run_async).await?;"},
      {model::BindingKind::Napi, "inner",
       "            let inner2 = &mut self.inner;\n            let out = inner2.bump(inner)?;"},
      {model::BindingKind::Wasm, "pick_inner",
       "    crate::pick_inner(pick_inner).map_err(|e| JsError::new(&e))"},
      {model::BindingKind::Wasm, "inner",
       "fn Counter_bump_inner(inner2: &mut port::Counter, inner: f64) -> Result<f64, String> {\n"
       "    let out = inner2.bump(inner)?;"},
  };
  // Each parameter name is given to a free function and to a class method at once, so one loop
  // body covers collisions on both sides, and the `wanted` fragment picks the side that matters.
  for (const auto& c : cases) {
    model::Manifest manifest;
    manifest.unit = "a.ts";
    manifest.kind = c.kind;
    model::PortScan scan;
    // The `run_async` helper is emitted only when some function is async, so that case needs an
    // async `pick` for the collision to arise.
    const bool is_async = std::string_view(c.param) == "run_async";
    scan.functions = {port_fn("pick", "pick", {{c.param, "f64"}}, "f64", true, is_async)};
    model::PortClass counter;
    counter.name = "Counter";
    counter.rust_name = "Counter";
    counter.constructor = port_fn("Counter", "new", {{"start", "f64"}}, "Self");
    counter.methods = {{port_fn("bump", "bump", {{c.param, "f64"}}, "f64"), true}};
    scan.classes = {counter};
    const std::string glue = js_binding_glue_source(manifest, scan, {});
    EXPECT_NE(glue.find(c.wanted), std::string::npos) << c.param << "\n" << glue;
  }

  // A function that changes its arguments reads them after its answer's locals are declared.
  model::Manifest manifest;
  // The parameters `after`, `ret` and `error` carry the names the glue would give its own locals.
  // The parameters win and the locals get a `2` suffix, since `after` is still read once the call
  // has returned.
  manifest.unit = "a.ts";
  manifest.kind = model::BindingKind::Napi;
  model::PortScan scan;
  scan.functions = {port_fn("bump", "bump",
                            {{"after", "&mut Vec<f64>"}, {"ret", "f64"}, {"error", "f64"}}, "f64")};
  const std::string glue = js_binding_glue_source(manifest, scan, {});
  EXPECT_NE(glue.find("let (ret2, error2): (serde_json::Value, Option<String>) = match "
                      "port::bump(&mut after, ret, error) {"),
            std::string::npos)
      << glue;
  // The key "0" is the position of the changed argument, so JS knows which of its arguments to
  // update.
  EXPECT_NE(
      glue.find("let mut after2 = serde_json::Map::new();\n"
                "        after2.insert(\"0\".to_string(), serde_json::Value::Array(after.iter()"),
      std::string::npos)
      << glue;
  // The JSON keys stay `ret`, `after` and `error` whatever the locals are called, because JS looks
  // them up by these fixed names.
  EXPECT_NE(glue.find("\"ret\": ret2, \"after\": after2, \"error\": error2,"), std::string::npos)
      << glue;
}

TEST(JsGlue, HeaderAndModules) {
  model::Manifest manifest;
  manifest.unit = "a.ts";
  manifest.kind = model::BindingKind::Wasm;
  model::PortScan scan;
  // With nothing to bind, the whole text is compared: header, import and the port module, with no
  // helper.
  EXPECT_EQ(js_binding_glue_source(manifest, scan, {}),
            "//! JS bindings for `a.ts`: generated from the signatures in `port.rs` by zelvane.\n"
            "//! Regenerate with `zelvane refresh` after changing them.\n\n"
            "use wasm_bindgen::prelude::*;\n\npub mod port;\n");
  manifest.kind = model::BindingKind::Napi;
  std::string napi = js_binding_glue_source(manifest, scan, {});
  EXPECT_NE(napi.find("use napi_derive::napi;\n\npub mod port;\n"), std::string::npos);
  EXPECT_NE(napi.find("fn run<T>"), std::string::npos);
  // Without an async function there is no `run_async`, which needs the futures crate.
  EXPECT_EQ(napi.find("run_async"), std::string::npos);
  // Pyo3 belongs to Python, so the generator must refuse it rather than return an empty or partial
  // binding.
  manifest.kind = model::BindingKind::Pyo3;
  EXPECT_THROW(js_binding_glue_source(manifest, scan, {}), Error);
}

TEST(JsGlue, OptionalResultsFollowTheTypeScriptNull) {
  // `number | undefined` answers undefined for None (Either), `number | null` answers null.
  struct Case {
    const char* ts;
    bool either;
  } cases[] = {
      {"number | undefined", true},
      {"number | null", false},
      {"(number | null)", false},
      {"null | number | void", true},
      {"Promise<number | null>", false},
      {"Missing | null", true},
      {"number", true},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.manifest.kind = model::BindingKind::Napi;
    f.manifest.root = "/nonexistent-zelvane-root";
    f.manifest.exports = {exported("f", c.ts)};
    f.scan.functions = {port_fn("f", "f", {}, "Option<f64>")};
    std::string text = js_binding_glue_source(f.manifest, f.scan, {});
    // Both fragments are needed: the signature must offer the unit variant and the body must
    // really produce it.
    bool either =
        text.find("-> napi::Result<napi::bindgen_prelude::Either<f64, ()>>") != std::string::npos &&
        text.find("Ok(out.map_or(") != std::string::npos;
    EXPECT_EQ(either, c.either) << c.ts;
    // The opposite check makes sure the plain `Option` signature appears exactly when `Either`
    // does not.
    EXPECT_EQ(text.find("-> napi::Result<Option<f64>>") != std::string::npos, !c.either) << c.ts;
  }
}

TEST(JsGlue, ValueToJson) {
  struct Case {
    const char* type;
    bool null;
    const char* want;
  } cases[] = {
      {"f64", false, "crate::js::number(x)"},
      {"()", false, "crate::js::undefined()"},
      {"Vec< f64 >", false,
       "serde_json::Value::Array(x.iter().map(|n| crate::js::number(*n)).collect())"},
      {"Option<f64>", false,
       "match &x { Some(v) => crate::js::number(*v), None => crate::js::undefined() }"},
      {"Option<String>", true,
       "match &x { Some(v) => serde_json::to_value(&*v).map_err(|e| e.to_string())?, None => "
       "serde_json::Value::Null }"},
      {"Option<Option<Vec<f64>>>", false,
       "match &x { Some(v) => match &(*v) { Some(v) => "
       "serde_json::Value::Array((*v).iter().map(|n| "
       "crate::js::number(*n)).collect()), None => crate::js::undefined() }, None => "
       "crate::js::undefined() }"},
      {"Vec<i64>", false, "serde_json::to_value(&x).map_err(|e| e.to_string())?"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rust_value_to_json_expr(c.type, "x", c.null), c.want) << c.type;
}

TEST(JsGlue, BodiesAndParams) {
  model::PortFn f =
      port_fn("f", "f", {{"a", "Vec<f32>"}, {"b", "String"}, {"c", "Vec<Value>"}}, "()");
  // All three arrive as a Rust `String`, but for different reasons: `a` and `c` are JSON text, `b`
  // is the string itself. That is why the body below has no conversion line for `b`.
  EXPECT_EQ(export_params(f), "a: String, b: String, c: String");
  BodyStyle style;
  EXPECT_EQ(glue_fn_body(f, "port::f", style),
            "        let a = crate::js::from_plain_json(&a)?;\n"
            "        let c = crate::js::from_json(&c)?;\n"
            "        port::f(a, b, c)?;\n"
            "        Ok(())\n");
  // Marker mode changes the reader of `a` from `from_plain_json` to `from_json`; `c` holds `Value`
  // elements and used `from_json` already. Being infallible drops the `?` after the call, and
  // being async adds `.await`.
  style.marker_mode = true;
  f.returns = "Vec<f32>";
  f.fallible = false;
  f.is_async = true;
  EXPECT_EQ(glue_fn_body(f, "port::f", style),
            "        let a = crate::js::from_json(&a)?;\n"
            "        let c = crate::js::from_json(&c)?;\n"
            "        let out = port::f(a, b, c).await;\n"
            "        crate::js::to_json(&out)\n");
}

TEST(JsGlue, Indents) {
  // Just one level is removed, so eight spaces become four, and the two spaces before `d` stay
  // because they are no full indent.
  EXPECT_EQ(reindent_lines("        a\n    b\nc\n  d"), "    a\nb\nc\n  d");
  // The blank line stays empty and the final newline gains no trailing spaces.
  EXPECT_EQ(indent_lines("a\n\n    b\n"), "    a\n\n        b\n");
}

}  // namespace
}  // namespace zelvane::codegen
